// The quick reader of the usual number lines of a DXF file: an optional "-",
// digits, and optionally "." and more digits, nothing else. It gives the
// single that text_to_number and number_to_single give for the same text and
// declines every other form, which is then left to them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace facetor {

// At most this many digits (leading zeros included): the digits as a whole
// number stay below 2^63, and 10^(fraction digits) is exact in the 64-bit
// significand.
inline constexpr int kPlainDigitsMax = 18;

inline constexpr long double kPlainPow10[kPlainDigitsMax + 1] = {
    1e0L, 1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L, 1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L};

// Reads the n bytes at t (trimmed: no blank at either end) as a number of
// the plain form. The value is the exact digits D over 10^k, k the digits
// after the point: a whole number is converted once to single; otherwise D /
// 10^k is one x87 division, which rounds the exact quotient once to the
// 64-bit significand as the library's decimal conversion does, and that is
// then rounded to single, as the number is stored. It needs the x87 unit at
// 64-bit precision and round to nearest (bulk_arithmetic_ready). Zero is
// always positive, as the general reader gives it. Returns false, leaving
// *out alone, for any other text.
inline bool read_plain_single(const uint8_t* t, size_t n, float* out) {
  size_t i = 0;
  const bool negative = n != 0 && t[0] == '-';
  i = negative ? 1 : 0;
  uint64_t digits = 0;
  const size_t first = i;
  unsigned d;
  while (i < n && (d = static_cast<unsigned>(t[i]) - '0') <= 9) {
    digits = digits * 10 + d;
    ++i;
  }
  size_t count = i - first;
  size_t fraction = 0;
  if (i < n && t[i] == '.') {
    const size_t from = ++i;
    while (i < n && (d = static_cast<unsigned>(t[i]) - '0') <= 9) {
      digits = digits * 10 + d;
      ++i;
    }
    fraction = i - from;
    count += fraction;
  }
  if (i != n || count == 0 || count > static_cast<size_t>(kPlainDigitsMax)) return false;
  if (digits == 0) {
    *out = 0.0f;
    return true;
  }
  float r;
  if (fraction == 0) {
    r = static_cast<float>(static_cast<int64_t>(digits));
  } else {
    const long double q = static_cast<long double>(static_cast<int64_t>(digits)) / kPlainPow10[fraction];
    r = static_cast<float>(q);
  }
  *out = negative ? -r : r;
  return true;
}

// Whether the x87 unit is set as read_plain_single needs it.
bool bulk_arithmetic_ready();

}  // namespace facetor
