// The process-wide flags by which the four threads tell each other to stop.
// Atomic words; relaxed order is enough for the flags themselves. Threads
// that wait for one of them to change (the timer thread, the shutdown, the
// main loop between rounds, a paused checkpoint, the line editor, the end
// statement, the batch program's watcher) block on a change counter. The finished mask is the
// exception to the relaxed order: it hands the file table from the parked
// program thread to the shutdown, so it is ORed in with release and read
// with acquire.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/thread_wait.h"

namespace facetor {

struct ProcessFlags {
  // Written by end_program, the error dialog's No and the break keys;
  // read by the main-loop thread.
  std::atomic<uint8_t> stop_request{0};
  // Written by shut_down; read by the checkpoint, the input statement,
  // end_program, park_program_thread and the timer thread.
  std::atomic<uint8_t> shutdown_flag{0};
  // Bit 0 written by the pause keys (window thread); read by the checkpoint
  // and render_window.
  std::atomic<uint8_t> pause_flag{0};
  // Bit 0 written by the window's close message; read by the main-loop thread.
  std::atomic<int32_t> close_request{0};
  // Bit 0 ORed in by park_program_thread, bit 1 by the timer thread (release);
  // read by shut_down (acquire), which waits for 3.
  std::atomic<int32_t> finished_mask{0};
  // Set to 1 by end_program and the input statement; read by the main-loop
  // thread and update_display.
  std::atomic<int32_t> auto_display{1};
  // Written by the main-loop thread only; read by update_display (bit 3 is
  // the blink phase).
  std::atomic<int32_t> display_round{0};
  // 0 unless the window was lost (the window thread sets 1); shut_down
  // passes it to the process end. Relaxed.
  std::atomic<int32_t> exit_status{0};
  // Two change counters: flag_count is bumped by process_flags_notify after
  // any flag above changed that another thread may be blocked on;
  // change_count by it too, and by process_keys_notify when a key was
  // queued. process_flags_wait waits on change_count (a line editor waiting
  // for a key or the end), process_flags_wait_flags on flag_count (the main
  // loop and the shutdown, which no key concerns).
  std::atomic<uint32_t> change_count{0};
  std::atomic<uint32_t> flag_count{0};
  // Threads waiting on each counter: raised (sequentially consistent) before
  // a waiter first reads its counter, lowered when it returns; read by the
  // notifiers after they bumped the counter, which wake waiters only when
  // there are any. Either the waiter reads the bumped count (and does not
  // block) or the notifier sees the waiter (and wakes it): the two
  // sequentially consistent pairs cannot both miss.
  std::atomic<uint32_t> change_waiters{0};
  std::atomic<uint32_t> flag_waiters{0};
};

ProcessFlags& process_flags();
// Puts every flag back to its start-up value (tests).
void process_flags_reset();

// Wakes every thread blocked in process_flags_wait or
// process_flags_wait_flags so that it looks at the flags again. Call after
// changing a flag; safe in a signal handler.
void process_flags_notify();
// Wakes the threads blocked in process_flags_wait only: a key was queued.
void process_keys_notify();

// Sets the stop request and wakes the waiting threads (safe in a signal
// handler).
void request_stop();

// Blocks until done() holds or timeout passes (a negative timeout: no
// limit); returns done(). done reads the flags (and the key ring); it is
// called again after every wake.
template <class Done>
bool process_flags_wait(Done done, std::chrono::nanoseconds timeout);
// The same for a done() that reads the flags alone: a queued key does not
// wake it.
template <class Done>
bool process_flags_wait_flags(Done done, std::chrono::nanoseconds timeout);

// Parks the program thread: sets bit 0 of the finished mask (waking the
// shutdown), then blocks for ever: the process ends around it. Never
// returns. Tests replace the parking with a handler that unwinds (it must
// not return either).
[[noreturn]] void park_program_thread();
using ParkHandler = void (*)();
// nullptr restores the real parking.
void set_park_handler(ParkHandler handler);

// Blocks the calling thread for good (the process ends around it).
[[noreturn]] void block_forever();

namespace detail {

// Blocks until done() holds or timeout passes, waking when count changes.
template <class Done>
bool wait_on_count(std::atomic<uint32_t>& count, std::atomic<uint32_t>& waiters, Done done,
                   std::chrono::nanoseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const bool limited = timeout.count() >= 0;
  const Clock::time_point deadline = limited ? Clock::now() + timeout : Clock::time_point::max();
  struct Waiting {
    std::atomic<uint32_t>& waiters;
    explicit Waiting(std::atomic<uint32_t>& w) : waiters(w) { waiters.fetch_add(1, std::memory_order_seq_cst); }
    ~Waiting() { waiters.fetch_sub(1, std::memory_order_relaxed); }
  } waiting(waiters);
  for (;;) {
    // The count is read before the flags: a change made after this read
    // bumps it, and the wait below then returns at once.
    const uint32_t seen = count.load(std::memory_order_seq_cst);
    if (done()) return true;
    std::chrono::nanoseconds left(-1);
    if (limited) {
      left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
      if (left.count() <= 0) return done();
    }
    word_wait(count, seen, left);
  }
}

}  // namespace detail

template <class Done>
bool process_flags_wait(Done done, std::chrono::nanoseconds timeout) {
  ProcessFlags& flags = process_flags();
  return detail::wait_on_count(flags.change_count, flags.change_waiters, done, timeout);
}

template <class Done>
bool process_flags_wait_flags(Done done, std::chrono::nanoseconds timeout) {
  ProcessFlags& flags = process_flags();
  return detail::wait_on_count(flags.flag_count, flags.flag_waiters, done, timeout);
}

}  // namespace facetor
