// The low-memory image: one zero-filled block that holds the keyboard area
// (shift-state bytes, the KeyBuffer ring and its indices) and the 64 KiB text
// memory in which the eight screen pages of the text mode keep their cells.
#pragma once

#include <cstddef>
#include <cstdint>

namespace facetor {

constexpr size_t kLowMemorySize = 1114099;
constexpr size_t kTextMemoryOffset = 753664;  // 0xB8000
constexpr size_t kTextMemorySize = 65536;

// The image. Allocated on first use and never moved or given back, so the
// pointer stays valid for the whole process (other threads may hold it).
uint8_t* low_memory();
// Zero-fills the whole image (start-up, and console_reset for tests).
void low_memory_zero_fill();
// The text memory inside the image: screen page n of the text mode starts at
// text_memory() + n * 4096.
inline uint8_t* text_memory() { return low_memory() + kTextMemoryOffset; }

}  // namespace facetor
