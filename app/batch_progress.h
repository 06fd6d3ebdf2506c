// The batch program's progress line on a terminal: the bytes of the DXF file
// read so far, the percentage and the faces written, at most ten updates a
// second, erased before any other line is written to standard error and at
// the end.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace facetor {

class BatchProgress {
 public:
  // Starts the updating thread (it runs until stop or the process ends).
  void start(const std::string& dxf_name);
  // Removes the line from the terminal; the next update draws it again.
  void erase();
  // Erases the line for good.
  void stop();

 private:
  void run(long long size);
  void erase_locked();

  std::mutex mutex_;  // one writer of the terminal line at a time
  bool shown_ = false;
  bool stopped_ = false;
  long long baseline_ = 0;  // bytes the process had read before the run
};

// Total bytes this process has read through read calls (/proc/self/io), -1
// when that is unknown.
long long bytes_read_by_process();

}  // namespace facetor
