// Blocking system calls that give up once the process is stopping. The file
// layer retries a call that a signal interrupted (EINTR); after
// blocking_calls_give_up it returns the failure instead, so that a program
// thread blocked on a silent pipe, a full pipe or a FIFO waiting for its peer
// comes back to its next checkpoint and parks.
//
// The flag is written by the shutdown (main-loop thread) before it
// interrupts the program thread, and by tests; it is read by the retry
// loops on the program thread after an interrupted call. Sequentially
// consistent, and lock-free, so safe to set in a signal handler.
#pragma once

#include <csignal>

namespace facetor {

// The signal that wakes a thread blocked in such a call: its handler does
// nothing and is installed without SA_RESTART. Nothing else sends it, so a
// thread may let it in while it blocks every other signal.
constexpr int kCallInterruptSignal = SIGURG;

void blocking_calls_give_up();
bool blocking_calls_given_up();
// Back to retrying (tests; a fresh runtime).
void blocking_calls_reset();

// True when an interrupted call (errno EINTR) is to be made again.
bool blocking_call_retry(int err);

}  // namespace facetor
