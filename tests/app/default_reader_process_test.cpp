// facetor-batch DXF OBJ, the group reader, run as a process: it writes what
// the reader writes in-process, the options reach it, the usage errors of
// the forms, the checks that keep it from writing over its input, the
// window's name lookup, and the process life: stop signals, file-size and
// memory limits, failed writes, running out of memory, the progress line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/group_reader_fixture.h"
#include "tests/support/process_run.h"
#include "tests/support/sanitizers.h"

namespace facetor::testing {
namespace {

using std::chrono::milliseconds;

std::string lines(const std::vector<std::string>& l) { return join_lines(l, "\n"); }

// Two faces in a layout the window's routine does not read: a handle before
// the layer, a colour, a subclass marker, a quad and a triangle on two layers.
const std::string kDrawing = lines({
    "  0", "SECTION", "  2", "ENTITIES",                                                        //
    "  0", "3DFACE", "  5", "2F", "  8", "walls", " 62", "1",                                   //
    " 10", "0.5", " 20", "0", " 30", "0", " 11", "1", " 21", "0", " 31", "0",                   //
    " 12", "1", " 22", "1", " 32", "0.25", " 13", "0", " 23", "1", " 33", "0.25",               //
    "  0", "3DFACE", "  5", "30", "100", "AcDbEntity", "  8", "roof", "100", "AcDbFace",        //
    " 10", "0", " 20", "0", " 30", "2", " 11", "1", " 21", "0", " 31", "2",                     //
    " 12", "0", " 22", "1", " 32", "2.125",                                                     //
    "  0", "ENDSEC", "  0", "EOF"});

// The entries of a folder, sorted.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string shown(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "] ";
  return s;
}

// What a big drawing converts to, with its bytes.
struct BigDrawing {
  std::string dxf;
  std::string obj;
};
const BigDrawing& big_drawing() {
  static const BigDrawing d = [] {
    BigDrawing b;
    TempDir dir;
    EXPECT_TRUE(write_generated_dxf(dir.file("big.dxf"), 20000));
    b.dxf = read_file(dir.file("big.dxf"));
    b.obj = convert_here(b.dxf).obj;
    return b;
  }();
  return d;
}

TEST(DefaultReader, WritesWhatTheReaderWritesWithEachOption) {
  struct Case {
    std::vector<std::string> options;
    bool quads, y_up, mtl;
  };
  const std::vector<Case> cases = {
      {{}, false, false, false},
      {{"--any-layout"}, false, false, false},
      {{"--quads"}, true, false, false},
      {{"--y-up"}, false, true, false},
      {{"--mtl"}, false, false, true},
      {{"--quads", "--y-up", "--mtl", "-q"}, true, true, true},
      {{"-j", "3"}, false, false, false},
      {{"--jobs=1", "--any-layout", "--quads"}, true, false, false},
  };
  TempDir dir;
  write_file(dir.file("in.dxf"), kDrawing);
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.options));
    const Converted expected = convert_here(kDrawing, c.quads, c.y_up, c.mtl ? "out.mtl" : "");
    ASSERT_GE(expected.outcome.faces, 2) << "the fixture must hold a quad and a triangle";
    std::filesystem::remove(dir.file("out.obj"));
    std::filesystem::remove(dir.file("out.mtl"));
    ProcessRun run;
    run.args = c.options;
    run.args.insert(run.args.end(), {"in.dxf", "out.obj"});
    run.folder = dir.path();
    const ProcessExit e = run_process(run);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(read_file(dir.file("out.obj")), expected.obj);
    EXPECT_EQ(file_exists(dir.file("out.mtl")), c.mtl);
    if (c.mtl) {
      EXPECT_EQ(read_file(dir.file("out.mtl")), expected.mtl);
    }
  }
}

// Standard input and output carry the same bytes; the window's routine,
// asked for by name, still converts nothing of this layout and says which
// reader would.
TEST(DefaultReader, StandardStreamsAndTheFixedLayout) {
  TempDir dir;
  write_file(dir.file("in.dxf"), kDrawing);
  const int in = open(dir.file("in.dxf").c_str(), O_RDONLY | O_CLOEXEC);
  ProcessRun run;
  run.args = {"-", "-"};
  run.stdin_fd = in;
  const ProcessExit e = run_process(run);
  close(in);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, convert_here(kDrawing).obj);

  ProcessRun fixed;
  fixed.args = {"--fixed-layout", "in.dxf", "fixed.obj"};
  fixed.folder = dir.path();
  const ProcessExit f = run_process(fixed);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.err,
            "facetor-batch: warning: 2 of 2 3DFACE entities were not converted: their groups are not in the fixed "
            "layout; the default reader (without --fixed-layout) converts them\n");
  EXPECT_NE(read_file(dir.file("fixed.obj")).find("\r\n# 0 elements \r\n"), std::string::npos);
}

// The forms and their options: each refused combination is a usage line,
// status 2, and nothing made or touched.
TEST(DefaultReader, UsageErrorsOfTheForms) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--continue", "in.dxf", "out.obj"}, "--continue needs --fixed-layout"},
      {{"-s", "in.dxf", "out.obj"}, "--screen needs --fixed-layout"},
      {{"-c", "-t", "objs", "in.dxf"}, "--continue needs --fixed-layout"},
      {{"--fixed-layout", "--quads", "in.dxf", "out.obj"}, "--quads is not an option of --fixed-layout"},
      {{"--fixed-layout", "--y-up", "in.dxf", "out.obj"}, "--y-up is not an option of --fixed-layout"},
      {{"--fixed-layout", "--mtl", "in.dxf", "out.obj"}, "--mtl is not an option of --fixed-layout"},
      {{"--fixed-layout", "--any-layout", "in.dxf", "out.obj"}, "--fixed-layout and --any-layout name two readers"},
      {{"--fixed-layout", "-t", "objs", "in.dxf"}, "-t converts with the default reader"},
      {{"--mtl", "in.dxf", "-"}, "--mtl writes the material library beside the OBJ file"},
      {{"--mtl", "in.dxf", "lib.mtl"}, "--mtl: the material library would be the OBJ file itself"},
      {{"-t"}, "option -t|--target-directory DIR needs an argument"},
      {{"-t", "objs"}, "missing the DXF file names"},
      {{"-t", "", "in.dxf"}, "-t takes the folder of the OBJ files"},
      {{"-t", "objs", "-t", "objs", "in.dxf"}, "-t names the folder of the OBJ files once"},
      {{"-t", "objs", "in.dxf", "-"}, "-t converts files by name; standard input (-) cannot be one of them"},
      {{"-t", "objs", "in.dxf", "sub/in.DXF", "other.dxf"},
       "'in.dxf' and 'sub/in.DXF' would both be written to objs/in.obj"},
      {{"-t", "objs", "in.dxf", "in.dxf"}, "'in.dxf' and 'in.dxf' would both be written to objs/in.obj"},
      {{"in.dxf"}, "missing the OBJ file name"},
  };
  TempDir dir;
  write_file(dir.file("in.dxf"), kDrawing);
  std::filesystem::create_directory(dir.file("objs"));
  write_file(dir.file("out.obj"), "older\n");
  const std::vector<std::string> before = entries(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.args));
    ProcessRun run;
    run.args = c.args;
    run.folder = dir.path();
    const ProcessExit e = run_process(run);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err.rfind("facetor-batch: " + c.says, 0), 0u) << e.err;
    EXPECT_NE(e.err.find("\nusage: facetor-batch [-q|--quiet]"), std::string::npos) << e.err;
    EXPECT_NE(e.err.find("\n       facetor-batch --fixed-layout "), std::string::npos) << e.err;
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_TRUE(entries(dir.file("objs")).empty());
    EXPECT_EQ(read_file(dir.file("out.obj")), "older\n");
  }
  // --jobs belongs to both readers.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-j", "2", "in.dxf", "out.obj"},
                                               {"--fixed-layout", "-j", "2", "in.dxf", "fixed.obj"}}) {
    ProcessRun run;
    run.args = args;
    run.folder = dir.path();
    EXPECT_EQ(run_process(run).status, 0) << shown(args);
  }
}

// The OBJ file (or its library, or standard output) would be the DXF file
// itself, by any name or descriptor, or standard output holds a file's
// content: refused with status 2 before anything is written.
TEST(DefaultReader, NeverWritesOverItsInput) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  enum class Out { kPipe, kReadWriteDxf, kAppendDxf, kReadWriteOther, kAppendOther };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Out out;
    bool stdin_dxf;  // standard input is in.dxf
    std::string err;
  };
  const std::string itself = ": is the DXF file itself; it was left as it is\n";
  const std::string out_is_dxf = "facetor-batch: -: standard output is the DXF file itself; name the OBJ file instead\n";
  const std::string out_has_bytes =
      "facetor-batch: -: standard output is a file that is not empty, which would be emptied; name the OBJ file "
      "instead\n";
  const std::vector<Case> cases = {
      {"1<>in.dxf", {"in.dxf", "-"}, Out::kReadWriteDxf, false, out_is_dxf},
      {">>in.dxf", {"in.dxf", "-"}, Out::kAppendDxf, false, out_is_dxf},
      {"1<>big.txt", {"in.dxf", "-"}, Out::kReadWriteOther, false, out_has_bytes},
      {">>big.txt", {"in.dxf", "-"}, Out::kAppendOther, false, out_has_bytes},
      {"- - with both the DXF", {"-", "-"}, Out::kReadWriteDxf, true, out_is_dxf},
      {"the same name", {"in.dxf", "in.dxf"}, Out::kPipe, false, "facetor-batch: in.dxf" + itself},
      {"another path", {"in.dxf", "./sub/../in.dxf"}, Out::kPipe, false, "facetor-batch: ./sub/../in.dxf" + itself},
      {"another letter case", {"in.dxf", "IN.DXF"}, Out::kPipe, false, "facetor-batch: IN.DXF" + itself},
      {"a backslash", {"sub/d.dxf", "SUB\\D.DXF"}, Out::kPipe, false, "facetor-batch: SUB\\D.DXF" + itself},
      {"a symbolic link", {"in.dxf", "link.dxf"}, Out::kPipe, false, "facetor-batch: link.dxf" + itself},
      {"a hard link", {"in.dxf", "hard.dxf"}, Out::kPipe, false, "facetor-batch: hard.dxf" + itself},
      {"standard input", {"-", "in.dxf"}, Out::kPipe, true, "facetor-batch: in.dxf" + itself},
      {"the library", {"--mtl", "draw.mtl", "draw.obj"}, Out::kPipe, false,
       "facetor-batch: draw.mtl: the material library would be the DXF file itself; it was left as it is\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("in.dxf"), kDrawing);
    write_file(dir.file("sub/d.dxf"), kDrawing);
    write_file(dir.file("draw.mtl"), kDrawing);
    write_file(dir.file("big.txt"), "older bytes\n");
    std::filesystem::remove(dir.file("link.dxf"));
    std::filesystem::remove(dir.file("hard.dxf"));
    std::filesystem::create_symlink("in.dxf", dir.file("link.dxf"));
    std::filesystem::create_hard_link(dir.file("in.dxf"), dir.file("hard.dxf"));
    const std::vector<std::string> before = entries(dir.path());
    int out = -1;
    switch (c.out) {
      case Out::kPipe: break;
      case Out::kReadWriteDxf: out = open(dir.file("in.dxf").c_str(), O_RDWR | O_CLOEXEC); break;
      case Out::kAppendDxf: out = open(dir.file("in.dxf").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); break;
      case Out::kReadWriteOther: out = open(dir.file("big.txt").c_str(), O_RDWR | O_CLOEXEC); break;
      case Out::kAppendOther: out = open(dir.file("big.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); break;
    }
    const int in = c.stdin_dxf ? open(dir.file("in.dxf").c_str(), O_RDONLY | O_CLOEXEC) : -1;
    ProcessRun run;
    run.args = c.args;
    run.folder = dir.path();
    run.stdout_fd = out;
    run.stdin_fd = in;
    const ProcessExit e = run_process(run);
    if (out >= 0) close(out);
    if (in >= 0) close(in);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err, c.err);
    EXPECT_EQ(read_file(dir.file("in.dxf")), kDrawing);
    EXPECT_EQ(read_file(dir.file("sub/d.dxf")), kDrawing);
    EXPECT_EQ(read_file(dir.file("draw.mtl")), kDrawing);
    EXPECT_EQ(read_file(dir.file("big.txt")), "older bytes\n");
    EXPECT_EQ(entries(dir.path()), before) << "a file was made";
  }
  // An empty file on standard output is no file's content.
  const int out = open(dir.file("new.obj").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ProcessRun run;
  run.args = {"in.dxf", "-"};
  run.folder = dir.path();
  run.stdout_fd = out;
  const ProcessExit e = run_process(run);
  close(out);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(read_file(dir.file("new.obj")), convert_here(kDrawing).obj);
}

// A DXF name is found as the windowed program finds it: a backslash as a
// separator, another letter case. One that cannot be read is named in the
// system's words, status 2, and the OBJ file is left as it was.
TEST(DefaultReader, FindsTheDxfAsTheWindowDoes) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  write_file(dir.file("sub/d.dxf"), kDrawing);
  std::filesystem::create_directory(dir.file("folder.dxf"));
  struct Case {
    std::string dxf;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"SUB\\D.DXF", 0, ""},
      {"sub\\d.dxf", 0, ""},
      {"Sub/D.Dxf", 0, ""},
      {"SUB\\E.DXF", 2, "facetor-batch: SUB\\E.DXF: No such file or directory\n"},
      {"sub/d.dxf/x", 2, "facetor-batch: sub/d.dxf/x: Not a directory\n"},
      {"folder.dxf", 2, "facetor-batch: folder.dxf: Is a directory\n"},
      {"", 2, "facetor-batch: : No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dxf);
    write_file(dir.file("out.obj"), "older\n");
    ProcessRun run;
    run.args = {"--", c.dxf, "out.obj"};
    run.folder = dir.path();
    const ProcessExit e = run_process(run);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.err, c.err);
    EXPECT_EQ(read_file(dir.file("out.obj")), c.status == 0 ? convert_here(kDrawing).obj : "older\n");
  }
}

// A write that fails names the OBJ file, gives status 1 and never kills the
// process: a full device, a pipe whose reader has gone, a missing folder.
TEST(DefaultReader, AFailedWriteNamesTheObjFile) {
  TempDir dir;
  write_file(dir.file("in.dxf"), kDrawing);
  int closed[2];
  ASSERT_EQ(pipe2(closed, O_CLOEXEC), 0);
  close(closed[0]);
  std::filesystem::create_directory(dir.file("folder.obj"));
  struct Case {
    std::string obj;
    int stdout_fd;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"/dev/full", -1, "facetor-batch: /dev/full: No space left on device\n"},
      {"-", closed[1], "facetor-batch: -: Broken pipe\n"},
      {"no/such/out.obj", -1, "facetor-batch: no/such/out.obj: No such file or directory\n"},
      {"folder.obj", -1, "facetor-batch: folder.obj: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obj);
    ProcessRun run;
    run.args = {"in.dxf", c.obj};
    run.folder = dir.path();
    run.stdout_fd = c.stdout_fd;
    const ProcessExit e = run_process(run);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, c.err);
  }
  close(closed[1]);
}

// A file-size limit (ulimit -f) is a failed write with the file's name, not
// a death by SIGXFSZ: the OBJ file holds every whole line written before it
// and nothing of the torn one.
TEST(DefaultReader, AFileSizeLimitIsAFailedWrite) {
  const BigDrawing& big = big_drawing();
  ASSERT_GT(big.obj.size(), 1000000u);
  TempDir dir;
  write_file(dir.file("in.dxf"), big.dxf);
  constexpr rlim_t kLimit = 65536 + 1000;  // not at a line end
  for (const bool to_stdout : {false, true}) {
    SCOPED_TRACE(to_stdout ? "standard output" : "named");
    std::filesystem::remove(dir.file("out.obj"));
    const int out = to_stdout ? open(dir.file("out.obj").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    ProcessRun run;
    run.args = {"-q", "in.dxf", to_stdout ? "-" : "out.obj"};
    run.folder = dir.path();
    run.stdout_fd = out;
    run.resource = RLIMIT_FSIZE;
    run.limit = kLimit;
    const ProcessExit e = run_process(run);
    if (out >= 0) close(out);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, std::string("facetor-batch: ") + (to_stdout ? "-" : "out.obj") + ": File too large\n");
    const std::string got = read_file(dir.file("out.obj"));
    EXPECT_LE(got.size(), kLimit);
    EXPECT_GT(got.size(), kLimit - 200);
    EXPECT_TRUE(whole_lines_of(got, big.obj));
  }
}

// An address-space limit (ulimit -v) from just above what the program needs
// to start to what it needs to convert: every run ends converted whole or
// with the one line and status 3, never by a signal, and an OBJ file it
// leaves ends at a line end.
TEST(DefaultReader, AnAddressSpaceLimitIsOutOfMemory) {
  if (sanitized()) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a limit";
  const BigDrawing& big = big_drawing();
  TempDir dir;
  write_file(dir.file("in.dxf"), big.dxf);
  int whole = 0;
  int out_of_memory = 0;
  for (rlim_t kib = 4000; kib <= 64000; kib += 1000) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    std::filesystem::remove(dir.file("out.obj"));
    ProcessRun run;
    run.args = {"-q", "in.dxf", "out.obj"};
    run.folder = dir.path();
    run.resource = RLIMIT_AS;
    run.limit = kib * 1024;
    const ProcessExit e = run_process(run);
    // Below what the loader needs the program never starts.
    if (e.status == 127 && e.err.find("error while loading shared libraries") != std::string::npos) continue;
    const std::string got = file_exists(dir.file("out.obj")) ? read_file(dir.file("out.obj")) : "";
    if (e.status == 0) {
      ++whole;
      EXPECT_EQ(e.err, "");
      EXPECT_TRUE(got == big.obj) << "the OBJ file is not whole";
    } else {
      ++out_of_memory;
      EXPECT_EQ(e.status, 3);
      EXPECT_EQ(e.err, "facetor-batch: in.dxf: out of memory\n");
      if (!got.empty()) {
        EXPECT_TRUE(whole_lines_of(got, big.obj));
      }
    }
  }
  EXPECT_GT(out_of_memory, 0) << "no limit was tight enough";
  EXPECT_GT(whole, 0) << "no limit was wide enough";
}

// Every allocation and every thread creation that fails, counted from the
// start of the run, ends as one out-of-memory line with status 3 (or is
// survived, with the whole file); the walk goes on until no fault fires.
// Returns how many ended as out of memory.
int walk_faults(const char* seam, const std::string& dxf, const std::string& whole) {
  TempDir dir;
  write_file(dir.file("in.dxf"), dxf);
  int out_of_memory = 0;
  for (int n = 1;; ++n) {
    if (n > 5000) {
      ADD_FAILURE() << "faults never stop firing";
      return out_of_memory;
    }
    SCOPED_TRACE(std::string(seam) + "=" + std::to_string(n));
    std::filesystem::remove(dir.file("out.obj"));
    std::filesystem::remove(dir.file("fired"));
    ProcessRun run;
    run.program = kBatchFaultProgram;
    run.args = {"-q", "in.dxf", "out.obj"};
    run.folder = dir.path();
    run.environment = {std::string(seam) + "=" + std::to_string(n), "FACETOR_FAULT_REPORT=" + dir.file("fired")};
    const ProcessExit e = run_process(run);
    const bool fired = file_exists(dir.file("fired"));
    const std::string got = file_exists(dir.file("out.obj")) ? read_file(dir.file("out.obj")) : "";
    if (!fired || e.status == 0) {
      EXPECT_EQ(e.status, 0) << e.err;
      EXPECT_TRUE(got == whole) << "the OBJ file is not whole";
      if (!fired) return out_of_memory;
      continue;
    }
    ++out_of_memory;
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(e.err, "facetor-batch: in.dxf: out of memory\n");
    if (!got.empty()) {
      EXPECT_TRUE(whole_lines_of(got, whole));
    }
  }
}

TEST(DefaultReader, EveryFailedAllocationIsOutOfMemory) {
  EXPECT_GT(walk_faults("FACETOR_FAULT_ALLOCATION", kDrawing, convert_here(kDrawing).obj), 3);
}

// The watcher of the run, and the threads of the reader and its writer on a
// big drawing.
TEST(DefaultReader, EveryFailedThreadCreationIsOutOfMemory) {
  const BigDrawing& big = big_drawing();
  EXPECT_GE(walk_faults("FACETOR_FAULT_THREAD", big.dxf, big.obj), 1);
}

// --- stop signals ---

std::string drain_nonblocking(int fd) {
  std::string s;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Faces written to a pipe as fast as it takes them until `stop` (or the
// reader goes away), and a record of every byte that went in.
class Feeder {
 public:
  explicit Feeder(int fd, size_t faces = SIZE_MAX) : fd_(fd) {
    thread_ = std::thread([this, faces] {
      GeneratedFaces generated;
      std::string chunk;
      generated.head(chunk);
      for (size_t i = 0; i < faces && !stop_.load(); ++i) {
        generated.face(chunk);
        if (chunk.size() < 16384 && i + 1 < faces) continue;
        if (!put(chunk)) return;
        chunk.clear();
      }
      if (faces == SIZE_MAX) return;
      generated.tail(chunk);
      (void)put(chunk);
    });
  }
  ~Feeder() { finish(); }
  // Ends the feeding and closes the pipe; returns what went in.
  const std::string& finish() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return fed_;
  }

 private:
  bool put(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fd_, bytes.data() + at, bytes.size() - at);
      if (n <= 0) return false;
      fed_.append(bytes, at, static_cast<size_t>(n));
      at += static_cast<size_t>(n);
    }
    return true;
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::string fed_;
  std::thread thread_;
};

// Where the run is when the signal comes.
enum class Where { kConverting, kReadingSilentFifo, kWritingFullFifo, kEndlessLine };

struct SignalCase {
  int sig;
  Where where;
};

std::string signal_case_name(const ::testing::TestParamInfo<SignalCase>& info) {
  const char* sig = info.param.sig == SIGINT ? "Int" : info.param.sig == SIGTERM ? "Term" : "Hup";
  const char* where = info.param.where == Where::kConverting          ? "Converting"
                      : info.param.where == Where::kReadingSilentFifo ? "ReadingSilentFifo"
                      : info.param.where == Where::kWritingFullFifo   ? "WritingFullFifo"
                                                                      : "EndlessLine";
  return std::string(sig) + where;
}

class DefaultReaderStop : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

// The run ends in order: status 128 + the signal, no line on standard
// error, and the OBJ file holds whole lines, the start of what the whole
// conversion of the bytes read writes.
TEST_P(DefaultReaderStop, EndsTheRunWithEveryWholeLineWritten) {
  const SignalCase& c = GetParam();
  TempDir dir;
  const std::string obj = dir.file("out.obj");
  ProcessRun run;
  run.folder = dir.path();
  std::string fed;       // the DXF bytes the run was given
  std::string got;       // what reached the OBJ file
  ProcessExit e;
  switch (c.where) {
    case Where::kConverting: {
      // A pipe that never runs dry: only the look at the stop request at
      // each read can end the run.
      int p[2];
      ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
      Feeder feeder(p[1]);
      run.args = {"-q", "-", "out.obj"};
      run.stdin_fd = p[0];
      ChildProcess child(run);
      close(p[0]);
      ASSERT_TRUE(wait_until([&] { return size_of_file(obj) >= 300000; })) << "no output reached the file";
      ASSERT_EQ(kill(child.pid(), c.sig), 0);
      e = child.finish();
      fed = feeder.finish();
      got = read_file(obj);
      break;
    }
    case Where::kReadingSilentFifo: {
      ASSERT_EQ(mkfifo(dir.file("in.dxf").c_str(), 0600), 0);
      const int peer = open(dir.file("in.dxf").c_str(), O_RDWR | O_CLOEXEC);  // a writer that stays
      ASSERT_GE(peer, 0);
      GeneratedFaces generated;
      generated.head(fed);
      for (int i = 0; i < 20; ++i) generated.face(fed);
      ASSERT_EQ(write(peer, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
      run.args = {"-q", "in.dxf", "out.obj"};
      ChildProcess child(run);
      ASSERT_TRUE(wait_until([&] { return unread_bytes(peer) == 0; }));
      std::this_thread::sleep_for(milliseconds(200));
      ASSERT_EQ(kill(child.pid(), c.sig), 0);
      e = child.finish();
      close(peer);
      got = read_file(obj);
      break;
    }
    case Where::kWritingFullFifo: {
      fed = big_drawing().dxf;
      write_file(dir.file("in.dxf"), fed);
      ASSERT_EQ(mkfifo(obj.c_str(), 0600), 0);
      const int peer = open(obj.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a reader that does not read yet
      ASSERT_GE(peer, 0);
      run.args = {"-q", "in.dxf", "out.obj"};
      ChildProcess child(run);
      ASSERT_TRUE(wait_until([&] {
        const int now = unread_bytes(peer);
        if (now < 60000) return false;
        std::this_thread::sleep_for(milliseconds(100));
        return unread_bytes(peer) == now;
      })) << "the program did not fill the FIFO";
      const int before = unread_bytes(peer);
      ASSERT_EQ(kill(child.pid(), c.sig), 0);
      // Nothing reads the FIFO until the program has ended: its blocked
      // write must return by itself.
      e = child.finish();
      got = drain_nonblocking(peer);
      close(peer);
      EXPECT_EQ(got.size(), static_cast<size_t>(before)) << "a line after the signal";
      break;
    }
    case Where::kEndlessLine: {
      // /dev/zero: one line that never ends. The reader may refuse it
      // first, as a line too long for a DXF file; either way it ends.
      run.args = {"-q", "/dev/zero", "out.obj"};
      if (!sanitized()) {
        run.resource = RLIMIT_AS;
        run.limit = rlim_t{1} << 31;
      }
      ChildProcess child(run);
      // The signal once the program handles it (a sanitized program's own
      // start-up takes a while), then a moment into the line.
      ASSERT_TRUE(wait_until([&] { return catches_signal(child.pid(), c.sig) || !child.running(); }));
      std::this_thread::sleep_for(milliseconds(100));
      kill(child.pid(), c.sig);
      e = child.finish();
      if (e.status == 128 + c.sig) {
        EXPECT_EQ(e.err, "");
      } else if (e.status == 3) {
        EXPECT_EQ(e.err, "facetor-batch: /dev/zero: out of memory\n");
      } else {
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err.rfind("facetor-batch: /dev/zero: ", 0), 0u) << e.err;
      }
      EXPECT_FALSE(file_exists(obj) && !read_file(obj).empty()) << "an OBJ file of no face";
      return;
    }
  }
  ASSERT_NE(e.status, -1);
  EXPECT_EQ(e.status, 128 + c.sig);
  EXPECT_EQ(e.err, "") << "the stop is no error";
  const std::string whole = convert_here(fed).obj;
  EXPECT_TRUE(whole_lines_of(got, whole));
  size_t vertex_lines = 0;
  for (size_t at = got.find("\nv "); at != std::string::npos; at = got.find("\nv ", at + 1)) ++vertex_lines;
  // Of the 20 faces before the silence, the last one's entity has not ended
  // (another group may follow): every face before it is in the file.
  EXPECT_GE(vertex_lines, c.where == Where::kReadingSilentFifo ? 3u * 19 : 1000u)
      << "every face read before the stop is in the file";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultReaderStop,
    ::testing::Values(SignalCase{SIGINT, Where::kConverting}, SignalCase{SIGTERM, Where::kConverting},
                      SignalCase{SIGHUP, Where::kConverting}, SignalCase{SIGINT, Where::kReadingSilentFifo},
                      SignalCase{SIGTERM, Where::kReadingSilentFifo}, SignalCase{SIGHUP, Where::kReadingSilentFifo},
                      SignalCase{SIGINT, Where::kWritingFullFifo}, SignalCase{SIGTERM, Where::kWritingFullFifo},
                      SignalCase{SIGHUP, Where::kWritingFullFifo}, SignalCase{SIGTERM, Where::kEndlessLine},
                      SignalCase{SIGINT, Where::kEndlessLine}),
    signal_case_name);

// A stop signal the parent left ignored (nohup's SIGHUP) does not stop the
// run: it converts to the end.
TEST(DefaultReader, AnIgnoredStopSignalStaysIgnored) {
  std::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  Feeder feeder(p[1], 200000);
  ProcessRun run;
  run.args = {"-q", "-", "out.obj"};
  run.folder = dir.path();
  run.stdin_fd = p[0];
  run.ignored = {SIGHUP};
  ChildProcess child(run);
  close(p[0]);
  ASSERT_TRUE(wait_until([&] { return size_of_file(dir.file("out.obj")) >= 300000 || !child.running(); }));
  kill(child.pid(), SIGHUP);
  const ProcessExit e = child.finish();
  const std::string fed = feeder.finish();
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_TRUE(read_file(dir.file("out.obj")) == convert_here(fed).obj) << "not the whole conversion";
}

// --- the progress line ---

// Reads what a terminal got within the time given.
std::string read_terminal(int master, int ms) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// On a terminal the run shows the bytes read and the faces written, at most
// ten times a second, and erases the line at the end; --quiet shows nothing.
TEST(DefaultReader, ProgressLineOnATerminal) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "shown");
    TempDir dir;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    ProcessRun run;
    run.args = {"-", "out.obj"};
    if (quiet) run.args.insert(run.args.begin(), "--quiet");
    run.folder = dir.path();
    run.stdin_fd = p[0];
    run.stderr_fd = terminal;
    const auto started = std::chrono::steady_clock::now();
    ChildProcess child(run);
    close(p[0]);
    close(terminal);
    // A slow writer: a face now and then for most of a second.
    GeneratedFaces generated;
    std::string fed;
    generated.head(fed);
    ASSERT_EQ(write(p[1], fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
    std::string screen;
    for (int i = 0; i < 25; ++i) {
      std::string face;
      generated.face(face);
      fed += face;
      ASSERT_EQ(write(p[1], fed.data() + fed.size() - face.size(), face.size()), static_cast<ssize_t>(face.size()));
      screen += read_terminal(master, 30);
    }
    std::string tail;
    generated.tail(tail);
    fed += tail;
    ASSERT_EQ(write(p[1], tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    close(p[1]);
    const ProcessExit e = child.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    screen += read_terminal(master, 100);
    close(master);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(read_file(dir.file("out.obj")), convert_here(fed).obj);
    if (quiet) {
      EXPECT_EQ(screen, "");
      continue;
    }
    // Updates of "\r\033[K" and the line, then the erasing "\r\033[K".
    size_t updates = 0;
    for (size_t at = screen.find("\r\033[K"); at != std::string::npos; at = screen.find("\r\033[K", at + 1)) {
      const size_t next = screen.find("\r\033[K", at + 1);
      const std::string text = screen.substr(at + 4, (next == std::string::npos ? screen.size() : next) - at - 4);
      if (next == std::string::npos) {
        EXPECT_EQ(text, "") << "the line is not erased at the end";
        break;
      }
      ++updates;
      EXPECT_NE(text.find(" bytes read, "), std::string::npos) << text;
      EXPECT_EQ(text.find(" of "), std::string::npos) << "a pipe has no size to show a share of";
      EXPECT_EQ(text.substr(text.size() - 6), " faces") << text;
    }
    EXPECT_GE(updates, 2u) << screen;
    EXPECT_LE(static_cast<double>(updates), seconds * 10 + 1) << "more than ten updates a second";
  }
}

}  // namespace
}  // namespace facetor::testing
