#include "runtime/process_flags.h"

#include <chrono>
#include <thread>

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
}

void set_park_handler(ParkHandler handler) { park_handler.store(handler); }

void park_program_thread() {
  if (ParkHandler handler = park_handler.load()) {
    handler();
  }
  // Release: the shutdown reads the file table this thread wrote.
  flags.finished_mask.fetch_or(1, std::memory_order_release);
  while (!flags.shutdown_flag.load(std::memory_order_relaxed))
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  // The process ends around the sleeping thread.
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(16));
}

}  // namespace facetor
