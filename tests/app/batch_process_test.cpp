// facetor-batch run as a process: statuses, the dialog line, --continue,
// --screen, and names resolved against the current directory.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../converter/conversion_harness.h"
#include "bench/dxfgen.h"
#include <csignal>

namespace facetor::testing {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

// Runs facetor-batch with the arguments in the folder given; standard error
// is a pipe, so no progress line is shown.
Outcome run_batch(const std::vector<std::string>& args, const std::string& folder = "") {
  int out_pipe[2], err_pipe[2];
  EXPECT_EQ(pipe(out_pipe), 0);
  EXPECT_EQ(pipe(err_pipe), 0);
  std::string program = std::string(FACETOR_BINARY_DIR) + "/facetor-batch";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(120);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  Outcome o;
  // Standard error is small; read standard output first, then the rest.
  o.out = slurp(out_pipe[0]);
  o.err = slurp(err_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return o;
}

const std::vector<std::string> kFace =
    concat(face_lines("0.0", "0.0", "0.0", "1.0", "0.0", "0.0", "1.0", "1.0", "0.0"), {"  0", "EOF"});
const std::string kFaceObj = obj_lines(
    {kHeader, "v 0 0 0", "v 1 0 0", "v 1 1 0", "# 3 vertices", "# 0 normals ", "f 1 2 3", "# 1 elements "});

TEST(BatchProcess, ConvertsAndExitsZero) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\r\n"));
  Outcome o = run_batch({dir.file("in.dxf"), dir.file("out.obj")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "") << "nothing on standard output without --screen";
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(read_file(dir.file("out.obj")), kFaceObj);
}

TEST(BatchProcess, RelativeNamesResolveAgainstTheCurrentDirectory) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\n"));
  Outcome o = run_batch({"in.dxf", "out.obj"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_file(dir.file("out.obj")), kFaceObj);
}

TEST(BatchProcess, MissingDxfStopsWithTheDialogLine) {
  TempDir dir;
  Outcome o = run_batch({dir.file("missing.dxf"), dir.file("out.obj")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "facetor-batch: Unhandled Error #53: Line:71: File not found\n");
  EXPECT_TRUE(file_exists(dir.file("out.obj")));
  EXPECT_EQ(read_file(dir.file("out.obj")), "");
}

TEST(BatchProcess, ContinueAnswersYesAndStillExitsOne) {
  TempDir dir;
  Outcome o = run_batch({"--continue", dir.file("missing.dxf"), dir.file("out.obj")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "facetor-batch: Unhandled Error #53: Line:71: File not found\n"
            "facetor-batch: Unhandled Error #52: Line:85: Bad file name or number\n"
            "facetor-batch: Unhandled Error #52: Line:175: Bad file name or number\n");
  EXPECT_EQ(read_file(dir.file("out.obj")),
            obj_lines({kHeader, "# 0 vertices", "# 0 normals ", "# 0 elements "}));
}

TEST(BatchProcess, EmptyNameIsTypedAsEnterAlone) {
  TempDir dir;
  Outcome o = run_batch({"", dir.file("out.obj")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "facetor-batch: Unhandled Error #53: Line:71: File not found\n");
}

TEST(BatchProcess, UnwritableOutputFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\n"));
  ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0555), 0);
  Outcome o = run_batch({dir.file("in.dxf"), dir.file("locked/out.obj")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "facetor-batch: Unhandled Error #70: Line:70: Permission denied\n");
}

TEST(BatchProcess, OutputFolderMissing) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\n"));
  Outcome o = run_batch({dir.file("in.dxf"), dir.file("no/such/out.obj")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "facetor-batch: Unhandled Error #76: Line:70: Path not found\n");
  EXPECT_EQ(read_file(dir.file("in.dxf")), join_lines(kFace, "\n"));
}

TEST(BatchProcess, ScreenPrintsTheFinalTextScreen) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\n"));
  Outcome o = run_batch({"--screen", dir.file("in.dxf"), dir.file("out.obj")});
  EXPECT_EQ(o.status, 0) << o.err;
  std::string expected = std::string("\nSoftware by ") + FACETOR_AUTHOR +
                         "\nInput files and output files must be 8 character prefix and\n"
                         "3 character suffix (DOS standard).\n"
                         " Beta software use at your own risk.\n\n\n"
                         " Convert AutoCAD (.DXF) file to Wavefront Object file (.OBJ).\n\n"
                         " ENTER AutoCAD (.DXF) file:\n? " +
                         dir.file("in.dxf") + "\n ENTER Wavefront Object file (.OBJ):\n? " + dir.file("out.obj") +
                         "\n\n\n Done !\n" + std::string(8, '\n') + "Press any key to continue\n";
  EXPECT_EQ(o.out, expected);
}

// SIGTERM in the middle of a conversion stops it the orderly way: the OBJ
// file holds whole lines up to the statement where the program stopped, the
// bytes held in the file buffers included.
TEST(BatchProcess, TerminationSignalStopsWithWholeLines) {
  TempDir dir;
  ASSERT_TRUE(bench::write_dxf(dir.file("big.dxf").c_str(), 600000));
  std::string program = std::string(FACETOR_BINARY_DIR) + "/facetor-batch";
  std::string obj = dir.file("big.obj");
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    execl(program.c_str(), program.c_str(), "--quiet", dir.file("big.dxf").c_str(), obj.c_str(),
          static_cast<char*>(nullptr));
    _exit(121);
  }
  // Wait until output has reached the file, then stop the run.
  struct stat st {};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((stat(obj.c_str(), &st) != 0 || st.st_size < 200000) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGTERM);

  std::string out = read_file(obj);
  ASSERT_GT(out.size(), 200000u);
  ASSERT_EQ(out.compare(out.size() - 2, 2, "\r\n"), 0) << "the file ends inside a line";
  EXPECT_EQ(out.rfind(kHeader + "\r\nv ", 0), 0u);
  EXPECT_EQ(out.find("vertices"), std::string::npos) << "the run stopped before the summary";
  // Every line after the header is a whole vertex line.
  size_t pos = out.find("\r\n") + 2;
  size_t lines = 0;
  while (pos < out.size()) {
    size_t end = out.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    ASSERT_EQ(out.compare(pos, 2, "v "), 0) << "line " << lines;
    pos = end + 2;
    ++lines;
  }
  EXPECT_GT(lines, 1000u);
}

TEST(BatchProcess, UsageErrorsExitTwoBeforeOpeningAnything) {
  TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"only-one.dxf"},
      {"a.dxf", "b.obj", "c"},
      {"--bogus", "a.dxf", "b.obj"},
      {"with\"quote.dxf", dir.file("out.obj")},
      {"tab\there.dxf", dir.file("out.obj")},
      {std::string(254, 'n'), dir.file("out.obj")},
  };
  for (const auto& args : cases) {
    Outcome o = run_batch(args);
    EXPECT_EQ(o.status, 2) << (args.empty() ? "(no arguments)" : args[0]);
    EXPECT_NE(o.err.find("usage: facetor-batch"), std::string::npos);
  }
  EXPECT_FALSE(file_exists(dir.file("out.obj")));
}

// The names of the files in a folder, sorted.
std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The command line by the GNU conventions. Each case runs in a folder that
// holds in.dxf, a DXF file named "-q" and an OBJ file with older content;
// a case that does not convert must leave every file as it was and make
// none, and a case that converts writes exactly the face.
TEST(BatchProcess, ArgumentTable) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_has;  // a part of standard error ("" : it is empty)
    std::string out_has;  // a part of standard output ("" : it is empty)
    bool converts;
  };
  const std::string usage = "usage: facetor-batch [-c|--continue] [-s|--screen] [-q|--quiet]";
  const std::vector<Case> cases = {
      {{}, 2, "facetor-batch: missing the DXF and OBJ file names\n" + usage, "", false},
      {{"in.dxf"}, 2, "facetor-batch: missing the OBJ file name\n" + usage, "", false},
      {{"in.dxf", "out.obj", "c"}, 2, "facetor-batch: one name too many: c\n" + usage, "", false},
      {{"--bogus", "in.dxf", "out.obj"}, 2, "facetor-batch: unknown option --bogus\n" + usage, "", false},
      {{"--bogus=1", "in.dxf", "out.obj"}, 2, "facetor-batch: unknown option --bogus\n", "", false},
      {{"-x", "in.dxf", "out.obj"}, 2, "facetor-batch: unknown option -x\n" + usage, "", false},
      {{"-qx", "in.dxf", "out.obj"}, 2, "facetor-batch: unknown option -x\n", "", false},
      {{"--quiet=yes", "in.dxf", "out.obj"}, 2, "facetor-batch: option --quiet takes no argument\n", "", false},
      // An option is never taken for a name, whatever follows it.
      {{"-v", "in.dxf"}, 2, "facetor-batch: unknown option -v\n", "", false},
      {{"-q", "in.dxf"}, 2, "facetor-batch: missing the OBJ file name\n", "", false},
      {{"--screen", "in.dxf", "-"}, 2, "--screen cannot be given when the OBJ file is standard output", "", false},
      {{"-s", "in.dxf", "-"}, 2, "--screen cannot be given", "", false},
      {{"-h", "in.dxf"}, 0, "", usage, false},
      {{"-h"}, 0, "", "  -c, --continue", false},
      {{"--help"}, 0, "", "  -V, --version", false},
      {{"-V"}, 0, "", "facetor-batch 0.", false},
      {{"--version", "in.dxf", "out.obj"}, 0, "", "facetor-batch 0.", false},
      // Options may follow the names and be grouped; "--" ends them.
      {{"in.dxf", "out.obj", "-q"}, 0, "", "", true},
      {{"-qc", "in.dxf", "out.obj"}, 0, "", "", true},
      {{"--quiet", "--continue", "in.dxf", "out.obj"}, 0, "", "", true},
      {{"--", "-q", "out.obj"}, 0, "", "", true},
  };
  TempDir dir;
  const std::string dxf = join_lines(kFace, "\n");
  const std::string older = "older content\n";
  write_file(dir.file("in.dxf"), dxf);
  write_file(dir.file("-q"), dxf);
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    write_file(dir.file("out.obj"), older);
    const std::vector<std::string> before = folder_entries(dir.path());
    Outcome o = run_batch(c.args, dir.path());
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.err_has.empty()) EXPECT_EQ(o.err, "");
    else EXPECT_NE(o.err.find(c.err_has), std::string::npos) << o.err;
    if (c.out_has.empty()) EXPECT_EQ(o.out, "");
    else EXPECT_NE(o.out.find(c.out_has), std::string::npos) << o.out;
    EXPECT_EQ(read_file(dir.file("out.obj")), c.converts ? kFaceObj : older);
    EXPECT_EQ(read_file(dir.file("in.dxf")), dxf);
    EXPECT_EQ(read_file(dir.file("-q")), dxf);
    EXPECT_EQ(folder_entries(dir.path()), before) << "a file was made";
  }
}

TEST(BatchProcess, HelpAndVersion) {
  Outcome help = run_batch({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: facetor-batch"), std::string::npos);
  Outcome version = run_batch({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("facetor-batch ", 0), 0u);
}

}  // namespace
}  // namespace facetor::testing
