// Which pixel rows of a frame hold anything but black, and the runs they
// form. A window cleared to black needs only those rows drawn over it: the
// rest of the frame is the clear's own colour. Pure functions, shared by the
// drawing and the tests.
#pragma once

#include <cstdint>

namespace facetor {

// Whether any of the width pixels (0xAARRGGBB) of row has red, green or
// blue; alpha does not count.
bool row_has_ink(const uint32_t* row, int32_t width);

// Calls run(first, last) for every run of rows whose flag is set, top first.
template <class Run>
void for_each_ink_run(const uint8_t* ink, int32_t rows, Run run) {
  int32_t y = 0;
  while (y < rows) {
    if (!ink[y]) {
      ++y;
      continue;
    }
    const int32_t first = y;
    while (y < rows && ink[y]) ++y;
    run(first, y - 1);
  }
}

}  // namespace facetor
