// facetor-batch run as a process: statuses, the dialog line, --continue,
// --screen, and names resolved against the current directory.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/conversion_harness.h"
#include "tests/support/dxf_fixture.h"
#include "tests/support/process_run.h"

namespace facetor::testing {
namespace {

// Runs facetor-batch with the arguments in the folder given; standard error
// is a pipe, so no progress line is shown.
ProcessExit run_program(const std::vector<std::string>& args, const std::string& folder = "",
                        int stdin_fd = kNullDevice) {
  ProcessRun run;
  run.args = args;
  run.folder = folder;
  run.stdin_fd = stdin_fd;
  return run_process(run);
}

// The window's routine: --fixed-layout first.
ProcessExit run_batch(const std::vector<std::string>& args, const std::string& folder = "",
                      int stdin_fd = kNullDevice) {
  std::vector<std::string> fixed = {"--fixed-layout"};
  fixed.insert(fixed.end(), args.begin(), args.end());
  return run_program(fixed, folder, stdin_fd);
}

const std::vector<std::string> kFace =
    concat(face_lines("0.0", "0.0", "0.0", "1.0", "0.0", "0.0", "1.0", "1.0", "0.0"), {"  0", "EOF"});
const std::string kFaceObj = obj_lines(
    {kHeader, "v 0 0 0", "v 1 0 0", "v 1 1 0", "# 3 vertices", "# 0 normals ", "f 1 2 3", "# 1 elements "});

TEST(BatchProcess, ConvertsAndExitsZero) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\r\n"));
  ProcessExit o = run_batch({dir.file("in.dxf"), dir.file("out.obj")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "") << "nothing on standard output without --screen";
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(read_file(dir.file("out.obj")), kFaceObj);
}

TEST(BatchProcess, RelativeNamesResolveAgainstTheCurrentDirectory) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\n"));
  ProcessExit o = run_batch({"in.dxf", "out.obj"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_file(dir.file("out.obj")), kFaceObj);
}

// A DXF file that cannot be read is found before anything is opened: one
// line in the system's words, status 2, and the OBJ file as it was (or not
// made at all).
TEST(BatchProcess, UnreadableDxfTouchesNothing) {
  TempDir dir;
  write_file(dir.file("plain.dxf"), join_lines(kFace, "\n"));
  write_file(dir.file("locked.dxf"), join_lines(kFace, "\n"));
  ASSERT_EQ(chmod(dir.file("locked.dxf").c_str(), 0), 0);
  ASSERT_EQ(mkdir(dir.file("folder.dxf").c_str(), 0755), 0);
  struct Case {
    std::string dxf;
    std::string words;
    bool needs_non_root;
  };
  const std::vector<Case> cases = {
      {"kep.dxf", "No such file or directory", false},
      {"", "No such file or directory", false},
      {"no/such/in.dxf", "No such file or directory", false},
      {"plain.dxf/in.dxf", "Not a directory", false},
      {"folder.dxf", "Is a directory", false},
      {"locked.dxf", "Permission denied", true},
  };
  for (const Case& c : cases) {
    if (c.needs_non_root && geteuid() == 0) continue;
    SCOPED_TRACE(c.dxf);
    write_file(dir.file("good.obj"), "older content\n");
    ProcessExit existing = run_batch({c.dxf, "good.obj"}, dir.path());
    EXPECT_EQ(existing.status, 2);
    EXPECT_EQ(existing.err, "facetor-batch: " + c.dxf + ": " + c.words + "\n");
    EXPECT_EQ(read_file(dir.file("good.obj")), "older content\n");
    ProcessExit absent = run_batch({c.dxf, "new.obj"}, dir.path());
    EXPECT_EQ(absent.status, 2);
    EXPECT_FALSE(file_exists(dir.file("new.obj")));
  }
}

// The routine's own errors still stop the run with their dialog line once
// the DXF file is readable.
TEST(BatchProcess, ContinueAnswersYesAndStillExitsOne) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\n"));
  ProcessExit stopped = run_batch({"in.dxf", "no/out.obj"}, dir.path());
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err, "facetor-batch: Unhandled Error #76: Line:70: Path not found\n");
  ProcessExit o = run_batch({"--continue", "in.dxf", "no/out.obj"}, dir.path());
  EXPECT_EQ(o.status, 1);
  // Every later print to the OBJ channel fails on its own: the header, the
  // three vertex lines of the face, the summary, its face line, the count.
  std::string expected;
  for (int line : {82, 167, 168, 169, 178, 179, 183, 186})
    expected += "facetor-batch: Unhandled Error #52: Line:" + std::to_string(line) + ": Bad file name or number\n";
  EXPECT_EQ(o.err, "facetor-batch: Unhandled Error #76: Line:70: Path not found\n" + expected);
  EXPECT_EQ(read_file(dir.file("in.dxf")), join_lines(kFace, "\n"));
}

TEST(BatchProcess, EmptyNameIsTypedAsEnterAlone) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\n"));
  ProcessExit o = run_batch({"in.dxf", ""}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "facetor-batch: Unhandled Error #53: Line:70: File not found\n");
}

TEST(BatchProcess, UnwritableOutputFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\n"));
  ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0555), 0);
  ProcessExit o = run_batch({dir.file("in.dxf"), dir.file("locked/out.obj")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "facetor-batch: Unhandled Error #70: Line:70: Permission denied\n");
}

TEST(BatchProcess, OutputFolderMissing) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\n"));
  ProcessExit o = run_batch({dir.file("in.dxf"), dir.file("no/such/out.obj")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "facetor-batch: Unhandled Error #76: Line:70: Path not found\n");
  EXPECT_EQ(read_file(dir.file("in.dxf")), join_lines(kFace, "\n"));
}

TEST(BatchProcess, ScreenPrintsTheFinalTextScreen) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\n"));
  ProcessExit o = run_batch({"--screen", dir.file("in.dxf"), dir.file("out.obj")});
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
  ASSERT_TRUE(write_dxf(dir.file("big.dxf").c_str(), 600000));
  std::string obj = dir.file("big.obj");
  ProcessRun run;
  run.args = {"--fixed-layout", "--quiet", dir.file("big.dxf"), obj};
  run.stderr_fd = kNullDevice;
  ChildProcess child(run);
  // Wait until output has reached the file, then stop the run.
  wait_until([&] { return size_of_file(obj) >= 200000; });
  ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
  const int status = child.finish().status;
  ASSERT_NE(status, -1) << "the run did not end";
  ASSERT_LT(status, 256) << "ended by the signal " << status - 256 << " instead of an exit";
  EXPECT_EQ(status, 128 + SIGTERM);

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
  };
  for (const auto& args : cases) {
    ProcessExit o = run_batch(args);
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
  const std::string usage = "usage: facetor-batch [-q|--quiet] [-j|--jobs N]";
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
      // The number of threads: a whole number from 1 on.
      {{"-j", "3", "in.dxf", "out.obj"}, 0, "", "", true},
      {{"--jobs=1", "-q", "in.dxf", "out.obj"}, 0, "", "", true},
      {{"-j", "0", "in.dxf", "out.obj"}, 2, "facetor-batch: --jobs takes a number from 1 to 1024, not '0'", "", false},
      {{"--jobs=2x", "in.dxf", "out.obj"}, 2, "--jobs takes a number from 1 to 1024, not '2x'", "", false},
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
    ProcessExit o = run_batch(c.args, dir.path());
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

// Any name the file system takes works as the DXF and as the OBJ, names the
// line editor cannot take too (too long, a double quote, control bytes): they
// are handed to the routine whole. An OBJ file that exists is emptied as the
// routine empties it, and nothing is left in the folder for temporary files.
TEST(BatchProcess, AnyNameWorks) {
  TempDir dir;
  TempDir tmp;
  ASSERT_EQ(setenv("TMPDIR", tmp.path().c_str(), 1), 0);
  // A folder path that with a file name makes more than 253 characters.
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
  ASSERT_EQ(mkdir(dir.file(std::string(120, 'd')).c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file(deep).c_str(), 0755), 0);
  const std::vector<std::string> names = {
      "plain",
      "with \"double\" quotes",
      "\"quoted\"",
      "comma,separated",
      "tab\there",
      std::string("line\nend\rand\x01\x1b\x7f bytes"),
      "\xff\xfe high bytes",
      "back\\slash",
      std::string(250, 'n'),
      deep + "/" + std::string(40, 'f'),
      "-leading-dash",
  };
  const std::string dxf = join_lines(kFace, "\r\n");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    write_file(dir.file(name + ".dxf"), dxf);
    write_file(dir.file(name + ".obj"), "older content that the run replaces\n");
    // Relative in the folder, and absolute from anywhere.
    ProcessExit o = run_batch({"--", name + ".dxf", name + ".obj"}, dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(read_file(dir.file(name + ".obj")), kFaceObj);
    unlink(dir.file(name + ".obj").c_str());
    ProcessExit a = run_batch({dir.file(name + ".dxf"), dir.file(name + ".obj")});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(read_file(dir.file(name + ".obj")), kFaceObj);
    EXPECT_EQ(read_file(dir.file(name + ".dxf")), dxf);
    EXPECT_EQ(folder_entries(tmp.path()), std::vector<std::string>{}) << "a link was left";
  }
  unsetenv("TMPDIR");
}

// The names reach the routine whole, and the screen shows them as the line
// editor echoes what is typed: a comma without the quotes a typist would
// need, a tab as spaces to the next column of eight, other control bytes left
// out, at most 255 characters of a longer name. An OBJ name means the file
// it names, not another one the window's lookup would find by letter case.
TEST(BatchProcess, HandedNamesAreShownAndTakenAsGiven) {
  TempDir dir;
  const std::string dxf = join_lines(kFace, "\n");
  struct Case {
    std::string dxf_name;
    std::string shown;  // the screen row after "? "
  };
  const std::vector<Case> cases = {
      {"comma,separated.dxf", "comma,separated.dxf"},
      {"tab\there.dxf", "tab     here.dxf"},
      {"tw\to\tabs.dxf", "tw      o       abs.dxf"},
      {"line\nend\x01.dxf", "lineend.dxf"},
      {"with \"quotes\".dxf", "with \"quotes\".dxf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dxf_name);
    write_file(dir.file(c.dxf_name), dxf);
    ProcessExit o = run_batch({"--screen", "--", c.dxf_name, "out.obj"}, dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(" ENTER AutoCAD (.DXF) file:\n? " + c.shown + "\n ENTER Wavefront Object file (.OBJ):\n? out.obj\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(read_file(dir.file("out.obj")), kFaceObj);
  }
  // A name longer than the line editor takes: all of it opens, 255
  // characters of it show.
  const std::string folder = std::string(150, 'q');
  ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
  const std::string longest = folder + "/" + std::string(150, 'q') + ".dxf";
  write_file(dir.file(longest), dxf);
  ProcessExit o = run_batch({"--screen", longest, "out.obj"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), 'q'), 254) << o.out;  // 255 characters, one of them "/"
  // Another letter case of an existing file is another file.
  write_file(dir.file("in.dxf"), dxf);
  write_file(dir.file("OUT.OBJ"), "older\n");
  ProcessExit cased = run_batch({"in.dxf", "out.obj"}, dir.path());
  EXPECT_EQ(cased.status, 0) << cased.err;
  EXPECT_EQ(read_file(dir.file("OUT.OBJ")), "older\n");
  EXPECT_EQ(read_file(dir.file("out.obj")), kFaceObj);
}

// The routine's checks hold for names handed over: an OBJ that names the
// DXF file is refused (and the drawing kept), an OBJ in a missing folder is
// a path not found.
TEST(BatchProcess, HandedNamesKeepTheRoutineErrors) {
  TempDir dir;
  const std::string odd = "odd \"name\"\t.dxf";
  const std::string dxf = join_lines(kFace, "\n");
  write_file(dir.file(odd), dxf);
  write_file(dir.file("in.dxf"), dxf);
  // Another name of in.dxf that the line editor cannot take.
  const std::string twin = "in \"twin\"\x01.dxf";
  ASSERT_EQ(link(dir.file("in.dxf").c_str(), dir.file(twin).c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{odd, odd}, "facetor-batch: Unhandled Error #70: Line:70: Permission denied\n"},
      {{odd, "./" + odd}, "facetor-batch: Unhandled Error #70: Line:70: Permission denied\n"},
      {{"in.dxf", twin}, "facetor-batch: Unhandled Error #70: Line:70: Permission denied\n"},
      {{twin, "in.dxf"}, "facetor-batch: Unhandled Error #70: Line:70: Permission denied\n"},
      {{"in.dxf", "no such/" + odd}, "facetor-batch: Unhandled Error #76: Line:70: Path not found\n"},
      {{"in.dxf", "in.dxf/" + odd}, "facetor-batch: Unhandled Error #76: Line:70: Path not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " -> " + c.args[1]);
    ProcessExit o = run_batch(c.args, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(read_file(dir.file(odd)), dxf);
    EXPECT_EQ(read_file(dir.file("in.dxf")), dxf);
  }
  // Standard input that is the OBJ file is the same file too.
  int in = open(dir.file("in.dxf").c_str(), O_RDONLY);
  ProcessExit o = run_batch({"-", "in.dxf"}, dir.path(), in);
  close(in);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "facetor-batch: Unhandled Error #70: Line:70: Permission denied\n");
  EXPECT_EQ(read_file(dir.file("in.dxf")), dxf);
}

// "-" reads the DXF from standard input and writes the OBJ to standard
// output; an OBJ on standard output that holds a file's content is refused
// rather than emptied.
TEST(BatchProcess, StandardStreams) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\r\n"));
  int in = open(dir.file("in.dxf").c_str(), O_RDONLY);
  ProcessExit from_stdin = run_batch({"-", "out.obj"}, dir.path(), in);
  close(in);
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_EQ(read_file(dir.file("out.obj")), kFaceObj);

  ProcessExit to_stdout = run_batch({"in.dxf", "-"}, dir.path());
  EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, kFaceObj);
  EXPECT_EQ(to_stdout.err, "");

  // Standard output appending to a file that is not empty.
  write_file(dir.file("kept.obj"), "kept\n");
  ProcessRun append;
  append.args = {"--fixed-layout", dir.file("in.dxf"), "-"};
  append.stdout_fd = open(dir.file("kept.obj").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(append.stdout_fd, 0);
  append.stderr_fd = kNullDevice;
  const int status = run_process(append).status;
  close(append.stdout_fd);
  ASSERT_NE(status, -1);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(read_file(dir.file("kept.obj")), "kept\n");
}

// "3DFACE" lines that gave no face are reported in one warning line, and
// the status stays 0; runs that stopped at an error say nothing more.
TEST(BatchProcess, SkippedFacesWarning) {
  const auto face = [] { return face_lines("0", "0", "0", "1", "0", "0", "1", "1", "0"); };
  // A handle group before the layer puts every code one line late.
  std::vector<std::string> handled = face();
  handled.insert(handled.begin() + 2, {"  5", "2F"});
  const std::vector<std::string> end = {"  0", "EOF"};
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int status;
    std::string err;
  };
  const std::string w = "facetor-batch: warning: ";
  const std::string why =
      " 3DFACE entities were not converted: their groups are not in the fixed layout; the default reader"
      " (without --fixed-layout) converts them\n";
  const std::vector<Case> cases = {
      {"all written", concat(concat(face(), face()), end), 0, ""},
      {"no 3DFACE at all", end, 0, ""},
      {"one of one skipped", concat(handled, end), 0, w + "1 of 1" + why},
      {"one of three skipped", concat(concat(concat(face(), handled), face()), end), 0, w + "1 of 3" + why},
      {"three of three skipped", concat(concat(concat(handled, handled), handled), end), 0, w + "3 of 3" + why},
      {"stopped inside a face", {"  0", "3DFACE", "  8"}, 1,
       "facetor-batch: Unhandled Error #62: Line:91: Input past end of file\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("in.dxf"), join_lines(c.lines, "\n"));
    ProcessExit o = run_batch({"in.dxf", "out.obj"}, dir.path());
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
  }
}

// A screen that standard output does not take is a failure with a line.
TEST(BatchProcess, ScreenToAFullDevice) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kFace, "\n"));
  ProcessRun run;
  run.args = {"--fixed-layout", "--screen", "in.dxf", "out.obj"};
  run.folder = dir.path();
  run.stdout_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(run.stdout_fd, 0);
  const ProcessExit e = run_process(run);
  close(run.stdout_fd);
  ASSERT_NE(e.status, -1);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "facetor-batch: standard output: No space left on device\n");
  EXPECT_EQ(read_file(dir.file("out.obj")), kFaceObj) << "the conversion itself is done";
}

// The progress line on a terminal counts the bytes the routine has read of
// the DXF file: a FIFO that has delivered nothing shows none, whatever else
// the process has read.
TEST(BatchProcess, ProgressCountsTheDxfBytes) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("in.fifo").c_str(), 0600), 0);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  ProcessRun run;
  run.args = {"--fixed-layout", "in.fifo", "out.obj"};
  run.folder = dir.path();
  run.stderr_fd = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(run.stderr_fd, 0);
  ChildProcess child(run);
  close(run.stderr_fd);
  int writer = open(dir.file("in.fifo").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  // Reads what the terminal got within the time given.
  auto read_terminal = [master](int ms) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[512];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  };
  const std::string idle = read_terminal(600);
  EXPECT_NE(idle.find("\r\033[K0 bytes read, 0 faces"), std::string::npos) << idle;
  EXPECT_EQ(idle.find("of"), std::string::npos) << "a FIFO has no size to show a share of";
  close(writer);
  ASSERT_NE(child.finish().status, -1);
  const std::string rest = read_terminal(100);
  close(master);
  EXPECT_NE(rest.find("Unhandled Error #62"), std::string::npos) << rest;
}

// Writes bytes to fd in pieces of the given size, pausing after each, then
// closes it: a slow producer at the other end of a pipe or FIFO.
void trickle(int fd, const std::string& bytes, size_t piece, std::chrono::microseconds pause) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
    std::this_thread::sleep_for(pause);
  }
  close(fd);
}

// A DXF file read from a pipe or a FIFO converts exactly as the same bytes
// read from a regular file, however the writer cuts them: standard input,
// /dev/stdin and a named FIFO, in pieces of one byte (each line end split
// from its partner) up to whole buffers.
TEST(BatchProcess, PipesConvertAsFiles) {
  // A program that stops reading early must fail the comparison, not end
  // the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  ASSERT_TRUE(write_dxf(dir.file("big.dxf").c_str(), 2000));
  const std::string big = read_file(dir.file("big.dxf"));
  const std::string small = join_lines(concat(concat(kFace, {"  0", "3DFACE"}), {}), "\r\n") + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    size_t piece;
    std::chrono::microseconds pause;
  };
  const std::vector<Case> cases = {
      {"one byte at a time, CR LF", join_lines(kFace, "\r\n"), 1, std::chrono::microseconds(300)},
      {"one byte at a time, LF", join_lines(kFace, "\n"), 1, std::chrono::microseconds(300)},
      {"ending inside a face", small, 3, std::chrono::microseconds(300)},
      {"odd pieces", big, 4093, std::chrono::microseconds(500)},
      {"whole buffers", big, 65536, std::chrono::microseconds(2000)},
      // Written at once: the writer of the FIFO is gone before the routine
      // opens it, and the FIFO has no writer to wait for any more.
      {"all at once", join_lines(kFace, "\n"), 1 << 20, std::chrono::microseconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("in.dxf"), c.bytes);
    const ProcessExit from_file = run_batch({"--continue", "in.dxf", "file.obj"}, dir.path());
    const std::string expected = read_file(dir.file("file.obj"));
    ASSERT_FALSE(expected.empty());

    for (const std::string dxf : {"-", "/dev/stdin"}) {
      SCOPED_TRACE(dxf);
      int p[2];
      // Close-on-exec: the program must not hold the writing end itself.
      ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
      std::thread writer(trickle, p[1], c.bytes, c.piece, c.pause);
      const ProcessExit o = run_batch({"--continue", dxf, "pipe.obj"}, dir.path(), p[0]);
      close(p[0]);
      writer.join();
      EXPECT_EQ(o.status, from_file.status) << o.err;
      EXPECT_EQ(o.err, from_file.err);
      EXPECT_EQ(read_file(dir.file("pipe.obj")), expected);
    }

    const std::string fifo = dir.file("in.fifo");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      const int fd = open(fifo.c_str(), O_WRONLY);
      if (fd >= 0) trickle(fd, c.bytes, c.piece, c.pause);
    });
    const ProcessExit o = run_batch({"--continue", "in.fifo", "fifo.obj"}, dir.path());
    writer.join();
    EXPECT_EQ(o.status, from_file.status) << o.err;
    EXPECT_EQ(o.err, from_file.err);
    EXPECT_EQ(read_file(dir.file("fifo.obj")), expected);
  }
}

TEST(BatchProcess, HelpAndVersion) {
  ProcessExit help = run_batch({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: facetor-batch"), std::string::npos);
  ProcessExit version = run_batch({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("facetor-batch ", 0), 0u);
}

}  // namespace
}  // namespace facetor::testing
