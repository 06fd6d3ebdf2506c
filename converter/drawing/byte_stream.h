// The two ends of a conversion that reads and writes whole files without the
// channel layer: a source of bytes and a sink for them. The batch program
// puts descriptors behind them; tests put strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace facetor {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes into `into`: how many were read, 0 at the end,
  // kFailed when the read failed (problem() then says why), kStopped when
  // the process was asked to stop (a source looks at the stop request at
  // every read, so that even a line that never ends is cut short).
  static constexpr ptrdiff_t kFailed = -1;
  static constexpr ptrdiff_t kStopped = -2;
  virtual ptrdiff_t read(uint8_t* into, size_t n) = 0;
  virtual std::string problem() const { return "read error"; }
  // Whether the process was asked to stop, for work between reads that
  // can take long (writing a large array of a block placed by one INSERT);
  // a source whose read() can report kStopped answers it the same way.
  virtual bool stop_requested() { return false; }
  // After a read that gave fewer bytes than asked: whether more can be had
  // at once. A pipe whose writer pauses (or keeps it open after the last
  // group) says no after a moment, so that a reader reading ahead takes what
  // came instead of waiting for the rest.
  virtual bool more_ready() { return true; }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all n bytes; false when that failed (problem() then says why).
  virtual bool write(const uint8_t* bytes, size_t n) = 0;
  // Called once after the last write: false when the bytes could not be
  // made to reach the file.
  virtual bool finish() { return true; }
  virtual std::string problem() const { return "write error"; }
};

// A source over bytes in memory, read in pieces of at most `piece` bytes (so
// that tests can cut lines at every place).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, size_t piece = SIZE_MAX)
      : bytes_(std::move(bytes)), piece_(piece == 0 ? 1 : piece) {}
  ptrdiff_t read(uint8_t* into, size_t n) override;

 private:
  std::string bytes_;
  size_t piece_;
  size_t at_ = 0;
};

// A sink that keeps what it is given.
class MemorySink : public ByteSink {
 public:
  bool write(const uint8_t* bytes, size_t n) override {
    bytes_.append(reinterpret_cast<const char*>(bytes), n);
    return true;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace facetor
