// The threads that only wait for a flag block until it changes, and the
// change wakes them: the shutdown's wait for the parked program thread and
// the ended timer thread, the timer thread itself, the parked thread.
// A lost wake shows as a thread that never ends; each check gives it a
// generous limit so that the test fails instead of hanging.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/shutdown.h"
#include "app/timer_thread.h"
#include "files/channels.h"
#include "platform/process_exit.h"
#include "runtime/errors.h"
#include "runtime/process_flags.h"
#include "tests/support/test_support.h"

namespace facetor::testing {
namespace {

using namespace std::chrono_literals;
constexpr auto kHangLimit = 20s;

using testing::ProcessExited;
using testing::throw_exit;

class ThreadWait : public ::testing::Test {
 protected:
  void SetUp() override {
    set_park_handler(nullptr);
    process_flags_reset();
    error_state_reset();
    files_reset();
  }
  void TearDown() override {
    set_process_exit_handler(nullptr);
    process_flags_reset();
  }
};

// Each way a waited-for flag changes wakes a waiter that has no time limit.
TEST_F(ThreadWait, EveryFlagChangeWakesAnUnlimitedWait) {
  struct Case {
    const char* name;
    void (*change)();
    bool (*done)();
  };
  const Case cases[] = {
      {"stop request", [] { request_stop(); },
       [] { return process_flags().stop_request.load() != 0; }},
      {"shutdown flag",
       [] {
         process_flags().shutdown_flag.store(1);
         process_flags_notify();
       },
       [] { return process_flags().shutdown_flag.load() != 0; }},
      {"finished mask",
       [] {
         process_flags().finished_mask.fetch_or(3);
         process_flags_notify();
       },
       [] { return process_flags().finished_mask.load() == 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    process_flags_reset();
    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&] {
      waiting.set_value();
      return process_flags_wait(c.done, std::chrono::nanoseconds(-1));
    });
    waiting.get_future().wait();
    std::this_thread::sleep_for(20ms);  // give the waiter time to block
    c.change();
    ASSERT_EQ(waiter.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
  }
}

TEST_F(ThreadWait, ALimitedWaitForNothingReturnsFalse) {
  EXPECT_FALSE(process_flags_wait([] { return process_flags().stop_request.load() != 0; }, 5ms));
  // A condition that already holds returns at once, whatever the limit.
  request_stop();
  EXPECT_TRUE(process_flags_wait([] { return process_flags().stop_request.load() != 0; },
                                 std::chrono::nanoseconds(-1)));
}

// The timer thread, whose table holds nothing armed, ends when the shutdown
// flag is set and marks itself finished.
TEST_F(ThreadWait, TimerThreadEndsAtTheShutdown) {
  auto timer = std::async(std::launch::async, run_timer_thread);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(timer.wait_for(0ms), std::future_status::timeout) << "ended before the shutdown";
  EXPECT_EQ(process_flags().finished_mask.load() & 2, 0);
  process_flags().shutdown_flag.store(1);
  process_flags_notify();
  ASSERT_EQ(timer.wait_for(kHangLimit), std::future_status::ready);
  EXPECT_EQ(process_flags().finished_mask.load() & 2, 2);
}

// The whole hand-shake: the shutdown sets the shutdown flag, the timer
// thread ends, the program thread parks (and stays blocked), and only then
// does the shutdown reach the process end, with the exit status.
TEST_F(ThreadWait, ShutdownWaitsForTheParkedThreadAndTheTimer) {
  set_process_exit_handler(throw_exit);
  process_flags().exit_status.store(0);
  auto shutdown = std::async(std::launch::async, []() -> int {
    try {
      shut_down();
    } catch (const ProcessExited& e) {
      return e.status;
    }
    return -1;
  });
  ASSERT_TRUE(process_flags_wait([] { return process_flags().shutdown_flag.load() != 0; }, kHangLimit));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(shutdown.wait_for(0ms), std::future_status::timeout) << "ended with threads running";

  auto timer = std::async(std::launch::async, run_timer_thread);
  ASSERT_EQ(timer.wait_for(kHangLimit), std::future_status::ready);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(shutdown.wait_for(0ms), std::future_status::timeout) << "ended before the park";

  // The real parking: the thread blocks for good, so it is left behind.
  std::thread([] { park_program_thread(); }).detach();
  ASSERT_EQ(shutdown.wait_for(kHangLimit), std::future_status::ready);
  EXPECT_EQ(shutdown.get(), 0);
  EXPECT_EQ(process_flags().finished_mask.load(), 3);
}

}  // namespace
}  // namespace facetor::testing
