// The number reader of the reference converter: the single that the
// conversion routine stores for a number text (the text read to the nearest
// value of the 64-bit significand, then rounded to single). The usual forms
// take the runtime reader's fast path inline (read_number_quick); every
// other text (more digits, larger exponents, blanks inside, "," "&H" "&O",
// stray bytes) goes to the runtime's general reader, the one the routine
// uses. Needs the x87 unit at 64-bit precision and round to nearest
// (set_extended_precision).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/number_read.h"
#include "runtime/number_text.h"

namespace facetor::reference {

// The n bytes at t, without blanks at either end.
inline float read_single(const uint8_t* t, size_t n) {
  long double x;
  if (!read_number_quick(t, n, &x)) x = parse_number(t, n, nullptr);
  return number_to_single(x);
}

}  // namespace facetor::reference
