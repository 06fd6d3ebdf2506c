/*
 * Redraws one terminal line from a detached thread, about every 100 ms, until stopped. The thread
 * asks the reading callback for the text outside the mutex, then draws under it; erasing and
 * foreign output take the same mutex, so they cannot interleave with a redraw.
 */
#include "app/batch_progress.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/thread_wait.h"

namespace facetor {

namespace {
constexpr auto kUpdatePause = std::chrono::milliseconds(100);
}  // namespace

std::string BatchProgress::line(int64_t read, int64_t size, int64_t faces) {
  char text[160];
  if (size >= 0) {
    // A count past the known size is cut to it, so the share stays within 100%: 512 of 2048 gives
    // 25. An empty file shows 100 and avoids dividing by zero.
    if (read > size) read = size;
    const int percent = size > 0 ? static_cast<int>(read * 100 / size) : 100;
    std::snprintf(text, sizeof text, "%lld of %lld bytes read (%d%%), %lld faces", static_cast<long long>(read),
                  static_cast<long long>(size), percent, static_cast<long long>(faces));
  } else {
    std::snprintf(text, sizeof text, "%lld bytes read, %lld faces", static_cast<long long>(read),
                  static_cast<long long>(faces));
  }
  return text;
}

void BatchProgress::start(Reading reading) {
  reading_ = std::move(reading);
  started_ = true;
  // The detached thread keeps using this object, which must therefore outlive it.
  std::thread([this] { run(); }).detach();
}

void BatchProgress::run() {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    // The pause between two updates; stop ends it at once.
    const Clock::time_point due = Clock::now() + kUpdatePause;
    for (;;) {
      if (stopped_.load(std::memory_order_relaxed) != 0) return;
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now());
      if (left.count() <= 0) break;
      // A wait may end early, so the loop works out the remaining time again.
      word_wait(stopped_, 0, left);
    }
    const std::string text = reading_();
    std::lock_guard<std::mutex> lock(mutex_);
    // A stop may have come while the text was made; testing again under the mutex keeps a line
    // from appearing after the final erase.
    if (stopped_.load(std::memory_order_relaxed) != 0) return;
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
}

void BatchProgress::erase_locked() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void BatchProgress::erase() {
  std::lock_guard<std::mutex> lock(mutex_);
  erase_locked();
}

void BatchProgress::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_.store(1, std::memory_order_relaxed);
  if (started_) word_wake_all(stopped_);
  erase_locked();
}

void BatchProgress::without_line(const std::function<void()>& write) {
  std::lock_guard<std::mutex> lock(mutex_);
  erase_locked();
  write();
}

}  // namespace facetor
