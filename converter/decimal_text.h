// The decimal of a number as its text in the drawing gave it, carried to the
// OBJ file's text so that the number is not converted back from its double.
//
// A text of at most 15 significant digits (the most every decimal of which
// comes back from the double nearest to it) read to the double nearest to
// it gives that double's shortest round-trip digits: within the rounding
// interval of a normal double (at most 2^-52 of its magnitude wide) there is
// no other decimal of 15 digits or fewer (they are at least 10^-15 of the
// magnitude apart). So its text in the OBJ file is those digits laid out as
// std::to_chars lays out the shortest digits of a double: in plain notation
// when that is not longer than the exponent form (ties to plain), else as
// d.ddde+XX. The one layout taken apart is a whole number that needs
// padding zeros to more than 15 digits: there std::to_chars writes the
// double's exact value, so such a number carries no decimal.
//
// Packed in 64 bits: bit 63 set (0 is no decimal), bit 62 the sign, bits 52
// to 61 the power of ten of the last digit plus 512, bits 0 to 51 the digits
// without trailing zeros (below 10^15).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

namespace facetor {

using DecimalText = uint64_t;
inline constexpr DecimalText kNoDecimal = 0;
inline constexpr DecimalText kDecimalFlag = uint64_t{1} << 63;
inline constexpr DecimalText kDecimalMinus = uint64_t{1} << 62;
inline constexpr int kDecimalExponentBias = 512;
inline constexpr uint64_t kDecimalMostDigits = 999999999999999;  // 15 digits
// The decimal of a zero: "0".
inline constexpr DecimalText kZeroDecimal = kDecimalFlag | (uint64_t{kDecimalExponentBias} << 52);

namespace decimal_layout {

inline int digit_count(uint64_t d) {
  int n = 1;
  while (d >= 10) {
    d /= 10;
    ++n;
  }
  return n;
}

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

// The decimal of `digits` (at most 15 of them, trailing zeros allowed) times
// 10^exponent, negative or not; kNoDecimal where std::to_chars would not
// write those digits.
inline DecimalText decimal_of(bool negative, uint64_t digits, int exponent) {
  if (digits == 0) return kZeroDecimal;
  if (digits > kDecimalMostDigits) return kNoDecimal;
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent;
  }
  const int s = decimal_layout::digit_count(digits);
  if (exponent > 0 && s + exponent > 15 &&
      decimal_layout::plain_length(s, exponent) <= decimal_layout::exponent_length(s, exponent)) {
    return kNoDecimal;
  }
  if (exponent < -kDecimalExponentBias || exponent >= kDecimalExponentBias) return kNoDecimal;
  return kDecimalFlag | (negative ? kDecimalMinus : 0) |
         (static_cast<uint64_t>(exponent + kDecimalExponentBias) << 52) | digits;
}

// The decimal of the number's negation.
inline DecimalText decimal_negated(DecimalText d) {
  if (d == kNoDecimal || d == kZeroDecimal) return d;
  return d ^ kDecimalMinus;
}

// Writes the decimal's text (at most 24 bytes) and returns its end.
inline char* put_decimal(char* o, DecimalText d) {
  const uint64_t digits = d & ((uint64_t{1} << 52) - 1);
  if (digits == 0) {
    *o = '0';
    return o + 1;
  }
  const int exponent = static_cast<int>((d >> 52) & 0x3FF) - kDecimalExponentBias;
  if ((d & kDecimalMinus) != 0) *o++ = '-';
  char text[20];
  const int s = static_cast<int>(std::to_chars(text, text + sizeof text, digits).ptr - text);
  const int lead = exponent + s - 1;
  if (decimal_layout::plain_length(s, exponent) <= decimal_layout::exponent_length(s, exponent)) {
    if (exponent >= 0) {
      std::memcpy(o, text, static_cast<size_t>(s));
      o += s;
      std::memset(o, '0', static_cast<size_t>(exponent));
      return o + exponent;
    }
    if (lead >= 0) {
      std::memcpy(o, text, static_cast<size_t>(lead + 1));
      o += lead + 1;
      *o++ = '.';
      std::memcpy(o, text + lead + 1, static_cast<size_t>(s - lead - 1));
      return o + (s - lead - 1);
    }
    *o++ = '0';
    *o++ = '.';
    std::memset(o, '0', static_cast<size_t>(-lead - 1));
    o += -lead - 1;
    std::memcpy(o, text, static_cast<size_t>(s));
    return o + s;
  }
  *o++ = text[0];
  if (s > 1) {
    *o++ = '.';
    std::memcpy(o, text + 1, static_cast<size_t>(s - 1));
    o += s - 1;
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
