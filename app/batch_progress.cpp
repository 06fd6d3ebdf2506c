#include "app/batch_progress.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "converter/conversion_routine.h"

namespace facetor {

long long bytes_read_by_process() {
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (f == nullptr) return -1;
  long long bytes = -1;
  char key[64];
  long long value = 0;
  while (std::fscanf(f, "%63s %lld", key, &value) == 2) {
    if (std::string(key) == "rchar:") {
      bytes = value;
      break;
    }
  }
  std::fclose(f);
  return bytes;
}

void BatchProgress::start(const std::string& dxf_name) {
  struct stat st {};
  if (stat(dxf_name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  baseline_ = bytes_read_by_process();
  if (baseline_ < 0) return;
  // The DXF file is nearly all the process reads (the file layer reads it
  // with positioned reads, so no descriptor offset follows it).
  std::thread([this, size = static_cast<long long>(st.st_size)] { run(size); }).detach();
}

void BatchProgress::run(long long size) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long long read = bytes_read_by_process() - baseline_;
    if (read < 0) read = 0;
    if (read > size) read = size;
    int percent = size > 0 ? static_cast<int>(read * 100 / size) : 100;
    int faces = conversion_progress().faces_written.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    std::fprintf(stderr, "\r\033[K%lld of %lld bytes read (%d%%), %d faces", read, size, percent, faces);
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
