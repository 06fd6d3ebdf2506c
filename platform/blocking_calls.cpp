/*
 * One process-wide atomic flag switches the retrying of interrupted calls off, and a reset
 * switches it on again.
 */
#include "platform/blocking_calls.h"

#include <atomic>
#include <cerrno>

namespace facetor {

namespace {
std::atomic<bool> give_up{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void blocking_calls_give_up() { give_up.store(true); }
bool blocking_calls_given_up() { return give_up.load(); }
void blocking_calls_reset() { give_up.store(false); }

// Any error but EINTR gives false, whatever the flag holds.
bool blocking_call_retry(int err) { return err == EINTR && !give_up.load(); }

}  // namespace facetor
