// The strict front end: the usual forms through the reader's fast path
// (number_scan.h), every other text through the strict scan below, which
// also tells a text that is no number; then the double nearest to
// digits x 10^scale, by one double operation where both are exact, else in
// exact integer arithmetic, else by the library's exact conversion.
#include "runtime/number_strict.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/number_powers.h"
#include "runtime/number_scan.h"

namespace facetor {

namespace {

constexpr size_t kMostWholeDigits = 18;  // below 10^18 < 2^63

bool is_digit(char c) { return static_cast<unsigned>(c) - '0' <= 9u; }

}  // namespace

StrictNumber strict_whole_number(std::string_view text, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const size_t first = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  const size_t digits = i - first;
  if (digits == 0 || i != text.size()) return StrictNumber::kNotANumber;
  // The digits are counted before any is added up, so that no count of
  // them overflows.
  if (digits > kMostWholeDigits) return StrictNumber::kOutOfRange;
  int64_t v = 0;
  for (size_t k = first; k < i; ++k) v = v * 10 + (text[k] - '0');
  value = negative ? -v : v;
  return StrictNumber::kNumber;
}

namespace {

constexpr int kMostExactPower = kDoublePowersOfTenMax;  // 10^22 is the largest power of ten a double holds exactly
constexpr uint64_t kMostExactMantissa = uint64_t{1} << 53;  // every whole number up to it is a double
constexpr int kMostMantissaDigits = kUsualDigitsMax;  // below 10^19 < 2^64
constexpr int kExponentCap = 100000;  // beyond any double, far from int overflow

// The form of the text, read once: the significant digits (up to 19 of
// them in `mantissa`, the rest only counted), the power of ten they stand
// for, and whether the text is a number of the strict form at all.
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

// The usual texts by the reader's fast path, with the exponent letter E or
// e; false for anything else, which scan() then reads (and tells a text that
// is no number). Gives what scan() gives.
[[gnu::always_inline]] inline bool quick_scan(std::string_view text, Scanned& s) {
  const uint8_t* const p = reinterpret_cast<const uint8_t*>(text.data());
  UsualNumber u;
  if (!scan_usual_number<ExponentLetters::kE>(p, text.size(), &u)) return false;
  s.number = true;
  s.negative = u.negative;
  s.mantissa = u.digits;
  s.significant = u.significant;
  s.exponent = u.scale;
  return true;
}

// --- texts of 16 to 19 digits -------------------------------------------------

using Wide = unsigned __int128;

// 5^k for the k a double's power of ten may have (5^22 < 2^52).
[[gnu::always_inline]] inline uint64_t power_of_five(int k) { return static_cast<uint64_t>(kPowersOfFive[k]); }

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
  if (e10 >= 0) return rounded(Wide{m} * power_of_five(e10), e10, false);
  // m / 5^k, with m moved up so that the quotient has 62 or 63 bits: one
  // division, and its remainder tells whether the value lies above it.
  const int k = -e10;
  const uint64_t five = power_of_five(k);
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
  const Wide scaled_v = (Wide{mantissa} * power_of_five(k)) << up;
  const Wide unit = Wide{1} << s;
  const Wide scaled_d = Wide{d} << s;
  const Wide half_up = Wide{power_of_five(k)} << (up - 1);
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
StrictNumber library_real(std::string_view text, const Scanned& s, double& value) {
  const char* from = text.data() + (text[0] == '+' ? 1 : 0);
  const char* const end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(from, end, value);
  if (r.ec == std::errc() && r.ptr == end) return StrictNumber::kNumber;
  // The value's decimal magnitude: the first significant digit stands for
  // 10^(exponent + significant digits kept - 1).
  const int kept = s.significant < kMostMantissaDigits ? s.significant : kMostMantissaDigits;
  if (s.exponent + kept - 1 > 0) return StrictNumber::kOutOfRange;
  value = s.negative ? -0.0 : 0.0;
  return StrictNumber::kNumber;
}

}  // namespace

StrictNumber strict_real(std::string_view text, double& value) {
  DecimalText ignored;
  return strict_real(text, value, ignored);
}

StrictNumber strict_real(std::string_view text, double& value, DecimalText& decimal) {
  Scanned s;
  if (!quick_scan(text, s)) s = scan(text);
  decimal = kNoDecimal;
  if (!s.number) return StrictNumber::kNotANumber;
  if (s.significant == 0) {
    value = 0;
    decimal = kZeroDecimal;
    return StrictNumber::kNumber;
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
        v = e10 < 0 ? digits / kDoublePowersOfTen[-e10] : digits * kDoublePowersOfTen[e10];
      } else {
        v = exact_real(m, e10);
      }
      value = s.negative ? -v : v;
      if (m <= kDecimalAlwaysDigits) {
        decimal = decimal_packed(s.negative, m, e10);
      } else if (m <= kDecimalMostDigits && e10 < 0 && is_shortest(m, e10, v)) {
        decimal = decimal_packed(s.negative, m, e10);
      }
      return StrictNumber::kNumber;
    }
  }
  const StrictNumber got = library_real(text, s, value);
  if (got == StrictNumber::kNumber && value == 0) value = 0;  // no minus zero
  return got;
}

}  // namespace facetor
