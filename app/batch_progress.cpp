#include "app/batch_progress.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "converter/conversion_routine.h"

namespace facetor {

std::string BatchProgress::line(int64_t read, int64_t size, int32_t faces) {
  char text[128];
  if (size >= 0) {
    if (read > size) read = size;
    const int percent = size > 0 ? static_cast<int>(read * 100 / size) : 100;
    std::snprintf(text, sizeof text, "%lld of %lld bytes read (%d%%), %d faces",
                  static_cast<long long>(read), static_cast<long long>(size), percent, faces);
  } else {
    std::snprintf(text, sizeof text, "%lld bytes read, %d faces", static_cast<long long>(read), faces);
  }
  return text;
}

void BatchProgress::start(int64_t size) {
  std::thread([this, size] { run(size); }).detach();
}

void BatchProgress::run(int64_t size) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ConversionProgress& p = conversion_progress();
    const std::string text = line(p.dxf_bytes.load(std::memory_order_relaxed), size,
                                  p.faces_written.load(std::memory_order_relaxed));
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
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
  stopped_ = true;
  erase_locked();
}

}  // namespace facetor
