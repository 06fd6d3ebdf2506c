// The two ends of a group-reader conversion over the file layer
// (platform/fs.h): the DXF file as a byte source that stops when the process
// is asked to, and an OBJ (or material library) file as a byte sink that
// keeps its file at whole lines.
//
// Every call that may block is made inside a CallInterruptScope, so that a
// stop wakes it (app/call_interrupts.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "converter/drawing/byte_stream.h"

namespace facetor {

// Reads an open descriptor. The stop request is looked at before every read
// (each refill of the reader's buffer), so even a line that never ends, or
// /dev/zero, ends at the next read after a stop signal.
class DrawingSource : public ByteSource {
 public:
  // bytes_read: counted up as bytes arrive (the progress line), or nullptr.
  DrawingSource(int fd, std::atomic<int64_t>* bytes_read) : fd_(fd), bytes_read_(bytes_read) {}
  ptrdiff_t read(uint8_t* into, size_t n) override;
  // The reader asks between reads too (placing a large array reads nothing).
  bool stop_requested() override;
  bool more_ready() override;
  std::string problem() const override;

 private:
  int fd_;
  std::atomic<int64_t>* bytes_read_;
  int error_ = 0;
};

// Where a sink's bytes go.
enum class SinkTarget {
  kPath,        // the file at a path, created or emptied at the first byte
  kDescriptor,  // a descriptor already open (standard output)
  kTemporary,   // a file of a new name in a folder, made at the first byte (commit gives it its name)
};

// Writes bytes to a file opened at the first of them, so that a conversion
// that fails before its first byte leaves the file as it was.
//
// A file that can be cut (a regular one) is cut back to its last line end
// when a write fails (a full disk, a file-size limit: the OBJ then holds
// every whole line written and nothing of the torn one). Into a pipe, where
// nothing written can be taken back, the bytes go in pieces that end at a
// line end and that the system writes whole (at most PIPE_BUF bytes), so that
// a reader sees whole lines even when a stop ends the run in the middle.
//
// write and finish are called by one thread at a time (the OBJ writer's
// thread or the reader's), never at once.
class DrawingSink : public ByteSink {
 public:
  // path: the file (kPath), the folder (kTemporary); unused for kDescriptor.
  DrawingSink(SinkTarget target, std::string path, int fd = -1);
  ~DrawingSink() override;
  DrawingSink(const DrawingSink&) = delete;
  DrawingSink& operator=(const DrawingSink&) = delete;

  bool write(const uint8_t* bytes, size_t n) override;
  bool finish() override;
  std::string problem() const override;

  // Counts the lines that start with "f " from now on (the progress line).
  void count_faces(std::atomic<int64_t>* faces) { faces_ = faces; }

  // Whether finish succeeded (the file is whole and closed).
  bool finished() const { return finished_; }
  // Whether a write, the open or the close failed.
  bool failed() const { return failed_; }
  // Cuts a file that ends inside a line back to its last line end (after a
  // conversion that did not end, whatever ended it). Nothing for a pipe.
  void cut_to_whole_lines();
  // kTemporary: gives the finished file the name `path`; false with the
  // system's words in problem() when that failed.
  bool commit(const std::string& path);
  // kTemporary: removes the file (closing it first when still open).
  void discard();
  // The name the file has now (kTemporary: its temporary name).
  const std::string& file_path() const { return path_; }

 private:
  bool open();
  bool put(const uint8_t* bytes, size_t n);  // straight to the file
  bool put_in_pieces(const uint8_t* bytes, size_t n);
  bool send_piece(bool all);
  bool fail(int err);
  void note_lines(const uint8_t* bytes, size_t n);
  void count_face_lines(const uint8_t* bytes, size_t n);
  void close_file();

  SinkTarget target_;
  std::string path_;
  std::string folder_;
  int fd_ = -1;
  int given_fd_ = -1;      // kDescriptor
  bool made_ = false;      // kTemporary: the file exists under path_
  bool regular_ = false;
  bool pipe_ = false;
  bool finished_ = false;
  bool failed_ = false;
  int error_ = 0;
  int64_t start_ = 0;      // the file's offset at the first byte
  int64_t written_ = 0;    // bytes written since
  int64_t line_end_ = 0;   // written_ at the end of the last whole line
  bool line_start_ = true; // the next byte starts a line (for the face count)
  bool after_f_ = false;   // the last byte written was an "f" at a line start
  std::atomic<int64_t>* faces_ = nullptr;
  // The piece being gathered for a pipe.
  std::unique_ptr<uint8_t[]> piece_;
  size_t piece_used_ = 0;
};

}  // namespace facetor
