// The bulk path against the statements alone: the same DXF files converted
// with the bulk path switched on and off must give the same OBJ bytes, the
// same dialogs (texts, captions, buttons), the same end and the same screen.
// The files are generated from a seed and mutated with the forms the bulk
// path must leave to the statements: every line-end mix, blanks and tabs in
// numbers, exponents, radix numbers, long lines, long integers, ties,
// shifted layouts, byte 26, and files that end inside a face.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "converter/fast_path/bulk_scan.h"
#include "platform/fs.h"
#include "tests/support/conversion_harness.h"
#include "tests/support/fs_faults.h"
#include "tests/support/sanitizers.h"

namespace facetor::testing {
namespace {

struct Outcome {
  std::string obj;
  std::vector<std::string> boxes;  // caption, text and buttons of each box
  bool parked = false;
  int exit_status = -1;
  std::vector<std::string> screen;
  BulkCounts counts;
};

const BulkPathOptions kWithBulkPath{};
const BulkPathOptions kStatementsAlone{false, 1, 0, 0};

// Converts the file "i" of the current folder into "o", answering every
// dialog with Yes so that a run goes through all its errors. The names are
// short because the line editor takes the typed keys one poll at a time.
Outcome convert(const BulkPathOptions& bulk) {
  bulk_counts_reset();
  Outcome out;
  {
    ConversionRun run;
    run.bulk = bulk;
    for (int i = 0; i < 400; ++i) run.boxer.push_answer(BoxAnswer::Yes);
    run.run("i", "o");
    for (const BoxCall& c : run.boxer.calls()) {
      out.boxes.push_back(c.caption + "|" + c.text + "|" + std::to_string(static_cast<int>(c.buttons)));
    }
    out.parked = run.parked;
    out.exit_status = run.exit_status;
    for (int r = 1; r <= 25; ++r) out.screen.push_back(ConversionRun::row(r));
  }
  out.counts = bulk_counts();
  out.obj = read_file("o");
  return out;
}

void expect_same(const Outcome& bulk, const Outcome& statements) {
  EXPECT_EQ(bulk.obj, statements.obj);
  EXPECT_EQ(bulk.boxes, statements.boxes);
  EXPECT_EQ(bulk.parked, statements.parked);
  EXPECT_EQ(bulk.exit_status, statements.exit_status);
  EXPECT_EQ(bulk.screen, statements.screen);
  EXPECT_EQ(statements.counts.strides, 0) << "the switch leaves the statements alone";
}

// A generated DXF file: faces in the usual layout with coordinates of up to
// three decimals, and, at the given rate, one mutation per face.
class DxfMaker {
 public:
  DxfMaker(uint32_t seed, double mutation_rate) : random_(seed), rate_(mutation_rate) {
    const char* ends[] = {"\r\n", "\n", "\r", "\n\r"};
    end_ = ends[random_() % 4];
    mixed_ends_ = random_() % 3 == 0;
  }

  int layer_3dface_every = 0;
  // Numbers as the writers of drawings write them beside the short
  // decimals: the shortest text that reads back to a double, sixteen digits
  // with exponents of either case, integers, tiny values.
  bool writers_numbers = false;
  // Every so many faces, one whose x is a radix number too long for 64
  // bits: only the statements read it (they raise its error).
  int overflow_every = 0;
  // An entity whose first line after "3DFACE" reads "3DFACE" too, and whose
  // lines make a whole face read from either of the two: read from the
  // second, as a split that guessed it might, it gives other corners.
  int doubled_face_every = 0;

  std::string make(int faces) {
    line("  0");
    line("SECTION");
    line("  2");
    line("ENTITIES");
    for (int f = 0; f < faces; ++f) face();
    line("  0");
    line("ENDSEC");
    line("  0");
    line("EOF");
    return text_;
  }

 private:
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

  void line(const std::string& l) {
    text_ += l;
    if (mixed_ends_) {
      const char* ends[] = {"\r\n", "\n", "\r", "\n\r"};
      text_ += ends[pick(4)];
    } else {
      text_ += end_;
    }
  }

  std::string plain_number() {
    switch (pick(8)) {
      case 0:
        return std::to_string(static_cast<int>(pick(2000)) - 1000);
      case 1: {
        std::string s = std::to_string(pick(100000) / 1000.0);
        return s;  // six decimals, trailing zeros kept
      }
      case 2:
        return "-" + std::to_string(pick(1000)) + "." + std::to_string(pick(1000));
      case 3:
        return "." + std::to_string(pick(100000));
      case 4:
        return std::to_string(pick(100)) + ".";
      case 5:
        return "-0";
      default: {
        const int64_t milli = static_cast<int64_t>(pick(4000000)) - 2000000;
        const int64_t a = milli < 0 ? -milli : milli;
        std::string s = (milli < 0 ? "-" : "") + std::to_string(a / 1000) + ".";
        std::string frac = std::to_string(a % 1000);
        s += std::string(3 - frac.size(), '0') + frac;
        return s;
      }
    }
  }

  // The forms the statements read in their general way, and the lines the
  // bulk path must not take.
  std::string odd_number() {
    static const char* const kForms[] = {
        "1 000",           "- 5",       "1\t.5",      "\t7",          "1.5E3",
        "1.5D3",           "2e-5",      "1d1",        "&H1F",         "&o17",
        "&H123456789ABCDEF01",          "&Z1",        "12abc",        "abc",
        "",                "+5",        "1.2.3",      "16777217",     "16777219",
        "0.1000000000000000055511151231257827",       "1.00000005960464477539062",
        "123456789012345678",           "1234567890123456789",        "123456789012345678901",
        "0000000000000000001.5",        "3.4028235677973366E38",      "1E39",
        "-",               ".",         "00012",      "1e",           "0.000000000000000000000000001",
        "99999999999999999999999",      "5.000000000000000000001",    "-0.0",
    };
    if (pick(8) == 0) {
      // A line longer than line_buffer: the value, then blanks and bytes.
      return plain_number() + std::string(70 + pick(30), ' ') + "77";
    }
    return kForms[pick(sizeof kForms / sizeof kForms[0])];
  }

  std::string writers_number() {
    const double x = std::uniform_real_distribution<double>(-5000, 5000)(random_);
    char text[64];
    switch (pick(6)) {
      case 0:
        std::snprintf(text, sizeof text, "%.17g", x);
        break;
      case 1:
        std::snprintf(text, sizeof text, "%.15E", x);
        break;
      case 2:
        std::snprintf(text, sizeof text, "%.15e", x * 1e-9);
        break;
      case 3:
        std::snprintf(text, sizeof text, "%d", static_cast<int>(x));
        break;
      case 4:
        std::snprintf(text, sizeof text, "%.16g", x * 1e-7);
        break;
      default:
        return plain_number();
    }
    return text;
  }

  std::string number() {
    if (mutate_ && chance(0.3)) return odd_number();
    return writers_numbers ? writers_number() : plain_number();
  }

  std::string code(int c) {
    std::string s = c < 100 ? (c < 10 ? "  " : " ") + std::to_string(c) : std::to_string(c);
    if (mutate_ && chance(0.15)) {
      const std::string forms[] = {std::to_string(c) + ".0", "1E1", s + "  ", "\t" + std::to_string(c),
                                   std::to_string(c + 1), " 1 0"};
      return forms[pick(6)];
    }
    return s;
  }

  void face() {
    if (doubled_face_every != 0 && faces_made_ % doubled_face_every == 5) {
      line("  0");
      line("3DFACE");
      line("3DFACE");
      line("7");
      for (const char* c : {"10", "20", "30", "11", "21", "31", "12", "22", "32"}) {
        line(c);
        line(c);
      }
    }
    mutate_ = chance(rate_);
    line("  0");
    if (mutate_ && chance(0.2)) {
      // Beside the names that do not start a face: lines longer than 80
      // bytes that do, since only their first 80 bytes are compared.
      const std::string names[] = {"3dface", "  3DFACE  ", "3DFACE\t", "3DFACEX", "3DFACE",
                                   "3DFACE" + std::string(74, ' ') + "X", "3DFACE" + std::string(73, ' ') + "X",
                                   "  3DFACE" + std::string(80, ' ') + "X"};
      line(names[pick(8)]);
    } else {
      line("3DFACE");
    }
    line("  8");
    // A layer called 3DFACE starts a face too, wherever the line stands.
    const bool layer_face =
        (mutate_ && chance(0.1)) || (layer_3dface_every != 0 && (faces_made_ + 1) % layer_3dface_every == 3);
    line(layer_face ? "3DFACE" : "0");
    if (mutate_ && chance(0.1)) {
      line("  5");  // a handle: the corners no longer fall on their lines
      line("1A");
    }
    if (mutate_ && chance(0.05)) text_ += end_;  // an empty line
    const bool overflow = overflow_every != 0 && faces_made_ % overflow_every == overflow_every - 1;
    ++faces_made_;
    for (int corner = 0; corner < 4; ++corner) {
      for (int axis = 0; axis < 3; ++axis) {
        line(code(10 + corner + 10 * axis));
        line(overflow && corner == 0 && axis == 0 ? "&H123456789ABCDEF01" : number());
      }
    }
    if (mutate_ && chance(0.02)) text_ += '\x1a';  // the end of the text
  }

  std::mt19937 random_;
  double rate_;
  std::string end_;
  bool mixed_ends_ = false;
  bool mutate_ = false;
  int faces_made_ = 0;
  std::string text_;
};

class BulkDifferential : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home = here;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(home.c_str()), 0); }

  void compare(const std::string& dxf, bool expect_bulk) {
    write_file("i", dxf);
    const Outcome bulk = convert(kWithBulkPath);
    const Outcome statements = convert(kStatementsAlone);
    expect_same(bulk, statements);
    if (expect_bulk) {
      EXPECT_GT(bulk.counts.scan_passes, 0) << "the bulk path took nothing";
    }
  }
  TempDir dir;
  std::string home;
};

TEST_F(BulkDifferential, GeneratedFilesInTheUsualForm) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    compare(DxfMaker(seed, 0).make(seed == 1 ? 1500 : 40 * static_cast<int>(seed)), true);
  }
}

TEST_F(BulkDifferential, TheUsualFormIsTakenAlmostWhole) {
  // 1,500 faces in about four read-aheads: only the faces that cross the end
  // of a read-ahead or of the output buffer, and the last lines of the file,
  // are left to the statements.
  const std::string dxf = DxfMaker(7, 0).make(1500);
  write_file("i", dxf);
  const Outcome bulk = convert(kWithBulkPath);
  const int64_t passes = 1500 * 7 + 4;  // one face pass and six fourth-corner lines a face, the section head
  EXPECT_GT(bulk.counts.scan_passes, passes * 99 / 100);
  EXPECT_GT(bulk.counts.face_line_passes, 1500 * 99 / 100);
}

TEST_F(BulkDifferential, MutatedFiles) {
  for (uint32_t seed = 100; seed < 160; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    compare(DxfMaker(seed, seed % 2 == 0 ? 0.1 : 0.5).make(20 + static_cast<int>(seed % 7) * 30), false);
  }
}

TEST_F(BulkDifferential, FilesEndingInsideTheirLastFace) {
  // Every cut from the "3DFACE" line of the last face to the end: the error
  // 62 reads and the face written or not as the statements decide.
  const std::string whole = DxfMaker(3, 0).make(30);
  const size_t last_face = whole.rfind("3DFACE");
  ASSERT_NE(last_face, std::string::npos);
  for (size_t cut = last_face - 1; cut <= whole.size(); cut += 3) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    compare(whole.substr(0, cut), true);
  }
}

TEST_F(BulkDifferential, ByteTwentySixBetweenAndInsideFaces) {
  const std::string whole = DxfMaker(11, 0).make(25);
  for (size_t at : {whole.find("3DFACE", 2000), whole.find(" 20", 3000), whole.size() - 30}) {
    SCOPED_TRACE("26 at " + std::to_string(at));
    std::string dxf = whole;
    dxf.insert(at, 1, '\x1a');
    compare(dxf, true);
  }
}

TEST_F(BulkDifferential, FaultWalk) {
  // The Nth system call of one kind fails, N = 1, 2, ... until no fault
  // fires: the bulk path makes no system call of its own and hands every
  // one back, so both runs meet each fault at the same statement.
  const std::string dxf = DxfMaker(5, 0.05).make(900);  // about three read-aheads
  write_file("i", dxf);
  for (FsCall kind : {FsCall::kRead, FsCall::kWrite, FsCall::kStat, FsCall::kSeek}) {
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)) + ", number " + std::to_string(n));
      fs_faults_reset();
      fs_fault_arm(kind, n, kind == FsCall::kWrite ? ENOSPC : EIO);
      const Outcome bulk = convert(kWithBulkPath);
      const uint64_t fired = fs_faults().fired;
      fs_faults_reset();
      fs_fault_arm(kind, n, kind == FsCall::kWrite ? ENOSPC : EIO);
      const Outcome statements = convert(kStatementsAlone);
      EXPECT_EQ(fs_faults().fired, fired);
      fs_faults_reset();
      expect_same(bulk, statements);
      if (fired == 0) break;
      ASSERT_LT(n, 200u) << "the walk does not end";
    }
  }
}

// More jobs against one: the windows, their pieces (from 1 byte, where
// every face is a piece and many starts are guessed wrong, to 4 MiB) and
// the faces handed back at every output write must give what one job gives.
class ParallelDifferential : public BulkDifferential {
 protected:
  Outcome convert_with(int jobs, size_t piece) {
    BulkPathOptions bulk;
    bulk.jobs = jobs;
    bulk.piece_size = piece;
    return convert(bulk);
  }
};

TEST_F(ParallelDifferential, EveryJobCountAndPieceSizeGivesTheSameRun) {
  if (kThreadSanitized) {
    GTEST_SKIP() << "too slow under the thread sanitizer to end within its own hang guards "
                    "(the fault walk with four jobs still runs)";
  }
  struct File {
    uint32_t seed;
    double mutation_rate;
    int faces;
  };
  // About 1.8 MB, 0.9 MB and 2.7 MB: two or three windows each.
  for (const File& f : {File{21, 0, 10000}, File{22, 0.02, 5000}, File{23, 0.3, 15000}}) {
    SCOPED_TRACE("seed " + std::to_string(f.seed));
    DxfMaker maker(f.seed, f.mutation_rate);
    // Every seventh face of the first file on a layer called 3DFACE: a line
    // inside a face that a split may take for the start of one.
    if (f.seed == 21) {
      maker.layer_3dface_every = 7;
      maker.doubled_face_every = 50;
    }
    write_file("i", maker.make(f.faces));
    const Outcome one = convert_with(1, 0);
    EXPECT_EQ(one.counts.window_faces, 0);
    struct Case {
      int jobs;
      size_t piece;
    };
    for (const Case& c : {Case{2, 0}, Case{4, 0}, Case{16, 0}, Case{3, 1}, Case{4, 7}, Case{5, 4096},
                          Case{8, 65536}, Case{15, 300000}, Case{2, 4 << 20}}) {
      SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", pieces of " + std::to_string(c.piece));
      const Outcome many = convert_with(c.jobs, c.piece);
      EXPECT_EQ(many.obj, one.obj);
      EXPECT_EQ(many.boxes, one.boxes);
      EXPECT_EQ(many.parked, one.parked);
      EXPECT_EQ(many.exit_status, one.exit_status);
      EXPECT_EQ(many.screen, one.screen);
      if (f.mutation_rate == 0) {
        EXPECT_GT(many.counts.window_faces, f.faces / 2) << "the windows took too little";
      }
    }
  }
}

TEST_F(ParallelDifferential, WritersNumbersAndHandedBackFacesKeepTheWindowsGoing) {
  // Numbers in every form writers use, and every 97th face one that only
  // the statements read: the windows take every other face, each part of
  // the file is read ahead once, and a face handed back costs that face.
  struct File {
    const char* what;
    bool writers_numbers;
    int overflow_every;
  };
  for (const File& f : {File{"writers' numbers", true, 0}, File{"faces handed back", false, 97},
                        File{"both", true, 97}}) {
    SCOPED_TRACE(f.what);
    DxfMaker maker(41, 0);
    maker.writers_numbers = f.writers_numbers;
    maker.overflow_every = f.overflow_every;
    const int faces = 12000;
    const std::string dxf = maker.make(faces);
    write_file("i", dxf);
    const Outcome one = convert_with(1, 0);
    for (int jobs : {2, 4, 8}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      const Outcome many = convert_with(jobs, 64 * 1024);
      EXPECT_EQ(many.obj, one.obj);
      EXPECT_EQ(many.boxes, one.boxes);
      EXPECT_EQ(many.exit_status, one.exit_status);
      const int handed_back = f.overflow_every != 0 ? faces / f.overflow_every : 0;
      // The faces the windows leave: the ones handed back, one per write of
      // the output buffer, and the last ones of the file.
      const int64_t writes = static_cast<int64_t>(one.obj.size() / (64 * 1024)) + 2;
      EXPECT_GE(many.counts.window_faces, faces - handed_back - writes - 20);
      // Each window is read once: about the file's length over a window's.
      const int64_t window = std::max<int64_t>(1 << 20, int64_t{jobs} * 64 * 1024);
      EXPECT_LE(many.counts.windows_read, static_cast<int64_t>(dxf.size()) / window + 3);
    }
  }
}

TEST_F(ParallelDifferential, ADxfPipeTakesTheWindowsToo) {
  // The DXF through a FIFO, fed by a thread a few bytes at a time in uneven
  // writes: the windows read the pipe in order, the statements' reads are
  // served from the windows' bytes, and every job count gives the run of
  // the same bytes from a file.
  DxfMaker maker(51, 0);
  maker.writers_numbers = true;
  maker.overflow_every = 211;
  const int faces = 9000;
  const std::string dxf = maker.make(faces);
  write_file("i", dxf);
  const Outcome from_file = convert_with(1, 0);
  ASSERT_EQ(::unlink("i"), 0);
  ASSERT_EQ(::mkfifo("i", 0600), 0);
  for (int jobs : {1, 2, 4, 8}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    std::thread feeder([&dxf] {
      // The reader may stop before the end (a byte 26 ends the text): the
      // write then fails with EPIPE instead of killing the test.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      const int fd = ::open("i", O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      std::mt19937 random(7);
      for (size_t at = 0; at < dxf.size();) {
        const size_t n = std::min<size_t>(dxf.size() - at, 1 + random() % 70000);
        const ssize_t w = ::write(fd, dxf.data() + at, n);
        if (w <= 0) break;
        at += static_cast<size_t>(w);
      }
      ::close(fd);
    });
    const Outcome from_pipe = convert_with(jobs, 64 * 1024);
    feeder.join();
    EXPECT_EQ(from_pipe.obj, from_file.obj);
    EXPECT_EQ(from_pipe.boxes, from_file.boxes);
    EXPECT_EQ(from_pipe.exit_status, from_file.exit_status);
    if (jobs > 1) {
      EXPECT_GT(from_pipe.counts.window_faces, faces / 2) << "the windows took too little of the pipe";
    }
  }
}

TEST_F(ParallelDifferential, FaultWalkWithFourJobs) {
  // Writes: the windows write nothing of their own, so the Nth write fails
  // at the same print as with one job. Reads and length queries: the
  // windows make their own, and a failed one only leaves the bytes to the
  // ordinary reads; each run must end with its error reported, or with the
  // whole file converted.
  write_file("i", DxfMaker(31, 0.02).make(4000));
  const Outcome clean = convert_with(1, 0);
  for (FsCall kind : {FsCall::kWrite, FsCall::kRead, FsCall::kStat}) {
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(kind)) + ", number " + std::to_string(n));
      fs_faults_reset();
      fs_fault_arm(kind, n, kind == FsCall::kWrite ? ENOSPC : EIO);
      const Outcome many = convert_with(4, 0);
      const uint64_t fired = fs_faults().fired;
      fs_faults_reset();
      if (kind == FsCall::kWrite) {
        fs_fault_arm(kind, n, ENOSPC);
        const Outcome one = convert_with(1, 0);
        fs_faults_reset();
        EXPECT_EQ(many.obj, one.obj);
        EXPECT_EQ(many.boxes, one.boxes);
      } else if (many.boxes.empty()) {
        EXPECT_EQ(many.obj, clean.obj);
      }
      EXPECT_TRUE(many.parked || many.exit_status >= 0);
      if (fired == 0) break;
      ASSERT_LT(n, 300u) << "the walk does not end";
    }
  }
}

}  // namespace
}  // namespace facetor::testing
