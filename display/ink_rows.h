// Where a frame holds anything but black: per pixel row, the columns from
// its first to its last pixel with red, green or blue, and the rectangles
// that runs of such rows make. A window cleared to black needs only those
// rectangles drawn over it: the rest of the frame is the clear's own colour.
// Pure functions, shared by the drawing and the tests.
#pragma once

#include <cstdint>

namespace facetor {

// The columns of a row from its first to its last pixel with ink; none when
// last < first.
struct InkSpan {
  int32_t first = 0;
  int32_t last = -1;
  bool empty() const { return last < first; }
};

// The ink of the width pixels (0xAARRGGBB) of row: red, green or blue count,
// alpha does not.
InkSpan row_ink_span(const uint32_t* row, int32_t width);

// Calls rect(x1, y1, x2, y2) for every run of rows with ink, top first: the
// run's rows and the columns from the leftmost to the rightmost ink in it.
template <class Rect>
void for_each_ink_rect(const InkSpan* rows, int32_t count, Rect rect) {
  int32_t y = 0;
  while (y < count) {
    if (rows[y].empty()) {
      ++y;
      continue;
    }
    const int32_t first_row = y;
    int32_t left = rows[y].first;
    int32_t right = rows[y].last;
    for (; y < count && !rows[y].empty(); ++y) {
      if (rows[y].first < left) left = rows[y].first;
      if (rows[y].last > right) right = rows[y].last;
    }
    rect(left, first_row, right, y - 1);
  }
}

}  // namespace facetor
