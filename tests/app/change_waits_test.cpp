// The two ways to wait for a change: a line editor waits for a key or a flag
// (process_flags_wait), the main loop and the shutdown for a flag alone
// (process_flags_wait_flags), a queued key concerning only the first. Each
// change wakes the waiters it concerns, whether they block already or are
// about to; a lost wake shows as a waiter that never returns, given a
// generous limit so that the test fails instead of hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "runtime/process_flags.h"

namespace facetor::testing {
namespace {

using namespace std::chrono_literals;
constexpr auto kHangLimit = 20s;

std::atomic<int> key_queued{0};

struct ChangeCase {
  const char* name;
  bool flags_only;  // the waiter waits with process_flags_wait_flags
  void (*change)();
  bool (*done)();
};

TEST(ChangeWaits, EachChangeWakesTheWaitersItConcerns) {
  const ChangeCase cases[] = {
      {"a key, for a line editor", false,
       [] {
         key_queued.store(1);
         process_keys_notify();
       },
       [] { return key_queued.load() != 0; }},
      {"a stop request, for a line editor", false, [] { request_stop(); },
       [] { return process_flags().stop_request.load() != 0; }},
      {"a stop request, for the main loop", true, [] { request_stop(); },
       [] { return process_flags().stop_request.load() != 0; }},
      {"the finished mask, for the shutdown", true,
       [] {
         process_flags().finished_mask.fetch_or(3);
         process_flags_notify();
       },
       [] { return process_flags().finished_mask.load() == 3; }},
  };
  for (const ChangeCase& c : cases) {
    // Blocked already (a pause before the change), and about to block (none).
    for (const auto pause : {20ms, 0ms}) {
      SCOPED_TRACE(std::string(c.name) + (pause.count() != 0 ? ", blocked" : ", about to block"));
      process_flags_reset();
      key_queued.store(0);
      std::promise<void> started;
      auto waiter = std::async(std::launch::async, [&] {
        started.set_value();
        return c.flags_only ? process_flags_wait_flags(c.done, std::chrono::nanoseconds(-1))
                            : process_flags_wait(c.done, std::chrono::nanoseconds(-1));
      });
      started.get_future().wait();
      std::this_thread::sleep_for(pause);
      c.change();
      ASSERT_EQ(waiter.wait_for(kHangLimit), std::future_status::ready);
      EXPECT_TRUE(waiter.get());
    }
  }
  process_flags_reset();
}

}  // namespace
}  // namespace facetor::testing
