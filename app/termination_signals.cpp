#include "app/termination_signals.h"

#include <atomic>
#include <csignal>

#include "runtime/process_flags.h"

namespace facetor {

namespace {

// Written by the signal handler, read by the exit path. Lock-free, so safe
// in a handler.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);

void on_termination_signal(int sig) {
  int none = 0;
  stop_signal.compare_exchange_strong(none, sig);
  process_flags().stop_request.store(1, std::memory_order_relaxed);
  std::signal(sig, SIG_DFL);
}

}  // namespace

void install_termination_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, on_termination_signal);
}

int termination_signal() { return stop_signal.load(); }

}  // namespace facetor
