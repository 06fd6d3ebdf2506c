// The fast path of the number reader: the usual forms of number text, the
// ones writers of drawings use, scanned in one pass into the digits as a
// whole number and the power of ten they stand for. Both front ends take it
// first, each with its own exponent letters: the routine's reader
// (number_read.h, number_text.h) and the strict reader of drawing values
// (number_strict.h); each reads every other text with its own full scan.
//
// A text is scanned when it is, with nothing before or after:
//   an optional "-" or "+", digits, optionally "." and more digits (at least
//   one digit on either side), optionally an exponent letter (E or e; with
//   kExponentEorD also D or d) with an optional sign and 1 to 4 digits,
// with at most 19 significant digits (leading zeros not counted), so that
// they add up exactly in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/number_digits.h"

namespace facetor {

inline constexpr int kUsualDigitsMax = 19;     // below 10^19 < 2^64
inline constexpr int kUsualExponentDigits = 4;

// The exponent letters a front end reads.
enum class ExponentLetters { kE, kEorD };

// digits x 10^scale, digits with at most 19 significant digits (0 for a zero
// of either sign).
struct UsualNumber {
  uint64_t digits;
  int scale;
  int significant;  // the count of digits' digits (0 for a zero)
  bool negative;
};

namespace number_scan {

// Adds the digits at p to m, moving p past them: eight at a time while it
// can, then one by one. False past kUsualDigitsMax digits in all.
[[gnu::always_inline]] inline bool take_digits(const uint8_t*& p, const uint8_t* end, uint64_t& m,
                                               int& significant) {
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (!are_eight_digits(w)) break;
    if (significant > kUsualDigitsMax - 8) return false;
    m = m * 100000000 + eight_digits_value(w);
    significant += 8;
    p += 8;
  }
  unsigned d;
  for (; p < end && (d = static_cast<unsigned>(*p) - '0') <= 9u; ++p) {
    if (++significant > kUsualDigitsMax) return false;
    m = m * 10 + d;
  }
  return true;
}

// Moves p past the zeros there.
[[gnu::always_inline]] inline void skip_zeros(const uint8_t*& p, const uint8_t* end) {
  while (p < end && *p == '0') ++p;
}

}  // namespace number_scan

// Scans the bytes [p, end) as a usual number. False, leaving *out alone, for
// any other text.
template <ExponentLetters kLetters>
[[gnu::always_inline]] inline bool scan_usual_number(const uint8_t* p, const uint8_t* end, UsualNumber* out) {
  using number_scan::skip_zeros;
  using number_scan::take_digits;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  // 1. The digits before and after the point, leading zeros dropped.
  uint64_t m = 0;
  int significant = 0;
  const uint8_t* const integer_from = p;
  skip_zeros(p, end);
  if (!take_digits(p, end, m, significant)) return false;
  bool any_digit = p != integer_from;
  int scale = 0;
  if (p < end && *p == '.') {
    const uint8_t* const fraction_from = ++p;
    if (significant == 0) skip_zeros(p, end);
    if (!take_digits(p, end, m, significant)) return false;
    scale = -static_cast<int>(p - fraction_from);
    any_digit = any_digit || p != fraction_from;
  }
  if (!any_digit) return false;
  // 2. The exponent.
  if (p < end) {
    const uint8_t letter = *p | 0x20;  // either case
    if (letter != 'e' && (kLetters == ExponentLetters::kE || letter != 'd')) return false;
    ++p;
    bool negative_exponent = false;
    if (p < end && (*p == '-' || *p == '+')) negative_exponent = *p++ == '-';
    const uint8_t* const exponent_from = p;
    int exponent = 0;
    unsigned d;
    for (; p < end && (d = static_cast<unsigned>(*p) - '0') <= 9u; ++p) {
      if (p - exponent_from == kUsualExponentDigits) return false;
      exponent = exponent * 10 + static_cast<int>(d);
    }
    if (p != end || p == exponent_from) return false;
    scale += negative_exponent ? -exponent : exponent;
  }
  out->digits = m;
  out->scale = scale;
  out->significant = significant;
  out->negative = negative;
  return true;
}

}  // namespace facetor
