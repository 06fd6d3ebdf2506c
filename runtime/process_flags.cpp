#include "runtime/process_flags.h"

namespace facetor {

namespace {
ProcessFlags flags;
// Written by tests (set_park_handler) before the program thread runs; read by
// park_program_thread. Sequentially consistent (the default): set once.
std::atomic<ParkHandler> park_handler{nullptr};
}  // namespace

ProcessFlags& process_flags() { return flags; }

void process_flags_reset() {
  flags.stop_request.store(0);
  flags.shutdown_flag.store(0);
  flags.pause_flag.store(0);
  flags.close_request.store(0);
  flags.finished_mask.store(0);
  flags.auto_display.store(1);
  flags.display_round.store(0);
  flags.exit_status.store(0);
  process_flags_notify();
}

namespace {
// Bumps a change counter and wakes its waiters, with no system call when
// there are none (most of the key presses and flag changes of a run).
void bump(std::atomic<uint32_t>& count, const std::atomic<uint32_t>& waiters) {
  count.fetch_add(1, std::memory_order_seq_cst);
  if (waiters.load(std::memory_order_seq_cst) != 0) word_wake_all(count);
}
}  // namespace

void process_flags_notify() {
  bump(flags.flag_count, flags.flag_waiters);
  bump(flags.change_count, flags.change_waiters);
}

void process_keys_notify() { bump(flags.change_count, flags.change_waiters); }

void request_stop() {
  flags.stop_request.store(1, std::memory_order_relaxed);
  process_flags_notify();
}

void block_forever() {
  std::atomic<uint32_t> never{0};
  for (;;) word_wait(never, 0, std::chrono::nanoseconds(-1));
}

void set_park_handler(ParkHandler handler) { park_handler.store(handler); }

void park_program_thread() {
  if (ParkHandler handler = park_handler.load()) {
    handler();
  }
  // Release: the shutdown reads the file table this thread wrote.
  flags.finished_mask.fetch_or(1, std::memory_order_release);
  process_flags_notify();
  // Nothing more happens to this thread: whether the shutdown has begun or
  // not, it blocks until the process ends around it.
  block_forever();
}

}  // namespace facetor
