// The quick reading of the usual number forms: the exact decimal value of a
// text, rounded once to the 64-bit significand, for the forms that writers of
// drawings use. parse_number (number_text.h) takes it first and scans every
// other text itself; the bulk conversion calls it directly on each trimmed
// value line, so that a text it takes costs no call.
//
// A text is taken when it is, with nothing before or after:
//   an optional "-" or "+", digits, optionally "." and more digits (at least
//   one digit on either side), optionally an exponent letter E, e, D or d
//   with an optional sign and 1 to 4 digits,
// with at most 19 significant digits (leading zeros not counted) and a
// decimal scale (the exponent less the digits after the point) within
// +-27. Its value is then D x 10^scale for the digits D as a whole number:
// D is exact in the 64-bit significand and so is 10^|scale| (5^27 < 2^64),
// so one x87 multiply or divide rounds the exact value once, to nearest, as
// the library's decimal conversion of the same digits does. Every other text
// (more digits, larger scales, blanks inside, a radix prefix, text after the
// number) is declined and left to the full scan, which gives the same value
// for the texts taken here.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace facetor {

inline constexpr int kQuickDigitsMax = 19;  // below 10^19 < 2^64
inline constexpr int kQuickScaleMax = 27;   // 10^27 is exact in the 64-bit significand

inline constexpr long double kQuickPow10[kQuickScaleMax + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// Reads the n bytes at t as a number of the forms above. Needs the x87 unit
// at 64-bit precision and rounding to nearest (fpu_extended_and_to_nearest;
// the caller asks once for many numbers). A zero is always positive, as the
// full scan gives it. Returns false, leaving *out alone, for any other text.
[[gnu::always_inline]] inline bool read_number_quick(const uint8_t* t, size_t n, long double* out) {
  size_t i = 0;
  bool negative = false;
  if (n != 0 && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    i = 1;
  }
  // 1. The digits before and after the point, leading zeros dropped; the
  //    scale starts as minus the count of significant digits after it.
  uint64_t digits = 0;
  int significant = 0;
  int scale = 0;
  unsigned d;
  const size_t integer_from = i;
  while (i < n && (d = static_cast<unsigned>(t[i]) - '0') <= 9) {
    if (significant != 0 || d != 0) {
      digits = digits * 10 + d;
      ++significant;
    }
    ++i;
  }
  size_t seen = i - integer_from;
  if (i < n && t[i] == '.') {
    const size_t fraction_from = ++i;
    while (i < n && (d = static_cast<unsigned>(t[i]) - '0') <= 9) {
      if (significant != 0 || d != 0) {
        digits = digits * 10 + d;
        ++significant;
      }
      --scale;
      ++i;
    }
    seen += i - fraction_from;
  }
  if (seen == 0 || significant > kQuickDigitsMax) return false;
  // 2. The exponent.
  if (i < n) {
    const uint8_t letter = t[i] | 0x20;  // E and D in either case
    if (letter != 'e' && letter != 'd') return false;
    ++i;
    bool negative_exponent = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) negative_exponent = t[i++] == '-';
    const size_t exponent_from = i;
    int exponent = 0;
    while (i < n && (d = static_cast<unsigned>(t[i]) - '0') <= 9) {
      if (i - exponent_from == 4) return false;
      exponent = exponent * 10 + static_cast<int>(d);
      ++i;
    }
    if (i != n || i == exponent_from) return false;
    scale += negative_exponent ? -exponent : exponent;
  }
  // 3. The value, rounded once.
  if (digits == 0) {
    *out = 0;
    return true;
  }
  if (scale < -kQuickScaleMax || scale > kQuickScaleMax) return false;
  const long double m = static_cast<long double>(digits);
  const long double r = scale >= 0 ? m * kQuickPow10[scale] : m / kQuickPow10[-scale];
  *out = negative ? -r : r;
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
