/*
 * Keeps a mutex-guarded, doubly linked list of threads inside blocking calls, so that a stop can
 * signal each of them.
 */
#include "app/call_interrupts.h"

#include <csignal>
#include <mutex>

#include "platform/blocking_calls.h"

namespace facetor {

namespace {


// The scopes entered and not yet left, as a list through the scopes
// themselves (entering one allocates nothing).
std::mutex scopes_lock;
// New scopes go in at the front, so this one's previous_ is null.
CallInterruptScope* first_scope = nullptr;

}  // namespace

CallInterruptScope::CallInterruptScope() : thread_(pthread_self()) {
  std::lock_guard<std::mutex> lock(scopes_lock);
  next_ = first_scope;
  if (next_ != nullptr) next_->previous_ = this;
  first_scope = this;
}

// Threads leave in no fixed order, so a scope must unlink from the front, middle or end.
CallInterruptScope::~CallInterruptScope() {
  std::lock_guard<std::mutex> lock(scopes_lock);
  if (previous_ != nullptr) previous_->next_ = next_;
  else first_scope = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
}

void allow_call_interrupts() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, kCallInterruptSignal);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
}

void interrupt_blocked_calls() {
  // Set before the signals go out; otherwise a woken call could be made again and block.
  blocking_calls_give_up();
  std::lock_guard<std::mutex> lock(scopes_lock);
  for (CallInterruptScope* s = first_scope; s != nullptr; s = s->next_) pthread_kill(s->thread_, kCallInterruptSignal);
}

}  // namespace facetor
