#include "console/low_memory.h"
#include "runtime/never_destroyed.h"

#include <cstring>
#include <memory>

namespace facetor {

namespace {

// The image is made once and kept for the life of the process: other
// threads hold pointers into it (the display into the text memory, the
// window thread into the keyboard area). Never destroyed, not even at the
// process exit, while other threads may still be running.
struct LowMemory {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[kLowMemorySize]()};
};

LowMemory& image() {
  static NeverDestroyed<LowMemory> memory;
  return *memory;
}

}  // namespace

uint8_t* low_memory() { return image().bytes.get(); }

void low_memory_zero_fill() { std::memset(low_memory(), 0, kLowMemorySize); }

}  // namespace facetor
