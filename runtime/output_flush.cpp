#include "runtime/output_flush.h"

#include <atomic>
#include <thread>

#include "runtime/errors.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

// Written by the program thread as it starts (release); read by any thread
// (acquire).
std::atomic<std::thread::id> program_thread{};
// Written by an ending thread (request) and by the program thread (done,
// release after the write-out); read by the other side.
std::atomic<int32_t> request{0};
std::atomic<int32_t> done{0};

bool parked() { return (process_flags().finished_mask.load(std::memory_order_acquire) & 1) != 0; }

}  // namespace

void output_flush_register_program_thread() {
  program_thread.store(std::this_thread::get_id(), std::memory_order_release);
}

void output_flush_reset() {
  program_thread.store(std::thread::id(), std::memory_order_release);
  request.store(0);
  done.store(0);
}

bool output_flush_here() {
  const std::thread::id owner = program_thread.load(std::memory_order_acquire);
  return owner == std::thread::id() || owner == std::this_thread::get_id() || parked();
}

void output_flush_before_ending(void (*interrupt)()) {
  if (!output_flush_here()) {
    request.store(1, std::memory_order_relaxed);
    error_state().event_flag.store(1, std::memory_order_relaxed);
    process_flags_notify();
    const auto deadline = std::chrono::steady_clock::now() + kHandOverLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (interrupt != nullptr) interrupt();
      if (process_flags_wait([] { return done.load(std::memory_order_acquire) != 0 || parked(); },
                             std::chrono::milliseconds(16)))
        break;
    }
  }
  // Here, or after the program thread parked without serving the request;
  // otherwise it has written them out itself (or never answered in time).
  run_output_flush_hook();
}

void output_flush_serve() {
  if (request.load(std::memory_order_relaxed) == 0) return;
  run_output_flush_hook();
  done.store(1, std::memory_order_release);
  process_flags_notify();
  park_program_thread();
}

}  // namespace facetor
