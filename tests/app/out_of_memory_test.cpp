// An allocation that fails or a thread that cannot be made, anywhere from
// the start of the runtime to its end, ends facetor-batch as the critical
// error "Out of memory" does: its line, status 3, and the OBJ file holding
// every whole line printed before. The faults come from the seams of
// facetor-batch-faults; the tests walk N = 1, 2, ... until no fault fires.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/conversion_harness.h"
#include "tests/support/process_run.h"

namespace facetor::testing {
namespace {

struct Outcome {
  int status = -1;  // 256 + the signal for a process killed by one
  std::string err;
  std::string obj;
  bool fired = false;
};

// One run with one fault armed, in a folder of its own: seam is
// FACETOR_FAULT_ALLOCATION or FACETOR_FAULT_THREAD.
struct FaultRun {
  TempDir dir;
  std::unique_ptr<ChildProcess> child;

  FaultRun(const std::string& dxf_bytes, const char* seam, uint64_t n) {
    write_file(dir.file("in.dxf"), dxf_bytes);
    ProcessRun run;
    run.program = kBatchFaultProgram;
    run.args = {"--fixed-layout", "--quiet", dir.file("in.dxf"), dir.file("out.obj")};
    run.environment = {std::string(seam) + "=" + std::to_string(n), "FACETOR_FAULT_REPORT=" + dir.file("fired")};
    run.stdout_fd = kNullDevice;
    run.stderr_fd = create_file(dir.file("err.txt"));
    child = std::make_unique<ChildProcess>(run);
    close(run.stderr_fd);
  }

  Outcome finish() {
    Outcome o;
    o.status = child->finish().status;
    o.err = read_file(dir.file("err.txt"));
    o.obj = file_exists(dir.file("out.obj")) ? read_file(dir.file("out.obj")) : "";
    o.fired = file_exists(dir.file("fired"));
    return o;
  }
};

// The critical error of running out of memory: "Critical Error #1", or
// "#2" to "#18" for the runtime's own stores.
bool is_critical_line(const std::string& err) {
  const std::string head = "facetor-batch: Critical Error #";
  const std::string tail = ": Out of memory\n";
  if (err.rfind(head, 0) != 0 || err.size() <= head.size() + tail.size()) return false;
  if (err.compare(err.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string number = err.substr(head.size(), err.size() - head.size() - tail.size());
  const int value = std::atoi(number.c_str());
  return number == std::to_string(value) && value >= 1 && value <= 18;
}

const std::vector<std::string> kTwoFaces = concat(
    concat(face_lines("0.0", "0.0", "0.0", "1.0", "0.0", "0.0", "1.0", "1.0", "0.0"),
           face_lines("0.5", "-0.25", "2.0", "3", "0.1", "3", "-1.5", "4.0", "1E1")),
    {"  0", "EOF"});

// Every fault fired ends in one of the ways an allocation failure is meant
// to end, and none loses a byte printed before it:
// - the critical error: its line, status 3, the OBJ file (when it was made)
//   a prefix of the whole conversion cut at a line end;
// - a failure the runtime reports as error 7 "Out of memory" (the channel
//   table that cannot grow): the dialog line, status 1, again a prefix;
// - a failure the runtime survives (a frame of the display skipped and made
//   again next round): status 0, nothing on standard error, the whole file.
// The first N that fires nothing converts the whole file. Returns how many
// faults ended as the critical error.
uint64_t walk(const char* seam) {
  TempDir dir;
  write_file(dir.file("in.dxf"), join_lines(kTwoFaces, "\r\n"));
  const std::string whole = obj_lines({kHeader, "v 0 0 0", "v 1 0 0", "v 1 1 0", "v .5 -.25 2",
                                       "v 3 .1 3", "v -1.5 4 10", "# 6 vertices", "# 0 normals ",
                                       "f 1 2 3", "f 4 5 6", "# 2 elements "});
  const std::string dxf = join_lines(kTwoFaces, "\r\n");
  uint64_t critical = 0;
  // Eight runs at a time.
  constexpr uint64_t kTogether = 8;
  for (uint64_t first = 1;; first += kTogether) {
    EXPECT_LT(first, 100000u) << "faults never stop firing";
    if (first >= 100000u) return critical;
    std::vector<std::unique_ptr<FaultRun>> runs;
    for (uint64_t n = first; n < first + kTogether; ++n)
      runs.push_back(std::make_unique<FaultRun>(dxf, seam, n));
    std::vector<Outcome> outcomes;
    for (auto& run : runs) outcomes.push_back(run->finish());
    for (uint64_t i = 0; i < kTogether; ++i) {
      const uint64_t n = first + i;
      const Outcome& o = outcomes[i];
      const std::string& obj = o.obj;
      const std::string at = std::string(seam) + "=" + std::to_string(n) + ": ";
      if (!o.fired || o.status == 0) {
        EXPECT_EQ(o.status, 0) << at << o.err;
        EXPECT_EQ(o.err, "") << at;
        EXPECT_EQ(obj, whole) << at;
        if (!o.fired) return critical;
        continue;
      }
      if (o.status == 3) {
        ++critical;
        EXPECT_TRUE(is_critical_line(o.err)) << at << o.err;
      } else {
        EXPECT_EQ(o.status, 1) << at << o.err;
        EXPECT_EQ(o.err.rfind("facetor-batch: Unhandled Error #7: ", 0), 0u) << at << o.err;
      }
      EXPECT_EQ(whole.compare(0, obj.size(), obj), 0) << at << "not a prefix";
      if (!obj.empty()) {
        EXPECT_EQ(obj.compare(obj.size() - 2, 2, "\r\n"), 0) << at << "ends inside a line";
      }
    }
  }
}

TEST(OutOfMemory, EveryFailedAllocationEndsAsIntended) {
  EXPECT_GT(walk("FACETOR_FAULT_ALLOCATION"), 10u) << "the start-up's allocations end as the critical error";
}

// The batch program starts one thread, the program thread: its main loop
// runs on the initial thread, and it has no timer thread (nothing arms an
// event timer).
TEST(OutOfMemory, EveryFailedThreadCreationIsTheCriticalError) {
  EXPECT_EQ(walk("FACETOR_FAULT_THREAD"), 1u);
}

// Memory gone for good from the Nth allocation on: what the ending itself
// would allocate fails too, and still the run ends as the critical error
// (never by abort), its line whole, every line printed before on disk.
TEST(OutOfMemory, MemoryGoneForGoodEndsAsTheCriticalError) {
  EXPECT_GT(walk("FACETOR_FAULT_ALLOCATION_FROM"), 10u);
}

}  // namespace
}  // namespace facetor::testing
