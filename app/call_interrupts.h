// The calls of the group reader's runs that may block for good: a read of a
// pipe or FIFO whose writer is silent, a write to one whose reader does not
// read, the open of a FIFO waiting for its other end. Each is made inside a
// CallInterruptScope, which lists the calling thread for as long as the call
// lasts; once a stop is asked, interrupt_blocked_calls wakes every listed
// thread with the runtime's interrupt signal (install_termination_signals
// sets it up), and the file layer, told to give up, returns the interrupted
// call as failed instead of making it again.
//
// A wake that comes just before a thread enters its call is lost, so the
// stop's watcher calls interrupt_blocked_calls again every round until the
// run has ended. The list is guarded by a mutex: a thread is woken only
// while it is inside its scope, so never after it has ended.
#pragma once

#include <pthread.h>

namespace facetor {

class CallInterruptScope {
 public:
  CallInterruptScope();
  ~CallInterruptScope();
  CallInterruptScope(const CallInterruptScope&) = delete;
  CallInterruptScope& operator=(const CallInterruptScope&) = delete;

 private:
  friend void interrupt_blocked_calls();
  pthread_t thread_;
  CallInterruptScope* previous_ = nullptr;
  CallInterruptScope* next_ = nullptr;
};

// Lets the interrupt signal reach the calling thread and the threads it
// starts from now on (the runtime's start-up blocks it in every thread).
void allow_call_interrupts();

// Tells the file layer to give up interrupted calls and wakes every thread
// inside a scope. Any thread; safe to call again and again.
void interrupt_blocked_calls();

}  // namespace facetor
