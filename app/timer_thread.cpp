#include "app/timer_thread.h"

#include <chrono>
#include <ctime>

#include "app/app_state.h"
#include "runtime/errors.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

// A due trap would set the event flag for the program thread's dispatcher;
// the one entry of this system is never armed.
void check_event_timers(int32_t now_ms) {
  EventTimer& timer = app_state().event_timer;
  if (timer.armed && now_ms >= timer.next_due_ms) {
    timer.next_due_ms = now_ms + timer.interval_ms;
    error_state().event_flag.store(1, std::memory_order_relaxed);
  }
}

}  // namespace

void run_timer_thread() {
  ProcessFlags& flags = process_flags();
  auto shutting_down = [&flags] { return flags.shutdown_flag.load(std::memory_order_relaxed) != 0; };
  for (;;) {
    if (app_state().event_timer.armed) {
      auto now_ms = static_cast<int32_t>(static_cast<long long>(clock()) * 1000 / CLOCKS_PER_SEC);
      check_event_timers(now_ms);
      process_flags_wait_flags(shutting_down, std::chrono::milliseconds(1));
    } else {
      // Nothing can fire: the thread blocks until the shutdown wakes it. (An
      // entry is armed only before the threads start, so no arming is missed.)
      process_flags_wait_flags(shutting_down, std::chrono::nanoseconds(-1));
    }
    if (shutting_down()) {
      flags.finished_mask.fetch_or(2, std::memory_order_release);
      process_flags_notify();
      return;
    }
  }
}

void timer_thread_left_out() {
  process_flags().finished_mask.fetch_or(2, std::memory_order_release);
  process_flags_notify();
}

}  // namespace facetor
