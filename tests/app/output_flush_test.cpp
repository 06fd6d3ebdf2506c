// The file buffers are written out only by the thread that owns them: a
// critical error on another thread has the program thread write them out at
// its next checkpoint (and park) before the process ends, and an alert or
// the exit handler on another thread leaves them alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/conversion_harness.h"
#include "app/termination_signals.h"
#include "files/channels.h"
#include "files/file_table.h"
#include "runtime/errors.h"
#include "runtime/output_flush.h"
#include "runtime/process_flags.h"

namespace facetor::testing {
namespace {

class OutputFlush : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir.file("out.obj");
    slot = slot_open(reinterpret_cast<const uint8_t*>(path.data()), path.size(), kSlotAccessWrite, 0,
                     kSlotCreateEmpty);
    ASSERT_GE(slot, 0);
  }
  void TearDown() override {
    output_flush_reset();
    files_reset();
  }

  // The program thread: registers, puts bytes in the slot's buffer, then
  // runs statements (a checkpoint whenever the event flag is set) until it
  // parks.
  void start_program_thread() {
    program = std::thread([this] {
      output_flush_register_program_thread();
      const std::string line = "v 1 2 3\r\n";
      if (slot_write(slot, -1, line.data(), static_cast<int64_t>(line.size())) != 0) return;
      written = true;
      try {
        for (;;) {
          if (error_state().event_flag.load()) checkpoint(1);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      } catch (const ProgramParked&) {
        parked = true;
      }
    });
    while (!written) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ConversionRun run;  // a prepared runtime, the file hooks and the test handlers
  TempDir dir;
  int32_t slot = -1;
  std::thread program;
  std::atomic<bool> written{false};
  std::atomic<bool> parked{false};
};

TEST_F(OutputFlush, AnotherThreadLeavesTheBuffersAlone) {
  start_program_thread();
  EXPECT_FALSE(output_flush_here());
  files_flush_all();  // what the exit handler does
  show_alert("an alert on another thread");
  EXPECT_EQ(read_file(dir.file("out.obj")), "") << "written out by a thread that does not own them";
  // The program thread may: a request served at its checkpoint.
  output_flush_before_ending(nullptr);
  program.join();
  EXPECT_TRUE(parked);
  EXPECT_EQ(read_file(dir.file("out.obj")), "v 1 2 3\r\n");
}

TEST_F(OutputFlush, ACriticalErrorOnAnotherThreadEndsWithTheBytesOnDisk) {
  start_program_thread();
  int status = -1;
  std::thread other([&] {
    try {
      raise_error(kErrOutOfMemoryGeneral);
    } catch (const ProcessExited& e) {
      status = e.status;
    }
  });
  other.join();
  program.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(parked);
  EXPECT_EQ(read_file(dir.file("out.obj")), "v 1 2 3\r\n");
}

}  // namespace
}  // namespace facetor::testing
