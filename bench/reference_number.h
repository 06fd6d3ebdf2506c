// The number reader of the reference converter: the single that the
// conversion routine stores for a number text, read in one pass.
//
// The routine reads a number to the nearest value of the 64-bit significand
// and then rounds that to single. For the usual forms, an optional sign,
// digits with an optional point, and an optional exponent "E" or "e" with
// an optional sign ("-12", "0.899", ".5", "156.17205473264644", "1e-05",
// "1.234567890123456E+03"), the digits are kept as a whole number D of at
// most 19 significant digits (below 2^64, exact in the significand) with a
// decimal exponent E; while |E| <= 27, 10^|E| is exact in the significand
// too (5^27 < 2^64), so D * 10^E or D / 10^-E is one x87 operation on exact
// operands, which rounds the exact value once, to the same nearest value.
// That is rounded to single. Every other text (more digits, larger
// exponents, blanks inside, "D" exponents, "," "&H" "&O", stray bytes) goes
// to the runtime's general reader, the one the routine uses. Zero is always
// positive, as the general reader gives it. Needs the x87 unit at 64-bit
// precision and round to nearest (set_extended_precision).
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "runtime/number_text.h"

namespace facetor::reference {

inline constexpr int kExactPow10Max = 27;
inline constexpr long double kExactPow10[kExactPow10Max + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

inline float general_single(const uint8_t* t, size_t n) {
  return number_to_single(parse_number(t, n, nullptr));
}

// The n bytes at t, without blanks at either end.
inline float read_single(const uint8_t* t, size_t n) {
  size_t i = 0;
  bool negative = false;
  if (n != 0 && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    i = 1;
  }
  uint64_t digits = 0;
  int significant = 0;
  int exponent = 0;
  size_t count = 0;  // digits of the mantissa, leading zeros too
  unsigned d;
  for (; i < n && (d = static_cast<unsigned>(t[i]) - '0') <= 9; ++i, ++count) {
    if (digits == 0 && d == 0) continue;
    if (significant == 19) return general_single(t, n);
    digits = digits * 10 + d;
    ++significant;
  }
  if (i < n && t[i] == '.') {
    for (++i; i < n && (d = static_cast<unsigned>(t[i]) - '0') <= 9; ++i, ++count) {
      --exponent;
      if (digits == 0 && d == 0) continue;
      if (significant == 19) return general_single(t, n);
      digits = digits * 10 + d;
      ++significant;
    }
  }
  if (count == 0) return general_single(t, n);
  if (i < n && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) exponent_negative = t[i++] == '-';
    int e = 0;
    const size_t from = i;
    for (; i < n && (d = static_cast<unsigned>(t[i]) - '0') <= 9 && i - from < 4; ++i) e = e * 10 + static_cast<int>(d);
    if (i == from) return general_single(t, n);
    exponent += exponent_negative ? -e : e;
  }
  if (i != n) return general_single(t, n);
  if (digits == 0) return 0.0f;
  if (exponent > kExactPow10Max || exponent < -kExactPow10Max) return general_single(t, n);
  long double x = static_cast<long double>(digits);
  x = exponent >= 0 ? x * kExactPow10[exponent] : x / kExactPow10[-exponent];
  if (negative) x = -x;
  return std::fabs(x) <= static_cast<long double>(FLT_MAX) ? static_cast<float>(x) : number_to_single(x);
}

}  // namespace facetor::reference
