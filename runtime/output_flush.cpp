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

// Where the program thread is: in the runtime (kBusy), waiting aside
// (kAside), or aside with its buffers taken by an ending thread (kTaken).
// Written by the program thread (busy <-> aside: release going aside, so the
// buffers it filled are seen by a taker; acquire coming back) and by the one
// ending thread that takes the buffers (aside -> taken, acquire).
constexpr uint32_t kBusy = 0;
constexpr uint32_t kAside = 1;
constexpr uint32_t kTaken = 2;
std::atomic<uint32_t> program_place{kBusy};
// The thread that took the buffers; written once by it before anything else
// reads it there.
std::atomic<std::thread::id> taker{};

bool parked() { return (process_flags().finished_mask.load(std::memory_order_acquire) & 1) != 0; }

// Takes the buffers from a program thread that waits aside; true when this
// thread now owns them.
bool take_from_aside() {
  uint32_t expected = kAside;
  if (!program_place.compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) return false;
  taker.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return true;
}

}  // namespace

void output_flush_register_program_thread() {
  program_thread.store(std::this_thread::get_id(), std::memory_order_release);
}

void output_flush_reset() {
  program_thread.store(std::thread::id(), std::memory_order_release);
  request.store(0);
  done.store(0);
  program_place.store(kBusy);
  taker.store(std::thread::id());
}

bool output_flush_here() {
  const std::thread::id owner = program_thread.load(std::memory_order_acquire);
  const std::thread::id me = std::this_thread::get_id();
  return owner == std::thread::id() || owner == me || parked() ||
         (program_place.load(std::memory_order_acquire) == kTaken && taker.load(std::memory_order_relaxed) == me);
}

void output_flush_before_ending(void (*interrupt)()) {
  if (!output_flush_here() && !take_from_aside()) {
    request.store(1, std::memory_order_relaxed);
    error_state().event_flag.store(1, std::memory_order_relaxed);
    process_flags_notify();
    const auto deadline = std::chrono::steady_clock::now() + kHandOverLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (interrupt != nullptr) interrupt();
      if (process_flags_wait(
              [] {
                return done.load(std::memory_order_acquire) != 0 || parked() ||
                       program_place.load(std::memory_order_relaxed) == kAside;
              },
              std::chrono::milliseconds(16))) {
        // Gone aside since: its buffers are taken here. Otherwise it wrote
        // them out itself, or parked.
        if (done.load(std::memory_order_acquire) == 0 && !parked() && !take_from_aside()) continue;
        break;
      }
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

void output_flush_step_aside() {
  program_place.store(kAside, std::memory_order_release);
  // An ending thread waiting for this thread's answer takes the buffers now.
  if (request.load(std::memory_order_relaxed) != 0) process_flags_notify();
}

void output_flush_step_back() {
  uint32_t expected = kAside;
  if (program_place.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) return;
  // The buffers were taken: the process ends around this thread.
  park_program_thread();
}

}  // namespace facetor
