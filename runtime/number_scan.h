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
//   kEorD also D or d) with an optional sign and 1 to 4 digits,
// with at most 19 significant digits (leading zeros not counted), so that
// they add up exactly in 64 bits. The loops are the plain byte loops the
// short texts of a drawing want; only a long run of fraction digits (the
// shortest text of a double) is taken eight at a time.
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

// Scans the n bytes at t as a usual number. False, leaving *out alone, for
// any other text.
template <ExponentLetters kLetters>
[[gnu::always_inline]] inline bool scan_usual_number(const uint8_t* t, size_t n, UsualNumber* out) {
  size_t i = 0;
  bool negative = false;
  if (n != 0 && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    i = 1;
  }
  // 1. The digits before and after the point, leading zeros dropped; the
  //    scale starts as minus the count of digits after it. A run of eight
  //    digits after the first significant one is taken in one step.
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
    while (significant != 0 && n - i >= 8) {
      uint64_t w;
      std::memcpy(&w, t + i, 8);
      if (!are_eight_digits(w)) break;
      if (significant > kUsualDigitsMax - 8) return false;
      digits = digits * 100000000 + eight_digits_value(w);
      significant += 8;
      scale -= 8;
      i += 8;
    }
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
  if (seen == 0 || significant > kUsualDigitsMax) return false;
  // 2. The exponent.
  if (i < n) {
    const uint8_t letter = t[i] | 0x20;  // either case
    if (letter != 'e' && (kLetters == ExponentLetters::kE || letter != 'd')) return false;
    ++i;
    bool negative_exponent = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) negative_exponent = t[i++] == '-';
    const size_t exponent_from = i;
    int exponent = 0;
    while (i < n && (d = static_cast<unsigned>(t[i]) - '0') <= 9) {
      if (i - exponent_from == kUsualExponentDigits) return false;
      exponent = exponent * 10 + static_cast<int>(d);
      ++i;
    }
    if (i != n || i == exponent_from) return false;
    scale += negative_exponent ? -exponent : exponent;
  }
  out->digits = digits;
  out->scale = scale;
  out->significant = significant;
  out->negative = negative;
  return true;
}

}  // namespace facetor
