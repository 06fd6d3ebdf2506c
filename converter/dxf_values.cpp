#include "converter/dxf_values.h"

#include <bit>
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

inline int digit_count(uint64_t v) { return v == 0 ? 0 : decimal_layout::digit_count(v); }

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

// --- texts of 16 to 19 digits -------------------------------------------------

using Wide = unsigned __int128;

constexpr uint64_t kPow5[kMostExactPower + 1] = {1ull,
                                                 5ull,
                                                 25ull,
                                                 125ull,
                                                 625ull,
                                                 3125ull,
                                                 15625ull,
                                                 78125ull,
                                                 390625ull,
                                                 1953125ull,
                                                 9765625ull,
                                                 48828125ull,
                                                 244140625ull,
                                                 1220703125ull,
                                                 6103515625ull,
                                                 30517578125ull,
                                                 152587890625ull,
                                                 762939453125ull,
                                                 3814697265625ull,
                                                 19073486328125ull,
                                                 95367431640625ull,
                                                 476837158203125ull,
                                                 2384185791015625ull};  // 5^22 < 2^52

inline int bit_count(uint64_t v) { return 64 - __builtin_clzll(v); }
inline int bit_count(Wide v) {
  const uint64_t high = static_cast<uint64_t>(v >> 64);
  return high != 0 ? 64 + bit_count(high) : bit_count(static_cast<uint64_t>(v));
}

// The double of mantissa * 2^exponent2 for a mantissa of 2^52 to 2^53 - 1
// whose value is a normal double.
inline double double_of(uint64_t mantissa, int exponent2) {
  const uint64_t biased = static_cast<uint64_t>(exponent2 + 52 + 1023);
  return std::bit_cast<double>((biased << 52) | (mantissa & ((uint64_t{1} << 52) - 1)));
}

// x * 2^exponent2 (x of 54 bits or more) rounded once to 53 bits, to the
// nearest, ties to even; `sticky`: the exact value is a little above x.
inline double rounded(Wide x, int exponent2, bool sticky) {
  const int drop = bit_count(x) - 53;
  uint64_t mantissa = static_cast<uint64_t>(x >> drop);
  const Wide rest = x & ((Wide{1} << drop) - 1);
  const Wide half = Wide{1} << (drop - 1);
  if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) ++mantissa;
  int shift = drop;
  if (mantissa == uint64_t{1} << 53) {
    mantissa >>= 1;
    ++shift;
  }
  return double_of(mantissa, exponent2 + shift);
}

// m * 10^e10 (m from 2^53 up, |e10| at most 22) rounded once to the nearest
// double, ties to even, in exact integer arithmetic: 10^e10 = 5^e10 2^e10,
// and 5^22 is below 2^52.
double exact_real(uint64_t m, int e10) {
  if (e10 >= 0) return rounded(Wide{m} * kPow5[e10], e10, false);
  // m / 5^k, with m moved up so that the quotient has 62 or 63 bits: one
  // division, and its remainder tells whether the value lies above it.
  const int k = -e10;
  const uint64_t five = kPow5[k];
  const int shift = 63 - bit_count(m) + bit_count(five);
  const Wide numerator = Wide{m} << shift;
  uint64_t quotient;
  uint64_t remainder;
#if defined(__x86_64__)
  // The quotient fits 64 bits (the numerator's high half is below five).
  __asm__("divq %[five]"
          : "=a"(quotient), "=d"(remainder)
          : "a"(static_cast<uint64_t>(numerator)), "d"(static_cast<uint64_t>(numerator >> 64)), [five] "r"(five));
#else
  quotient = static_cast<uint64_t>(numerator / five);
  remainder = static_cast<uint64_t>(numerator % five);
#endif
  return rounded(quotient, -shift - k, remainder != 0);
}

// Whether the text's digits d (16 or 17 of them, no trailing zero) times
// 10^e10 (e10 < 0) are the shortest round-trip digits of v, the positive
// normal double nearest to them: no multiple of 10^(e10 + 1) lies within
// v's rounding interval (so no decimal of fewer digits does), and d is
// nearer to v than half a unit of its last digit (so it is the one decimal
// of its length nearest to v). The interval's ends are the midpoints to
// v's neighbours (the one below is half as far at a power of two), taken
// in when v's mantissa is even, as a reader's rounding takes them. All in
// integers scaled by 10^-e10 2^S, which makes every term whole.
bool is_shortest(uint64_t d, int e10, double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const int field = static_cast<int>(bits >> 52);
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int b = field - 1075;  // v = mantissa * 2^b
  const int k = -e10;
  const int s = b + k < 2 ? 2 - (b + k) : 0;
  const int up = b + k + s;  // at least 2
  if (s > 60 || up > 20) return false;
  const Wide scaled_v = (Wide{mantissa} * kPow5[k]) << up;
  const Wide unit = Wide{1} << s;
  const Wide scaled_d = Wide{d} << s;
  const Wide half_up = Wide{kPow5[k]} << (up - 1);
  const Wide half_down = mantissa == (uint64_t{1} << 52) && field > 1 ? half_up >> 1 : half_up;
  // 1. The nearest of its length, by more than a hair.
  const Wide distance = scaled_d > scaled_v ? scaled_d - scaled_v : scaled_v - scaled_d;
  if (2 * distance >= unit) return false;
  // 2. No decimal of fewer digits: the largest multiple of ten units within
  //    the interval's upper end lies below its lower end.
  const bool even = (mantissa & 1) == 0;
  const Wide high = scaled_v + half_up;
  const Wide low = scaled_v - half_down;
  const Wide ten = unit * 10;
  // high >> s is about d: below 2^57.
  Wide multiple = Wide{static_cast<uint64_t>(high >> s) / 10} * ten;
  if (multiple == high && !even) {
    if (multiple < ten) return true;
    multiple -= ten;
  }
  return multiple < low || (multiple == low && !even);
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
  if (s.significant <= kMostMantissaDigits) {
    uint64_t m = s.mantissa;
    int e10 = s.exponent;
    while (m % 10 == 0) {
      m /= 10;
      ++e10;
    }
    if (e10 >= -kMostExactPower && e10 <= kMostExactPower) {
      // 1. The usual texts: the digits and the power of ten are both exact
      //    doubles, so one multiplication or division rounds once, to the
      //    double nearest to the text. 2. More digits: the exact integer way.
      double v;
      if (m <= kMostExactMantissa) {
        const double digits = static_cast<double>(m);
        v = e10 < 0 ? digits / kPow10[-e10] : digits * kPow10[e10];
      } else {
        v = exact_real(m, e10);
      }
      value = s.negative ? -v : v;
      if (m <= kDecimalAlwaysDigits) {
        decimal = decimal_packed(s.negative, m, e10);
      } else if (m <= kDecimalMostDigits && e10 < 0 && is_shortest(m, e10, v)) {
        decimal = decimal_packed(s.negative, m, e10);
      }
      return DxfNumber::kNumber;
    }
  }
  const DxfNumber got = library_real(text, s, value);
  if (got == DxfNumber::kNumber && value == 0) value = 0;  // no minus zero
  return got;
}

}  // namespace facetor
