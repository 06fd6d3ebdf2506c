// A program thread that waits aside for other threads (the scan's workers)
// lets a thread that ends the process write the buffers out itself: a
// worker that runs out of memory while the program thread waits for it
// loses no output, and the program thread, back from its wait, parks
// without touching the buffers again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tests/support/conversion_harness.h"
#include "app/termination_signals.h"
#include "files/channels.h"
#include "files/file_table.h"
#include "runtime/errors.h"
#include "runtime/output_flush.h"

namespace facetor::testing {
namespace {

class FlushAside : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir.file("out.obj");
    slot = slot_open(reinterpret_cast<const uint8_t*>(path.data()), path.size(), kSlotAccessWrite, 0,
                     kSlotCreateEmpty);
    ASSERT_GE(slot, 0);
  }
  void TearDown() override {
    termination_signals_reset();
    files_reset();
  }

  // The program thread: registers, puts a line in the slot's buffer, waits
  // (aside from the moment go_aside is set) until released, then writes
  // another line, which it must never get to when its buffers were taken.
  void start_program_thread() {
    program = std::thread([this] {
      output_flush_register_program_thread();
      const std::string line = "v 1 2 3\r\n";
      if (slot_write(slot, -1, line.data(), static_cast<int64_t>(line.size())) != 0) return;
      written = true;
      while (!go_aside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      try {
        {
          const OutputFlushAside aside;
          released.get_future().wait();
        }
        const std::string more = "v 4 5 6\r\n";
        (void)slot_write(slot, -1, more.data(), static_cast<int64_t>(more.size()));
        came_back = true;
      } catch (const ProgramParked&) {
        parked = true;
      }
    });
    while (!written) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // The critical error "Out of memory" raised on this thread, as a worker's
  // would be; the exit status the process end was given.
  static int end_out_of_memory_here() {
    try {
      end_out_of_memory();
    } catch (const ProcessExited& e) {
      return e.status;
    }
    return -1;
  }

  ConversionRun run;  // a prepared runtime, the file hooks and the test handlers
  TempDir dir;
  int32_t slot = -1;
  std::thread program;
  std::atomic<bool> written{false};
  std::atomic<bool> go_aside{false};
  std::promise<void> released;
  std::atomic<bool> came_back{false};
  std::atomic<bool> parked{false};
};

TEST_F(FlushAside, AnEndingThreadWritesOutTheBuffersOfAThreadWaitingAside) {
  start_program_thread();
  go_aside = true;
  // The ending thread may come while the program thread still runs or once
  // it waits: either way the buffers are written out before the end.
  EXPECT_EQ(end_out_of_memory_here(), 0);
  EXPECT_EQ(read_file(dir.file("out.obj")), "v 1 2 3\r\n") << "the buffered line is on disk";
  released.set_value();
  program.join();
  EXPECT_TRUE(parked) << "back from its wait with its buffers taken, the program thread parks";
  EXPECT_FALSE(came_back);
  files_flush_all();
  EXPECT_EQ(read_file(dir.file("out.obj")), "v 1 2 3\r\n");
}

TEST_F(FlushAside, AThreadThatCameBackInTimeKeepsItsBuffers) {
  start_program_thread();
  go_aside = true;
  released.set_value();
  program.join();
  EXPECT_TRUE(came_back);
  EXPECT_FALSE(parked);
  // Now busy again (it has ended): the buffers are not taken from it.
  channel_close_all();
  slot_flush_all();
  EXPECT_EQ(read_file(dir.file("out.obj")), "v 1 2 3\r\nv 4 5 6\r\n");
}

}  // namespace
}  // namespace facetor::testing
