/*
 * Scans a pixel row from each end inward until it meets ink.
 */
#include "display/ink_rows.h"

namespace facetor {

namespace {
constexpr uint32_t kColour = 0x00FFFFFFu;
}

InkSpan row_ink_span(const uint32_t* row, int32_t width) {
  InkSpan span;
  int32_t x = 0;
  while (x < width && (row[x] & kColour) == 0) ++x;
  if (x == width) return span;
  span.first = x;
  // Needs no bounds check: the pixel found at x stops the scan.
  int32_t last = width - 1;
  while ((row[last] & kColour) == 0) --last;
  span.last = last;
  return span;
}

}  // namespace facetor
