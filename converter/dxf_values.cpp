#include "converter/dxf_values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "converter/decimal_text.h"

namespace facetor {

namespace {

constexpr size_t kMostWholeDigits = 18;  // below 10^18 < 2^63

bool is_digit(char c) { return static_cast<unsigned>(c) - '0' <= 9u; }

}  // namespace

DxfNumber dxf_whole_number(std::string_view text, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const size_t first = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  const size_t digits = i - first;
  if (digits == 0 || i != text.size()) return DxfNumber::kNotANumber;
  // The digits are counted before any is added up, so that no count of
  // them overflows.
  if (digits > kMostWholeDigits) return DxfNumber::kOutOfRange;
  int64_t v = 0;
  for (size_t k = first; k < i; ++k) v = v * 10 + (text[k] - '0');
  value = negative ? -v : v;
  return DxfNumber::kNumber;
}

namespace {

constexpr int kMostExactPower = 22;  // 10^22 is the largest power of ten a double holds exactly
constexpr double kPow10[kMostExactPower + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kMostExactMantissa = uint64_t{1} << 53;  // every whole number up to it is a double
constexpr int kMostMantissaDigits = 19;                     // below 10^19 < 2^64
constexpr int kExponentCap = 100000;  // beyond any double, far from int overflow

// The form of the text, read once: the significant digits (up to 19 of
// them in `mantissa`, the rest only counted), the power of ten they stand
// for, and whether the text is a number of the format at all.
struct Scanned {
  bool number = false;
  bool negative = false;
  uint64_t mantissa = 0;
  int significant = 0;  // digits from the first non-zero one on
  int exponent = 0;     // value = mantissa * 10^exponent, when significant <= 19
};

Scanned scan(std::string_view text) {
  Scanned s;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p < end && (*p == '-' || *p == '+')) s.negative = *p++ == '-';
  int digits = 0;
  unsigned d;
  // 1. The digits before and after the point: each significant digit past
  //    the 19th is not added, and lifts the power of ten by one instead
  //    when it stands before the point.
  for (; p < end && (d = static_cast<unsigned>(*p) - '0') <= 9u; ++p, ++digits) {
    if (s.significant == 0 && d == 0) continue;
    if (s.significant < kMostMantissaDigits) s.mantissa = s.mantissa * 10 + d;
    else ++s.exponent;
    ++s.significant;
  }
  if (p < end && *p == '.') {
    for (++p; p < end && (d = static_cast<unsigned>(*p) - '0') <= 9u; ++p, ++digits) {
      if (s.significant == 0 && d == 0) {
        --s.exponent;
        continue;
      }
      if (s.significant < kMostMantissaDigits) {
        s.mantissa = s.mantissa * 10 + d;
        --s.exponent;
      }
      ++s.significant;
    }
  }
  if (digits == 0) return s;
  // 2. The exponent, capped far beyond any double.
  if (p < end && (*p == 'E' || *p == 'e')) {
    ++p;
    bool negative_exponent = false;
    if (p < end && (*p == '-' || *p == '+')) negative_exponent = *p++ == '-';
    const char* first = p;
    int e = 0;
    for (; p < end && (d = static_cast<unsigned>(*p) - '0') <= 9u; ++p) {
      if (e < kExponentCap) e = e * 10 + static_cast<int>(d);
    }
    if (p == first) return s;
    s.exponent += negative_exponent ? -e : e;
  }
  s.number = p == end;
  return s;
}

// The usual text, read a machine word of digits at a time where it can be:
// at most 19 digits in all (so that they add up in 64 bits), an exponent of
// at most four digits. False for anything else, which scan() then reads
// (and tells a text that is no number). Gives what scan() gives.
constexpr uint64_t kZeros = 0x3030303030303030ull;

inline bool eight_digits(uint64_t w) {
  // Every byte from '0' to '9': its high nibble is 3 and adding 6 keeps it 3.
  return (w & 0xF0F0F0F0F0F0F0F0ull) == kZeros && ((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) == kZeros;
}

// The value of eight digits, the first in the lowest byte.
inline uint64_t eight_digits_value(uint64_t w) {
  w -= kZeros;
  w = (w * 10) + (w >> 8);
  w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return w;
}

inline int digit_count(uint64_t v) {
  static constexpr uint64_t kPowers[20] = {1ull,
                                           10ull,
                                           100ull,
                                           1000ull,
                                           10000ull,
                                           100000ull,
                                           1000000ull,
                                           10000000ull,
                                           100000000ull,
                                           1000000000ull,
                                           10000000000ull,
                                           100000000000ull,
                                           1000000000000ull,
                                           10000000000000ull,
                                           100000000000000ull,
                                           1000000000000000ull,
                                           10000000000000000ull,
                                           100000000000000000ull,
                                           1000000000000000000ull,
                                           10000000000000000000ull};
  if (v == 0) return 0;
  const int t = ((64 - __builtin_clzll(v)) * 1233) >> 12;  // about log10(v)
  return t + (v >= kPowers[t] ? 1 : 0);
}

// Adds the digits at p to m, moving p past them; false past 19 digits.
inline bool take_digits(const char*& p, const char* end, uint64_t& m, int& total) {
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (!eight_digits(w)) break;
    if (total > 11) return false;
    m = m * 100000000 + eight_digits_value(w);
    total += 8;
    p += 8;
  }
  unsigned d;
  for (; p < end && (d = static_cast<unsigned>(*p) - '0') <= 9u; ++p) {
    if (++total > kMostMantissaDigits) return false;
    m = m * 10 + d;
  }
  return true;
}

bool quick_scan(std::string_view text, Scanned& s) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  uint64_t m = 0;
  int total = 0;
  if (!take_digits(p, end, m, total)) return false;
  int fraction = 0;
  if (p < end && *p == '.') {
    const char* first = ++p;
    if (!take_digits(p, end, m, total)) return false;
    fraction = static_cast<int>(p - first);
  }
  if (total == 0) return false;
  int e = 0;
  if (p < end && (*p | 0x20) == 'e') {
    ++p;
    bool negative_exponent = false;
    if (p < end && (*p == '-' || *p == '+')) negative_exponent = *p++ == '-';
    const char* first = p;
    unsigned d;
    for (; p < end && (d = static_cast<unsigned>(*p) - '0') <= 9u; ++p) e = e * 10 + static_cast<int>(d);
    if (p == first || p - first > 4) return false;
    if (negative_exponent) e = -e;
  }
  if (p != end) return false;
  s.number = true;
  s.negative = negative;
  s.mantissa = m;
  s.significant = digit_count(m);
  s.exponent = e - fraction;
  return true;
}

// The nearest double by the library's exact conversion; a text beyond the
// largest double (the library's "out of range" is also given for one that
// underflows) is told apart by the sign of its magnitude.
DxfNumber library_real(std::string_view text, const Scanned& s, double& value) {
  const char* from = text.data() + (text[0] == '+' ? 1 : 0);
  const char* const end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(from, end, value);
  if (r.ec == std::errc() && r.ptr == end) return DxfNumber::kNumber;
  // The value's decimal magnitude: the first significant digit stands for
  // 10^(exponent + significant digits kept - 1).
  const int kept = s.significant < kMostMantissaDigits ? s.significant : kMostMantissaDigits;
  if (s.exponent + kept - 1 > 0) return DxfNumber::kOutOfRange;
  value = s.negative ? -0.0 : 0.0;
  return DxfNumber::kNumber;
}

}  // namespace

DxfNumber dxf_real(std::string_view text, double& value) {
  uint64_t ignored;
  return dxf_real(text, value, ignored);
}

DxfNumber dxf_real(std::string_view text, double& value, uint64_t& decimal) {
  Scanned s;
  if (!quick_scan(text, s)) s = scan(text);
  decimal = kNoDecimal;
  if (!s.number) return DxfNumber::kNotANumber;
  if (s.significant == 0) {
    value = 0;
    decimal = kZeroDecimal;
    return DxfNumber::kNumber;
  }
  // The usual texts: the digits and the power of ten are both exact
  // doubles, so one multiplication or division rounds once, to the double
  // nearest to the text.
  if (s.significant <= kMostMantissaDigits && s.mantissa <= kMostExactMantissa && s.exponent >= -kMostExactPower &&
      s.exponent <= kMostExactPower) {
    const double m = static_cast<double>(s.mantissa);
    const double v = s.exponent < 0 ? m / kPow10[-s.exponent] : m * kPow10[s.exponent];
    value = s.negative ? -v : v;
    if (s.significant <= 15) decimal = decimal_of(s.negative, s.mantissa, s.exponent);
    return DxfNumber::kNumber;
  }
  const DxfNumber got = library_real(text, s, value);
  if (got == DxfNumber::kNumber && value == 0) value = 0;  // no minus zero
  return got;
}

}  // namespace facetor
