// The batch program's progress line on a terminal: the bytes of the DXF file
// read so far (the routine's count of its channel), the percentage when the
// size is known, and the faces written, at most ten updates a second,
// erased before any other line is written to standard error and at the end.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace facetor {

class BatchProgress {
 public:
  // Starts the updating thread (it runs until stop or the process ends).
  // size: the DXF file's length, or -1 when it has none (a pipe).
  void start(int64_t size);
  // Removes the line from the terminal; the next update draws it again.
  void erase();
  // Erases the line for good.
  void stop();

  // The line shown for so many bytes read of size (-1: unknown) and faces.
  static std::string line(int64_t read, int64_t size, int32_t faces);

 private:
  void run(int64_t size);
  void erase_locked();

  std::mutex mutex_;  // one writer of the terminal line at a time
  bool shown_ = false;
  bool stopped_ = false;
};

}  // namespace facetor
