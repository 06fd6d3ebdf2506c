/*
 * Enlarges the record and text buffers, and passes finished text to the sink in chunks. In
 * ObjChunks, room() and append() fill one buffer whose front write_chunk() sends out. flush()
 * belongs at the end, since it sends a short remainder. The first failure is kept with the sink's
 * problem and stops all later writes.
 */
#include "converter/drawing/obj_format.h"

#include <algorithm>

namespace facetor {

void RecordBuffer::grow(size_t n) {
  // Doubling keeps repeated copying cheap, and the sum covers a large request: capacity 4096, size
  // 4000 and n 10000 give 14000.
  const size_t capacity = std::max({capacity_ * 2, size_ + n, size_t{4096}});
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
  if (size_ != 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

void ObjTextBuffer::grow(size_t n) {
  const size_t capacity = std::max({capacity_ * 2, used_ + n, size_t{4096}});
  std::unique_ptr<char[]> bytes(new char[capacity]);
  if (used_ != 0) std::memcpy(bytes.get(), bytes_.get(), used_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

// A line may start just below kChunk, so the slack takes its overrun until the next call.
ObjChunks::ObjChunks(ByteSink& sink) : sink_(sink), buffer_(new char[kChunk + kSlack]) {}

bool ObjChunks::write(const char* bytes, size_t n) {
  if (failed_) return false;
  // Set before the call, so that a failed write counts too.
  touched_ = true;
  if (!sink_.write(reinterpret_cast<const uint8_t*>(bytes), n)) {
    failed_ = true;
    problem_ = sink_.problem();
    return false;
  }
  return true;
}

// The first kChunk bytes held go out; the rest moves to the front.
bool ObjChunks::write_chunk() {
  if (!write(buffer_.get(), kChunk)) return false;
  used_ -= kChunk;
  std::memmove(buffer_.get(), buffer_.get() + kChunk, used_);
  return true;
}

bool ObjChunks::append(const char* text, size_t n) {
  while (n != 0) {
    if (failed_) return false;
    // room() may have left more than kChunk bytes held; sending them first keeps kChunk - used_
    // from wrapping below.
    if (used_ >= kChunk && !write_chunk()) return false;
    // Whole chunks of the text go out from where they are.
    if (used_ == 0 && n >= kChunk) {
      if (!write(text, kChunk)) return false;
      text += kChunk;
      n -= kChunk;
      continue;
    }
    // With 262000 bytes held and 500 to add, 144 fill the chunk and 356 wait for the next turn.
    const size_t part = std::min(n, kChunk - used_);
    std::memcpy(buffer_.get() + used_, text, part);
    used_ += part;
    text += part;
    n -= part;
  }
  return !failed_;
}

bool ObjChunks::flush() {
  if (failed_) return false;
  while (used_ >= kChunk) {
    if (!write_chunk()) return false;
  }
  if (used_ != 0 && !write(buffer_.get(), used_)) return false;
  used_ = 0;
  return true;
}

}  // namespace facetor
