// Text forms of integers, singles and doubles.
//
// Stage 1 computes the significant digits of the value rounded to 7 or 16
// digits, ties to even, exactly as the C library's "% .6E" / "% .15E" would:
// value = m * 2^q is scaled by 10^k in 128-bit integers and the dropped tail is
// compared with one half. Values whose scaling does not fit 128 bits (tiny and
// huge magnitudes) take the C library's conversion instead. Stage 2 lays the
// digits out; it never looks at the value again, except for the one case noted
// in format_double.
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/byte_copy.h"
#include "runtime/number_powers.h"
#include "runtime/number_text.h"

namespace facetor {
namespace {

// 5^54 < 2^126, so remainders can be doubled safely (number_powers.h).
constexpr int kMaxPow5 = kPowersOfFiveMax;

// 5^k below 2^63 up to here, so the 64-bit path can take it.
constexpr int kPow5Small = 28;

// "00" "01" ... "99": two digits per lookup.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

int bit_length(u128 v) {
  uint64_t hi = static_cast<uint64_t>(v >> 64);
  if (hi != 0) return 128 - std::countl_zero(hi);
  return 64 - std::countl_zero(static_cast<uint64_t>(v));
}

// Writes the `count` low decimal digits of v to out[0..count), leading zeros
// included.
void write_digits(uint64_t v, int count, char* out) {
  char* p = out + count;
  while (p - out >= 2) {
    unsigned pair = static_cast<unsigned>(v % 100);
    v /= 100;
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * pair], 2);
  }
  if (p > out) *--p = static_cast<char>('0' + v % 10);
}

int decimal_length(uint64_t v) {
  int n = 1;
  while (n < 20 && v >= kPowersOfTen[n]) ++n;
  return n;
}

enum class Tail { kZero, kBelowHalf, kHalf, kAboveHalf };

// rem is the dropped part; `other` is either the half of the divisor or the
// divisor minus rem: both compare with rem the same way.
Tail classify(u128 rem, u128 other) {
  if (rem == 0) return Tail::kZero;
  if (rem < other) return Tail::kBelowHalf;
  return rem == other ? Tail::kHalf : Tail::kAboveHalf;
}

// floor(m * 2^q * 10^k) and the class of the dropped fraction. False when the
// exact computation does not fit 128 bits.
bool scale_by_ten(uint64_t m, int q, int k, u128* floor_out, Tail* tail) {
  // The usual case of a single (and of many doubles): m * 5^k fits 64 bits
  // and 2^(q+k) drops bits. The same arithmetic in one register.
  uint64_t a64;
  if (k >= 0 && k < kPow5Small && q + k < 0 && q + k > -64 &&
      !__builtin_mul_overflow(m, static_cast<uint64_t>(kPowersOfFive[k]), &a64)) {
    const int sh = -(q + k);
    const uint64_t mask = (uint64_t{1} << sh) - 1;
    *floor_out = a64 >> sh;
    *tail = classify(a64 & mask, uint64_t{1} << (sh - 1));
    return true;
  }
  int m_bits = bit_length(m);
  if (k >= 0) {
    if (k > kMaxPow5 || m_bits + bit_length(kPowersOfFive[k]) > 128) return false;
    u128 a = static_cast<u128>(m) * kPowersOfFive[k];
    int s = q + k;
    if (s >= 0) {
      if (bit_length(a) + s > 128) return false;
      *floor_out = a << s;
      *tail = Tail::kZero;
      return true;
    }
    int sh = -s;
    if (sh >= 128) return false;
    u128 mask = (static_cast<u128>(1) << sh) - 1;
    *floor_out = a >> sh;
    *tail = classify(a & mask, static_cast<u128>(1) << (sh - 1));
    return true;
  }
  int j = -k;
  if (j > kMaxPow5) return false;
  u128 num = m;
  u128 den = kPowersOfFive[j];
  int t = q - j;  // m * 2^q / 10^j = m * 2^(q-j) / 5^j
  if (t >= 0) {
    if (m_bits + t > 128) return false;
    num <<= t;
  } else {
    if (bit_length(den) - t > 127) return false;
    den <<= -t;
  }
  u128 quotient = num / den;
  u128 rem = num - quotient * den;
  *floor_out = quotient;
  *tail = classify(rem, den - rem);
  return true;
}

// floor(p * log10(2)), within one of the truth for the whole double range;
// round_exact corrects the estimate.
int estimate_log10_pow2(int p) { return (p * 78913) >> 18; }

// The value m * 2^q (m > 0) rounded to `precision` significant digits, ties
// to even: *digits has exactly `precision` digits, *exponent is the power of
// ten of the first. False when the exact scaling is out of reach.
bool round_exact(uint64_t m, int q, int precision, uint64_t* digits, int* exponent) {
  int e = estimate_log10_pow2(q + bit_length(m) - 1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    u128 f;
    Tail tail;
    if (!scale_by_ten(m, q, precision - 1 - e, &f, &tail)) return false;
    if (f >= kPowersOfTen[precision]) {
      ++e;
      if (f >= u128{kPowersOfTen[precision]} * 10) continue;
      // One digit too many (the estimate is often one low): drop it from f.
      // Of value / 10, the fraction is (r + the old fraction) / 10, which
      // compares with one half as r + the old fraction compares with 5.
      const unsigned r = static_cast<unsigned>(f % 10);
      f /= 10;
      if (r > 5) tail = Tail::kAboveHalf;
      else if (r == 5) tail = tail == Tail::kZero ? Tail::kHalf : Tail::kAboveHalf;
      else tail = r == 0 && tail == Tail::kZero ? Tail::kZero : Tail::kBelowHalf;
    }
    if (f < kPowersOfTen[precision - 1]) {
      --e;
      continue;
    }
    uint64_t d = static_cast<uint64_t>(f);
    if (tail == Tail::kAboveHalf || (tail == Tail::kHalf && (d & 1) != 0)) ++d;
    if (d == kPowersOfTen[precision]) {
      d = kPowersOfTen[precision - 1];
      ++e;
    }
    *digits = d;
    *exponent = e;
    return true;
  }
  return false;
}

// round_exact for a single's m * 2^q (m below 2^24) to 7 digits, where the
// scaled value m * 5^k fits 64 bits and 2^(q+k) drops bits: every coordinate
// of a drawing from about 10^-11 up to 10^7. The same steps in 64-bit
// arithmetic; false outside that range.
bool round_single_64(uint64_t m, int q, uint64_t* digits, int* exponent) {
  int e = estimate_log10_pow2(q + 63 - std::countl_zero(m));
  const int k = 6 - e;
  const int s = q + k;
  // Up to 2^60 as the divisor of the remainder, so that ten times it fits.
  if (k < 0 || k >= kPow5Small || s >= 0 || s < -60) return false;
  uint64_t a;
  if (__builtin_mul_overflow(m, static_cast<uint64_t>(kPowersOfFive[k]), &a)) return false;
  const int sh = -s;
  uint64_t f = a >> sh;
  uint64_t rem = a & ((uint64_t{1} << sh) - 1);
  uint64_t half = uint64_t{1} << (sh - 1);
  if (f >= 10000000) {
    // The estimate was one low: one digit more is dropped. The divisor of
    // the remainder becomes 10 * 2^sh, which still fits 64 bits here.
    ++e;
    rem += (f % 10) << sh;
    f /= 10;
    half *= 10;
  }
  // Not seen (the estimate is never more than one low, never high); the
  // general path would sort it out.
  if (f < 1000000 || f >= 10000000) return false;
  if (rem > half || (rem == half && (f & 1) != 0)) ++f;
  if (f == 10000000) {
    f = 1000000;
    ++e;
  }
  *digits = f;
  *exponent = e;
  return true;
}

// The `count` low decimal digits of v below 10^8, in 32-bit arithmetic:
// two halves of four digits, two pairs each.
void write_digits_below_1e8(uint32_t v, int count, char* out) {
  char all[8];
  const uint32_t high = v / 10000;
  const uint32_t low = v % 10000;
  std::memcpy(all, &kDigitPairs[2 * (high / 100)], 2);
  std::memcpy(all + 2, &kDigitPairs[2 * (high % 100)], 2);
  std::memcpy(all + 4, &kDigitPairs[2 * (low / 100)], 2);
  std::memcpy(all + 6, &kDigitPairs[2 * (low % 100)], 2);
  std::memcpy(out, all + 8 - count, static_cast<size_t>(count));
}

// The same rounding through the C library's "% .{precision-1}E" conversion.
// Out of line: it is the rare way, and inlined it would widen the frame of
// the text forms that every vertex line takes.
[[gnu::noinline, gnu::cold]] void round_by_library(double v, int precision, uint64_t* digits, int* exponent) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "% .*E", precision - 1, v);
  const char* p = buf + 1;  // past the sign position
  uint64_t d = 0;
  for (; *p != 'E'; ++p) {
    if (*p >= '0' && *p <= '9') d = d * 10 + static_cast<uint64_t>(*p - '0');
  }
  ++p;
  bool negative = *p == '-';
  int e = 0;
  for (++p; *p >= '0' && *p <= '9'; ++p) e = e * 10 + (*p - '0');
  *digits = d;
  *exponent = negative ? -e : e;
}

DecimalDigits strip_trailing_zeros(uint64_t d, int precision, int exponent) {
  int count = precision;
  while (count > 0 && d % 10 == 0) {
    d /= 10;
    --count;
  }
  return {d, count, exponent};
}

// m * 2^q of a finite double; m = 0 for zero.
void decompose(double v, uint64_t* m, int* q) {
  uint64_t bits = std::bit_cast<uint64_t>(v);
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0) {
    *m = fraction;
    *q = -1074;
  } else {
    *m = fraction | (uint64_t{1} << 52);
    *q = biased - 1075;
  }
}

void decompose(float v, uint64_t* m, int* q) {
  uint32_t bits = std::bit_cast<uint32_t>(v);
  int biased = static_cast<int>((bits >> 23) & 0xFF);
  uint32_t fraction = bits & ((uint32_t{1} << 23) - 1);
  if (biased == 0) {
    *m = fraction;
    *q = -149;
  } else {
    *m = fraction | (uint32_t{1} << 23);
    *q = biased - 150;
  }
}

int write_special(bool negative, bool is_nan, char* out) {
  out[0] = negative ? '-' : ' ';
  std::memcpy(out + 1, is_nan ? "NAN" : "INF", 3);
  return 4;
}

int write_zero(char* out) {
  out[0] = ' ';
  out[1] = '0';
  return 2;
}

}  // namespace

bool single_is_plain(int exponent, int count) { return exponent <= 6 && exponent - count >= -8; }
bool double_is_plain(int exponent, int count) { return exponent <= 15 && exponent - count >= -17; }
bool exponent_has_three_digits(int exponent) { return exponent > 99 || exponent < -99; }
bool plain_drops_leading_zero(int exponent) { return exponent < 0; }

namespace {

// The layouts from the significant digits as text: digits[0, count), count
// of 1 or more, the first not 0, exponent the power of ten of the first.
int layout_exponent_text(bool negative, const char* digits, int count, int exponent, char letter, char* out) {
  char* o = out;
  *o++ = negative ? '-' : ' ';
  *o++ = digits[0];
  if (count > 1) {
    *o++ = '.';
    copy_bytes(reinterpret_cast<uint8_t*>(o), reinterpret_cast<const uint8_t*>(digits + 1), static_cast<size_t>(count - 1));
    o += count - 1;
  }
  *o++ = letter;
  *o++ = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  if (exponent_has_three_digits(exponent)) {
    *o++ = static_cast<char>('0' + magnitude / 100);
    magnitude %= 100;
  }
  std::memcpy(o, &kDigitPairs[2 * magnitude], 2);
  o += 2;
  return static_cast<int>(o - out);
}

int layout_plain_text(bool negative, const char* digits, int count, int exponent, char* out) {
  char* o = out;
  *o++ = negative ? '-' : ' ';
  if (plain_drops_leading_zero(exponent)) {
    *o++ = '.';
    int zeros = -exponent - 1;
    if (zeros > 0) std::memset(o, '0', static_cast<size_t>(zeros));
    o += zeros;
    copy_bytes(reinterpret_cast<uint8_t*>(o), reinterpret_cast<const uint8_t*>(digits), static_cast<size_t>(count));
    o += count;
    return static_cast<int>(o - out);
  }
  int integer_digits = exponent + 1;
  if (count <= integer_digits) {
    copy_bytes(reinterpret_cast<uint8_t*>(o), reinterpret_cast<const uint8_t*>(digits), static_cast<size_t>(count));
    o += count;
    if (integer_digits > count) std::memset(o, '0', static_cast<size_t>(integer_digits - count));
    o += integer_digits - count;
  } else {
    copy_bytes(reinterpret_cast<uint8_t*>(o), reinterpret_cast<const uint8_t*>(digits), static_cast<size_t>(integer_digits));
    o += integer_digits;
    *o++ = '.';
    copy_bytes(reinterpret_cast<uint8_t*>(o), reinterpret_cast<const uint8_t*>(digits + integer_digits), static_cast<size_t>(count - integer_digits));
    o += count - integer_digits;
  }
  return static_cast<int>(o - out);
}

}  // namespace

int layout_exponent(bool negative, const DecimalDigits& d, char letter, char* out) {
  char digits[20];
  int count = d.count > 0 ? d.count : 1;
  write_digits(d.digits, count, digits);
  return layout_exponent_text(negative, digits, count, d.exponent, letter, out);
}

int layout_plain(bool negative, const DecimalDigits& d, char* out) {
  if (d.count == 0) return write_zero(out);
  char digits[20];
  write_digits(d.digits, d.count, digits);
  return layout_plain_text(negative, digits, d.count, d.exponent, out);
}

namespace {

// A nonzero finite single rounded to 7 significant digits: the 64-bit path
// for the usual range, the 128-bit one beyond it, the C library for the rest.
void round_single(float v, uint64_t* digits, int* exponent) {
  uint64_t m;
  int q;
  decompose(v, &m, &q);
  if (!round_single_64(m, q, digits, exponent) && !round_exact(m, q, 7, digits, exponent)) {
    round_by_library(static_cast<double>(v), 7, digits, exponent);
  }
}

}  // namespace

DecimalDigits single_digits(float v) {
  if (v == 0) return {0, 0, 0};
  uint64_t digits;
  int exponent;
  round_single(v, &digits, &exponent);
  return strip_trailing_zeros(digits, 7, exponent);
}

DecimalDigits double_digits(double v, bool* rerounded) {
  if (rerounded != nullptr) *rerounded = false;
  uint64_t m;
  int q;
  decompose(v, &m, &q);
  if (m == 0) return {0, 0, 0};
  uint64_t digits;
  int exponent;
  if (!round_exact(m, q, 16, &digits, &exponent)) round_by_library(v, 16, &digits, &exponent);
  if (digits % 10 == 9) {
    if (!round_exact(m, q, 15, &digits, &exponent)) round_by_library(v, 15, &digits, &exponent);
    digits *= 10;
    if (rerounded != nullptr) *rerounded = true;
  }
  return strip_trailing_zeros(digits, 16, exponent);
}

int format_i32(int32_t v, char* out) {
  out[0] = v < 0 ? '-' : ' ';
  uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  int count = decimal_length(magnitude);
  write_digits(magnitude, count, out + 1);
  return count + 1;
}

int format_single(float v, char* out) {
  bool negative = std::signbit(v);
  if (!std::isfinite(v)) return write_special(negative, std::isnan(v), out);
  if (v == 0) return write_zero(out);
  // The seven digits are written out first and their trailing zeros are
  // dropped from the text: a look at a byte each instead of a division.
  uint64_t rounded;
  int exponent;
  round_single(v, &rounded, &exponent);
  char digits[8];
  write_digits_below_1e8(static_cast<uint32_t>(rounded), 7, digits);
  int count = 7;
  while (count > 1 && digits[count - 1] == '0') --count;
  if (single_is_plain(exponent, count)) return layout_plain_text(negative, digits, count, exponent, out);
  return layout_exponent_text(negative, digits, count, exponent, 'E', out);
}

int format_double(double v, char* out) {
  bool negative = std::signbit(v);
  if (!std::isfinite(v)) return write_special(negative, std::isnan(v), out);
  if (v == 0) return write_zero(out);
  // A whole number below 10^15 (the face numbers of an OBJ file) has at most
  // 15 digits: rounding to 16 keeps it exactly, its 16th digit is 0, never
  // 9, and the plain form is its decimal digits. The conversion to 64 bits
  // and back tells a whole number.
  const double magnitude = std::fabs(v);
  if (magnitude < 1e15) {
    const uint64_t whole = static_cast<uint64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
      out[0] = negative ? '-' : ' ';
      const int count = decimal_length(whole);
      write_digits(whole, count, out + 1);
      return count + 1;
    }
  }
  bool rerounded;
  DecimalDigits d = double_digits(v, &rerounded);
  if (!double_is_plain(d.exponent, d.count)) return layout_exponent(negative, d, 'D', out);
  if (rerounded && d.exponent == 15) {
    // Plain text is the value rounded to a whole number. The 15 digits agree
    // with that everywhere except here, where 10^(15-14) > 1: a 16-digit
    // whole number ending in 9 keeps all its digits.
    uint64_t m;
    int q;
    decompose(std::fabs(v), &m, &q);
    uint64_t whole = m;
    if (q >= 0) {
      whole = m << q;  // below 10^16, so it fits
    } else {
      uint64_t rem = m & ((uint64_t{1} << -q) - 1);
      uint64_t half = uint64_t{1} << (-q - 1);
      whole = m >> -q;
      if (rem > half || (rem == half && (whole & 1) != 0)) ++whole;
    }
    int count = decimal_length(whole);
    return layout_plain(negative, strip_trailing_zeros(whole, count, count - 1), out);
  }
  return layout_plain(negative, d, out);
}

namespace {
StringValue* temporary_text(const char* bytes, int length) {
  StringValue* s = string_new(static_cast<uint32_t>(length), true);
  copy_bytes(s->text, reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(length));
  return s;
}
}  // namespace

StringValue* i32_to_text(int32_t v) {
  char buf[kNumberTextCapacity];
  return temporary_text(buf, format_i32(v, buf));
}

StringValue* single_to_text(float v) {
  char buf[kNumberTextCapacity];
  return temporary_text(buf, format_single(v, buf));
}

StringValue* double_to_text(double v) {
  char buf[kNumberTextCapacity];
  return temporary_text(buf, format_double(v, buf));
}

}  // namespace facetor
