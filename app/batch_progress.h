// The batch program's progress line on a terminal: the bytes of the DXF file
// read so far, the share of its size when it has one, and the faces
// written, at most ten updates a second, erased before any other line is
// written to standard error and at the end. Each run says where its counts
// come from (the routine's count of its channel, the group reader's source
// and sink).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace facetor {

class BatchProgress {
 public:
  // The text of the line now; called by the updating thread.
  using Reading = std::function<std::string()>;

  // Starts the updating thread (it runs until stop or the process ends).
  // May throw std::system_error when no thread can be made.
  void start(Reading reading);
  // Removes the line from the terminal; the next update draws it again.
  void erase();
  // Erases the line for good.
  void stop();
  // Runs write (which prints lines of its own to standard error) with the
  // line erased, so that no update comes between.
  void without_line(const std::function<void()>& write);

  // The line shown for so many bytes read of size (-1: unknown) and faces.
  static std::string line(int64_t read, int64_t size, int64_t faces);

 private:
  void run();
  void erase_locked();

  Reading reading_;
  std::mutex mutex_;  // one writer of the terminal line at a time
  bool shown_ = false;
  bool started_ = false;  // start was called (set before the updating thread starts)
  // 1 once stopped. Written by stop under the mutex (with a wake, which cuts
  // the updating thread's pause short); read by that thread. Relaxed: the
  // mutex orders the line's writes.
  std::atomic<uint32_t> stopped_{0};
};

}  // namespace facetor
