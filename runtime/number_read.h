// The routine's reading of the usual number forms: the exact decimal value
// of a text, rounded once to the 64-bit significand. parse_number
// (number_text.h) takes it first and scans every other text itself; the
// bulk conversion calls it directly on each trimmed value line, so that a
// text it takes costs no call.
//
// A text is taken when it is a usual number (number_scan.h) with the
// exponent letters E, e, D or d, and its decimal scale (the exponent less
// the digits after the point) is within +-27. Its value is then D x 10^scale
// for the digits D as a whole number: D is exact in the 64-bit significand
// and so is 10^|scale| (5^27 < 2^64), so one x87 multiply or divide rounds
// the exact value once, to nearest, as the library's decimal conversion of
// the same digits does. Every other text (more digits, larger scales, blanks
// inside, a radix prefix, text after the number) is declined and left to the
// full scan, which gives the same value for the texts taken here.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "runtime/number_powers.h"
#include "runtime/number_scan.h"

namespace facetor {

inline constexpr int kQuickDigitsMax = kUsualDigitsMax;
inline constexpr int kQuickScaleMax = kExtendedPowersOfTenMax;

// The value of digits x 10^scale (digits below 2^64, |scale| at most 27),
// rounded once. Needs the x87 unit at 64-bit precision and rounding to
// nearest.
[[gnu::always_inline]] inline long double extended_of(bool negative, uint64_t digits, int scale) {
  const long double m = static_cast<long double>(digits);
  const long double r = scale >= 0 ? m * kExtendedPowersOfTen[scale] : m / kExtendedPowersOfTen[-scale];
  return negative ? -r : r;
}

// Reads the n bytes at t as a number of the forms above. Needs the x87 unit
// at 64-bit precision and rounding to nearest (fpu_extended_and_to_nearest;
// the caller asks once for many numbers). A zero is always positive, as the
// full scan gives it. Returns false, leaving *out alone, for any other text.
[[gnu::always_inline]] inline bool read_number_quick(const uint8_t* t, size_t n, long double* out) {
  UsualNumber u;
  if (!scan_usual_number<ExponentLetters::kEorD>(t, n, &u)) return false;
  if (u.digits == 0) {
    *out = 0;
    return true;
  }
  if (u.scale < -kQuickScaleMax || u.scale > kQuickScaleMax) return false;
  *out = extended_of(u.negative, u.digits, u.scale);
  return true;
}

// Stores a number read by text_to_number into a single: round to nearest,
// ties to even; beyond the single range it becomes an infinity of its sign.
[[gnu::always_inline]] inline float number_to_single(long double x) {
  // Every number in the single range: one test (a NaN fails it too).
  if (std::fabs(x) <= static_cast<long double>(FLT_MAX)) return static_cast<float>(x);
  // Halfway between the largest single and 2^128: from here on (ties to
  // even) the rounded value is an infinity.
  constexpr long double kInfinityFrom = 0x1.ffffffp127L;
  if (std::isnan(x)) return static_cast<float>(x);
  if (x >= kInfinityFrom) return HUGE_VALF;
  if (x <= -kInfinityFrom) return -HUGE_VALF;
  return x > 0 ? FLT_MAX : -FLT_MAX;
}

}  // namespace facetor
