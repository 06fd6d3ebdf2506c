// facetor-batch -t DIR DXF... run as a process: each DXF file to
// DIR/NAME.obj, several at once, one line per file that failed or warned
// in the order given and one summary line, the worst status; a file that
// fails or is stopped leaves nothing under its name and no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/group_reader_fixture.h"
#include "tests/support/process_run.h"

namespace facetor::testing {
namespace {

using std::chrono::milliseconds;

std::string lines(const std::vector<std::string>& l) { return join_lines(l, "\n"); }

std::string one_face(const std::string& layer, const std::string& z) {
  return lines({"  0", "3DFACE", "  5", "1A", "  8", layer, " 10", "0", " 20", "0", " 30", z, " 11", "1", " 21", "0",
                " 31", z, " 12", "1", " 22", "1", " 32", z});
}

std::string drawing(const std::string& body) {
  return lines({"  0", "SECTION", "  2", "ENTITIES"}) + body + lines({"  0", "ENDSEC", "  0", "EOF"});
}

const std::string kGood = drawing(one_face("a", "0") + one_face("b", "1.5"));
const std::string kOther = drawing(one_face("c", "-2"));
const std::string kNoFace = drawing(lines({"  0", "LINE", "  8", "0", " 10", "1", " 20", "2"}));
const std::string kBinary = std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "binary groups";

// The files of a folder and their bytes.
std::map<std::string, std::string> folder(const std::string& path) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(path)) files[e.path().filename()] = read_file(e.path());
  return files;
}

std::string names_of(const std::map<std::string, std::string>& files) {
  std::string s;
  for (const auto& [name, bytes] : files) s += name + " ";
  return s;
}

// The table: which DXF files, what DIR holds before, and what must come out.
TEST(ManyFiles, EachFileToTheFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;                  // before the DXF names
    std::vector<std::string> dxf;                   // as given, in the drawing folder
    std::map<std::string, std::string> objs_before;  // DIR's files before the run
    int status;
    std::vector<std::string> err;                   // each line, in order
    std::map<std::string, std::string> objs_after;  // DIR's files after it
  };
  const Converted good = convert_here(kGood);
  const Converted other = convert_here(kOther);
  const Converted good_mtl = convert_here(kGood, false, false, "good.mtl");
  const Converted other_mtl = convert_here(kOther, false, false, "other.mtl");
  const Converted empty = convert_here(kNoFace);
  ASSERT_GE(good.outcome.faces, 2);
  const std::string summary = "facetor-batch: ";
  const std::vector<Case> cases = {
      {"one good file", {}, {"good.dxf"}, {}, 0, {summary + "1 file converted, 0 failed"}, {{"good.obj", good.obj}}},
      {"two good files, one job", {"-j", "1"}, {"good.dxf", "other.dxf"}, {}, 0,
       {summary + "2 files converted, 0 failed"}, {{"good.obj", good.obj}, {"other.obj", other.obj}}},
      {"an older file of the name is replaced", {}, {"good.dxf"}, {{"good.obj", "older\n"}}, 0,
       {summary + "1 file converted, 0 failed"}, {{"good.obj", good.obj}}},
      {"a missing file", {"-j", "4"}, {"good.dxf", "missing.dxf", "other.dxf"}, {}, 2,
       {"facetor-batch: missing.dxf: No such file or directory", summary + "2 files converted, 1 failed"},
       {{"good.obj", good.obj}, {"other.obj", other.obj}}},
      {"a binary file leaves an older OBJ of its name", {"-j", "2"}, {"bin.dxf", "good.dxf"},
       {{"bin.obj", "older\n"}}, 1,
       {"facetor-batch: bin.dxf: a binary DXF file; only DXF files in text form can be read",
        summary + "1 file converted, 1 failed"},
       {{"bin.obj", "older\n"}, {"good.obj", good.obj}}},
      {"lines in the order given", {"-j", "3"}, {"missing.dxf", "good.dxf", "bin.dxf", "gone.dxf"}, {}, 2,
       {"facetor-batch: missing.dxf: No such file or directory",
        "facetor-batch: bin.dxf: a binary DXF file; only DXF files in text form can be read",
        "facetor-batch: gone.dxf: No such file or directory", summary + "1 file converted, 3 failed"},
       {{"good.obj", good.obj}}},
      {"no face", {}, {"empty.dxf", "good.dxf"}, {}, 1,
       {"facetor-batch: warning: empty.dxf: no face found (no 3DFACE, polyface or polygon mesh, or MESH in model "
        "space, nor in a block that an INSERT there places)",
        summary + "1 file converted, 1 failed"},
       {{"empty.obj", empty.obj}, {"good.obj", good.obj}}},
      {"a name the window's lookup finds", {}, {"SUB\\GOOD.DXF"}, {}, 0, {summary + "1 file converted, 0 failed"},
       {{"GOOD.obj", good.obj}}},
      {"material libraries", {"--mtl"}, {"good.dxf", "other.dxf"}, {}, 0, {summary + "2 files converted, 0 failed"},
       {{"good.obj", good_mtl.obj},
        {"good.mtl", good_mtl.mtl},
        {"other.obj", other_mtl.obj},
        {"other.mtl", other_mtl.mtl}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("good.dxf"), kGood);
    write_file(dir.file("other.dxf"), kOther);
    write_file(dir.file("bin.dxf"), kBinary);
    write_file(dir.file("empty.dxf"), kNoFace);
    std::filesystem::create_directory(dir.file("sub"));
    write_file(dir.file("sub/good.dxf"), kGood);
    std::filesystem::create_directory(dir.file("objs"));
    for (const auto& [name, bytes] : c.objs_before) write_file(dir.file("objs/" + name), bytes);
    ProcessRun run;
    run.args = c.args;
    run.args.insert(run.args.end(), {"-t", "objs"});
    run.args.insert(run.args.end(), c.dxf.begin(), c.dxf.end());
    run.folder = dir.path();
    const ProcessExit e = run_process(run);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.err, lines(c.err));
    EXPECT_EQ(e.out, "");
    const std::map<std::string, std::string> after = folder(dir.file("objs"));
    EXPECT_EQ(names_of(after), names_of(c.objs_after)) << "a temporary file is left, or one is missing";
    EXPECT_TRUE(after == c.objs_after) << "the OBJ files are not what the reader writes";
    EXPECT_EQ(read_file(dir.file("good.dxf")), kGood);
  }
}

// DIR must be a folder; an OBJ of DIR that would be the DXF itself is
// refused for that file alone.
TEST(ManyFiles, TheFolderAndItsInputs) {
  TempDir dir;
  write_file(dir.file("good.dxf"), kGood);
  write_file(dir.file("plain"), "a file\n");
  // A DXF file named like the OBJ it would give, in DIR itself.
  write_file(dir.file("self.obj"), kGood);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-t", "nowhere", "good.dxf"}, 2, "facetor-batch: nowhere: No such file or directory\n"},
      {{"-t", "plain", "good.dxf"}, 2, "facetor-batch: plain: Not a directory\n"},
      {{"-t", ".", "self.obj", "good.dxf"}, 2,
       "facetor-batch: ./self.obj: is the DXF file itself; it was left as it is\n"
       "facetor-batch: 1 file converted, 1 failed\n"},
  };
  for (const Case& c : cases) {
    ProcessRun run;
    run.args = c.args;
    run.folder = dir.path();
    const ProcessExit e = run_process(run);
    EXPECT_EQ(e.status, c.status) << c.args[1];
    EXPECT_EQ(e.err, c.err) << c.args[1];
  }
  EXPECT_EQ(read_file(dir.file("self.obj")), kGood);
  EXPECT_EQ(read_file(dir.file("plain")), "a file\n");
}

// A file-size limit fails the file that passes it, and only that one: its
// temporary file goes, and nothing comes under its name.
TEST(ManyFiles, AFileSizeLimitFailsOneFile) {
  TempDir dir;
  ASSERT_TRUE(write_generated_dxf(dir.file("big.dxf"), 20000));
  write_file(dir.file("good.dxf"), kGood);
  std::filesystem::create_directory(dir.file("objs"));
  ProcessRun run;
  run.args = {"-q", "-j", "1", "-t", "objs", "good.dxf", "big.dxf"};
  run.folder = dir.path();
  run.resource = RLIMIT_FSIZE;
  run.limit = 65536;
  const ProcessExit e = run_process(run);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "facetor-batch: objs/big.obj: File too large\nfacetor-batch: 1 file converted, 1 failed\n");
  const std::map<std::string, std::string> after = folder(dir.file("objs"));
  EXPECT_EQ(names_of(after), "good.obj ");
}

int unread_bytes_of(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// A stop signal in the middle: the files done before it keep their OBJ
// files, the one being converted leaves nothing (no temporary file either),
// the others are not started; status 128 + the signal and the summary.
TEST(ManyFiles, AStopSignalMidRun) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    write_file(dir.file("first.dxf"), kGood);
    write_file(dir.file("last.dxf"), kOther);
    // The second file is a FIFO that delivers some faces and then goes quiet.
    ASSERT_EQ(mkfifo(dir.file("slow.dxf").c_str(), 0600), 0);
    const int peer = open(dir.file("slow.dxf").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(peer, 0);
    GeneratedFaces generated;
    std::string head;
    generated.head(head);
    for (int i = 0; i < 5000; ++i) generated.face(head);
    std::thread writer([&] {
      for (size_t at = 0; at < head.size();) {
        const ssize_t n = write(peer, head.data() + at, head.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
    });
    std::filesystem::create_directory(dir.file("objs"));
    ProcessRun run;
    run.args = {"-q", "-j", "1", "-t", "objs", "first.dxf", "slow.dxf", "last.dxf"};
    run.folder = dir.path();
    ChildProcess child(run);
    writer.join();
    ASSERT_TRUE(wait_until([&] { return unread_bytes_of(peer) == 0; }));
    std::this_thread::sleep_for(milliseconds(200));
    ASSERT_EQ(kill(child.pid(), sig), 0);
    const ProcessExit e = child.finish();
    close(peer);
    EXPECT_EQ(e.status, 128 + sig);
    EXPECT_EQ(e.err, "facetor-batch: 1 file converted, 0 failed, 2 not converted (stopped)\n");
    const std::map<std::string, std::string> after = folder(dir.file("objs"));
    EXPECT_EQ(names_of(after), "first.obj ") << "a temporary file is left";
    EXPECT_TRUE(after.at("first.obj") == convert_here(kGood).obj);
  }
}

// Out of memory in any allocation or thread creation of a run of two files
// at once: a line naming a file and status 3, or the failure survived
// (fewer threads) with both files whole; never a temporary file left.
TEST(ManyFiles, RunningOutOfMemory) {
  const std::string whole_good = convert_here(kGood).obj;
  const std::string whole_other = convert_here(kOther).obj;
  for (const char* seam : {"FACETOR_FAULT_ALLOCATION", "FACETOR_FAULT_THREAD"}) {
    int out_of_memory = 0;
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 5000) << "faults never stop firing";
      SCOPED_TRACE(std::string(seam) + "=" + std::to_string(n));
      TempDir dir;
      write_file(dir.file("good.dxf"), kGood);
      write_file(dir.file("other.dxf"), kOther);
      std::filesystem::create_directory(dir.file("objs"));
      ProcessRun run;
      run.program = kBatchFaultProgram;
      run.args = {"-q", "-j", "2", "-t", "objs", "good.dxf", "other.dxf"};
      run.folder = dir.path();
      run.environment = {std::string(seam) + "=" + std::to_string(n), "FACETOR_FAULT_REPORT=" + dir.file("fired")};
      const ProcessExit e = run_process(run);
      const bool fired = file_exists(dir.file("fired"));
      const std::map<std::string, std::string> after = folder(dir.file("objs"));
      for (const auto& [name, bytes] : after) {
        EXPECT_TRUE(name == "good.obj" || name == "other.obj") << "left: " << name;
        EXPECT_TRUE(bytes == (name == "good.obj" ? whole_good : whole_other)) << name << " is not whole";
      }
      if (!fired || e.status == 0) {
        EXPECT_EQ(e.status, 0) << e.err;
        EXPECT_EQ(after.size(), 2u);
        if (!fired) break;
        continue;
      }
      ++out_of_memory;
      EXPECT_EQ(e.status, 3) << e.err;
      EXPECT_NE(e.err.find(": out of memory\n"), std::string::npos) << e.err;
      EXPECT_EQ(e.err.find("facetor-batch: out of memory"), std::string::npos) << "no file named: " << e.err;
    }
    EXPECT_GT(out_of_memory, 0) << seam;
  }
}

}  // namespace
}  // namespace facetor::testing
