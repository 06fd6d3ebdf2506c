#include "app/termination_signals.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/blocking_calls.h"
#include "runtime/errors.h"
#include "runtime/output_flush.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the signal handler, read by the exit path. Lock-free, so safe
// in a handler.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<uint8_t>::is_always_lock_free);

// Written by the program thread as it starts (release), read by the
// shutdown (acquire) on the main-loop thread.
std::atomic<bool> program_registered{false};
pthread_t program_thread{};

void on_stop_signal(int sig) {
  const int saved = errno;
  ProcessFlags& flags = process_flags();
  // Only the signal that asks for the stop counts: after the end key, a No
  // or an earlier signal the run already ends as those decided.
  if (flags.stop_request.exchange(1, std::memory_order_relaxed) == 0) {
    // The batch program turns it into its status; the window program ends
    // with 0, as after every orderly end.
    stop_signal.store(sig, std::memory_order_relaxed);
    process_flags_notify();  // the main loop's pause ends at once
  }
  errno = saved;
}

// Its only work is to be delivered: the call it interrupts returns EINTR.
void on_interrupt_signal(int) {}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void install_termination_signals() {
  for (int sig : kStopSignals) {
    struct sigaction inherited {};
    if (sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    install(sig, on_stop_signal, SA_RESTART);
  }
  ignore_write_failure_signals();
  install(kCallInterruptSignal, on_interrupt_signal, 0);
  set_critical_interrupter(interrupt_program_thread);
  // Blocked here, so in every thread started from now on; the program thread
  // unblocks it for itself.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, kCallInterruptSignal);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
}

void ignore_write_failure_signals() {
  install(SIGPIPE, SIG_IGN, 0);
  install(SIGXFSZ, SIG_IGN, 0);
}

int termination_signal() { return stop_signal.load(std::memory_order_relaxed); }

void program_thread_register() {
  output_flush_register_program_thread();
  program_thread = pthread_self();
  program_registered.store(true, std::memory_order_release);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, kCallInterruptSignal);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
}

void interrupt_program_thread() {
  blocking_calls_give_up();
  if (program_registered.load(std::memory_order_acquire)) pthread_kill(program_thread, kCallInterruptSignal);
}

void termination_signals_reset() {
  output_flush_reset();
  stop_signal.store(0);
  program_registered.store(false);
  blocking_calls_reset();
}

}  // namespace facetor
