/*
 * Serves bytes from memory in bounded pieces; at_ stays within the size, so a finished source
 * returns 0.
 */
#include "converter/drawing/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace facetor {

ptrdiff_t MemorySource::read(uint8_t* into, size_t n) {
  const size_t count = std::min({n, piece_, bytes_.size() - at_});
  std::memcpy(into, bytes_.data() + at_, count);
  at_ += count;
  return static_cast<ptrdiff_t>(count);
}

}  // namespace facetor
