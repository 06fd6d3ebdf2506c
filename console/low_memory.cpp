#include "console/low_memory.h"
#include "runtime/never_destroyed.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace facetor {

namespace {

// The image is made once and kept for the life of the process: other
// threads hold pointers into it (the display into the text memory, the
// window thread into the keyboard area). Never destroyed, not even at the
// process exit, while other threads may still be running.
// Made with calloc: a block this size is mapped fresh, zero, its pages
// taken only when first used, so a zero fill right after it is made has
// nothing to do (and would take every page).
struct LowMemory {
  uint8_t* bytes = static_cast<uint8_t*>(std::calloc(kLowMemorySize, 1));
  // True until the pointer is first handed out: nothing has written a byte.
  std::atomic<bool> fresh{true};
  LowMemory() {
    if (bytes == nullptr) throw std::bad_alloc();
  }
};

LowMemory& image() {
  static NeverDestroyed<LowMemory> memory;
  return *memory;
}

}  // namespace

uint8_t* low_memory() {
  LowMemory& m = image();
  if (m.fresh.load(std::memory_order_relaxed)) m.fresh.store(false, std::memory_order_relaxed);
  return m.bytes;
}

void low_memory_zero_fill() {
  LowMemory& m = image();
  if (m.fresh.exchange(false, std::memory_order_relaxed)) return;
  std::memset(m.bytes, 0, kLowMemorySize);
}

}  // namespace facetor
