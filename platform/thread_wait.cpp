#include "platform/thread_wait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace facetor {

void word_wait(const std::atomic<uint32_t>& word, uint32_t expected,
               std::chrono::nanoseconds timeout) {
  timespec limit{};
  timespec* limit_ptr = nullptr;
  if (timeout.count() >= 0) {
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
    limit.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    limit_ptr = &limit;
  }
  // The kernel compares the word with expected under its own lock, so a wake
  // between the caller's last look and this call is never lost. A relative
  // timeout: FUTEX_WAIT measures it on the monotonic clock.
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
          limit_ptr, nullptr, 0);
}

void word_wake_all(std::atomic<uint32_t>& word) {
  const int saved_errno = errno;  // a signal handler must leave errno as it found it
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
  errno = saved_errno;
}

}  // namespace facetor
