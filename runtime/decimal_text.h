// The decimal of a number as its text in the drawing gave it, carried to the
// OBJ file's text so that the number is not converted back from its double.
// A number carries one only where the text's digits are the shortest
// round-trip digits of the double read:
//   - a text of at most 15 significant digits (the most every decimal of
//     which comes back from the double nearest to it) always: within the
//     rounding interval of a normal double (at most 2^-52 of its magnitude
//     wide) there is no other decimal of 15 digits or fewer (they are at
//     least 10^-15 of the magnitude apart);
//   - a text of 16 or 17 digits where the reader found, exactly, that no
//     decimal of fewer digits lies in that interval and the text is the
//     only decimal of its length nearest to the double (number_strict.cpp).
// Its text in the OBJ file is then those digits laid out as std::to_chars
// lays out the shortest digits of a double: in plain notation when that is
// not longer than the exponent form (ties to plain), else as d.ddde+XX. The
// one layout taken apart is a whole number that needs padding zeros to more
// than 15 digits: there std::to_chars writes the double's exact value, so
// such a number carries no decimal.
//
// Packed in 64 bits: bit 63 the sign, bits 57 to 62 the power of ten of the
// last digit plus 32 (1 to 63, so that no decimal is 0), bits 0 to 56 the
// digits without trailing zeros (below 10^17).
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/number_digits.h"
#include "runtime/number_powers.h"

namespace facetor {

using DecimalText = uint64_t;
inline constexpr DecimalText kNoDecimal = 0;
inline constexpr DecimalText kDecimalMinus = uint64_t{1} << 63;
inline constexpr int kDecimalExponentBias = 32;
inline constexpr int kDecimalDigitBits = 57;
inline constexpr uint64_t kDecimalAlwaysDigits = 999999999999999;  // 15 digits
inline constexpr uint64_t kDecimalMostDigits = 99999999999999999;  // 17 digits
// The decimal of a zero: "0".
inline constexpr DecimalText kZeroDecimal = uint64_t{kDecimalExponentBias} << kDecimalDigitBits;

namespace decimal_layout {

// The lengths of the two layouts of s digits whose last stands for
// 10^exponent, without a sign.
inline int plain_length(int s, int exponent) {
  const int lead = exponent + s - 1;  // the power of ten of the first digit
  return exponent >= 0 ? s + exponent : lead >= 0 ? s + 1 : s - lead + 1;
}
inline int exponent_length(int s, int exponent) {
  const int lead = exponent + s - 1;
  const int magnitude = lead < 0 ? -lead : lead;
  return s + (s > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
}

}  // namespace decimal_layout

// The decimal of the shortest digits of a double, `digits` (at most 17 of
// them, no trailing zero) times 10^exponent, negative or not; kNoDecimal
// where std::to_chars would not write those digits.
inline DecimalText decimal_packed(bool negative, uint64_t digits, int exponent) {
  if (digits == 0) return kZeroDecimal;
  if (digits > kDecimalMostDigits) return kNoDecimal;
  const int s = decimal_digit_count(digits);
  if (exponent > 0 && s + exponent > 15 &&
      decimal_layout::plain_length(s, exponent) <= decimal_layout::exponent_length(s, exponent)) {
    return kNoDecimal;
  }
  if (exponent <= -kDecimalExponentBias || exponent >= kDecimalExponentBias) return kNoDecimal;
  return (negative ? kDecimalMinus : 0) | (static_cast<uint64_t>(exponent + kDecimalExponentBias) << kDecimalDigitBits) |
         digits;
}

// The decimal of a text of `digits` (trailing zeros allowed) times
// 10^exponent read to its nearest double, when it has at most 15
// significant digits (which are always its double's shortest).
inline DecimalText decimal_of(bool negative, uint64_t digits, int exponent) {
  if (digits == 0) return kZeroDecimal;
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  if (digits > kDecimalAlwaysDigits) return kNoDecimal;
  return decimal_packed(negative, digits, exponent);
}

// The decimal of the number's negation.
inline DecimalText decimal_negated(DecimalText d) {
  if (d == kNoDecimal || d == kZeroDecimal) return d;
  return d ^ kDecimalMinus;
}

// Writes the decimal's text (at most 24 bytes) and returns its end; it may
// write up to 40 bytes past o (the lines of a writer have that room).
inline char* put_decimal(char* o, DecimalText d) {
  const uint64_t digits = d & ((uint64_t{1} << kDecimalDigitBits) - 1);
  if (digits == 0) {
    *o = '0';
    return o + 1;
  }
  const int exponent = static_cast<int>((d >> kDecimalDigitBits) & 63) - kDecimalExponentBias;
  if ((d & kDecimalMinus) != 0) *o++ = '-';
  // The digits at text[17 - s, 17); the copies below are of a fixed 16 or
  // 17 bytes, past what they need where that is quicker.
  char text[40];
  seventeen_digits_text(digits, text);
  const int s = decimal_digit_count(digits);
  const char* const first = text + 17 - s;
  const int lead = exponent + s - 1;
  if (decimal_layout::plain_length(s, exponent) <= decimal_layout::exponent_length(s, exponent)) {
    if (exponent >= 0) {
      std::memcpy(o, first, 17);
      o += s;
      std::memset(o, '0', 16);
      return o + exponent;
    }
    if (lead >= 0) {
      std::memcpy(o, first, 17);
      o += lead + 1;
      *o = '.';
      std::memcpy(o + 1, first + lead + 1, 16);
      return o + 1 + (s - lead - 1);
    }
    *o++ = '0';
    *o++ = '.';
    std::memset(o, '0', 16);
    o += -lead - 1;
    std::memcpy(o, first, 17);
    return o + s;
  }
  *o++ = first[0];
  if (s > 1) {
    *o = '.';
    std::memcpy(o + 1, first + 1, 16);
    o += s;
  }
  *o++ = 'e';
  *o++ = lead < 0 ? '-' : '+';
  const int magnitude = lead < 0 ? -lead : lead;
  if (magnitude >= 100) *o++ = static_cast<char>('0' + magnitude / 100);
  *o++ = static_cast<char>('0' + magnitude / 10 % 10);
  *o++ = static_cast<char>('0' + magnitude % 10);
  return o;
}

}  // namespace facetor
