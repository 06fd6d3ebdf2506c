// Reading the number at the start of a text.
//
// One pass over the bytes drives a five-step scan (nothing read, integer
// part, fraction, exponent letter, exponent digits); blanks are skipped in
// every step and the first byte that cannot continue the number ends it. The
// significant digits are kept (at most kDigitStore of them), and the result is
// either the integer accumulation, or the decimal value digits x 10^E rounded
// to the nearest extended-precision number. That rounding is the C library's
// strtold of a rebuilt text, or, when the digits fit 64 bits and 10^|E| is
// exact in the 64-bit significand, one x87 multiply or divide, which rounds
// the exact quotient or product once and so gives the same value.
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "runtime/byte_scan.h"
#include "runtime/errors.h"
#include "runtime/fpu.h"
#include "runtime/number_read.h"
#include "runtime/number_text.h"

namespace facetor {
namespace {

constexpr int kDigitStore = 256;
constexpr int kMaxExponentDigits = 18;
// The digits and powers of ten of the one-rounding shortcut are the quick
// reader's (number_read.h). The shortcut needs the x87 unit at 64-bit
// precision and round to nearest (fpu_extended_and_to_nearest, false where
// there is no x87); any other setting leaves the work to strtold.
constexpr int kMaxMantissaDigits = kQuickDigitsMax;
constexpr int kMaxExactPow10 = kQuickScaleMax;

long double read_radix(const uint8_t* p, size_t n, size_t i, bool* radix_overflow) {
  // 1. "&", the radix letter and at least one more byte.
  if (i + 2 >= n) return 0;
  int shift;
  switch (p[i + 1]) {
    case 'O': case 'o': shift = 3; break;
    case 'H': case 'h': shift = 4; break;
    default: return 0;
  }
  // 2. Digits up to the first byte that is not one; blanks end them too.
  uint64_t value = 0;
  int significant = 0;
  unsigned first = 0;
  for (size_t j = i + 2; j < n; ++j) {
    uint8_t c = p[j];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (shift == 4 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10u;
    } else if (shift == 4 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10u;
    } else {
      break;
    }
    if (shift == 3 && digit > 7) break;
    if (significant > 0 || digit != 0) {
      if (significant == 0) first = digit;
      if (significant < 1000) ++significant;
    }
    value = (value << shift) | digit;
  }
  // 3. More than 64 bits of digits overflow.
  bool too_long = shift == 4 ? significant > 16 : (significant > 22 || (significant == 22 && first != 1));
  if (too_long) {
    if (radix_overflow != nullptr) *radix_overflow = true;
    return 0;
  }
  return static_cast<long double>(static_cast<int64_t>(value));
}

template <bool kShortcut>
long double scan_number(const uint8_t* p, size_t n, bool* radix_overflow) {
  if (radix_overflow != nullptr) *radix_overflow = false;
  int step = 0;
  char digits[kDigitStore];
  int count = 0;
  int64_t point = 0;            // significant digits before the point
  uint64_t accumulation = 0;    // the integer part, wrapping
  uint64_t mantissa = 0;        // all stored digits, exact while count <= 19
  int64_t exponent = 0;
  int exponent_digits = 0;
  bool negative = false;
  bool negative_exponent = false;

  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      unsigned digit = c - '0';
      if (step <= 1) {
        step = 1;
        if (count > 0 || digit != 0) {
          ++point;
          if (count < kDigitStore) {
            digits[count++] = static_cast<char>(c);
            mantissa = mantissa * 10 + digit;
          }
          accumulation = accumulation * 10 + digit;
        }
      } else if (step == 2) {
        if (count == 0 && digit == 0) {
          --point;
        } else if (count < kDigitStore) {
          digits[count++] = static_cast<char>(c);
          mantissa = mantissa * 10 + digit;
        }
      } else {
        step = 4;
        if (exponent_digits > 0 || digit != 0) {
          if (exponent_digits == kMaxExponentDigits) break;
          exponent = exponent * 10 + digit;
          ++exponent_digits;
        }
      }
      continue;
    }
    bool ends = false;
    switch (c) {
      case ' ':
      case '\t':
        break;
      case '&':
        if (step != 0) {
          ends = true;
          break;
        }
        return read_radix(p, n, i, radix_overflow);
      case '-':
        if (step == 0) {
          negative = true;
          step = 1;
        } else if (step == 3) {
          negative_exponent = true;
          step = 4;
        } else {
          ends = true;
        }
        break;
      case '+':
        if (step == 0) {
          step = 1;
        } else if (step == 3) {
          step = 4;
        } else {
          ends = true;
        }
        break;
      case '.':
        if (step <= 1) {
          step = 2;
        } else {
          ends = true;
        }
        break;
      case 'D':
      case 'E':
      case 'd':
      case 'e':
        if (step <= 2) {
          step = 3;
        } else {
          ends = true;
        }
        break;
      default:
        ends = true;
        break;
    }
    if (ends) break;
  }

  // 1. No significant digit: zero, whatever the sign.
  if (count == 0) return 0;
  // 2. A whole number without exponent: the accumulation, exact while it
  //    cannot have wrapped (longer ones take the text path and round).
  if (exponent == 0 && count == point && count <= kMaxMantissaDigits) {
    long double whole = static_cast<long double>(accumulation);
    return negative ? -whole : whole;
  }
  // 3. digits x 10^scale, rounded to nearest.
  int64_t scale = (negative_exponent ? -exponent : exponent) + point - count;
  if (kShortcut && count <= kMaxMantissaDigits && scale >= -kMaxExactPow10 &&
      scale <= kMaxExactPow10 && fpu_extended_and_to_nearest()) {
    return extended_of(negative, mantissa, static_cast<int>(scale));
  }
  // The rebuilt text: sign, the digits as a whole number, "E", the scale.
  // Without a decimal point it reads the same in every locale.
  char text[1 + kDigitStore + 1 + 24 + 1];
  char* o = text;
  if (negative) *o++ = '-';
  for (int k = 0; k < count; ++k) *o++ = digits[k];
  *o++ = 'E';
  o = std::to_chars(o, text + sizeof text - 1, scale).ptr;
  *o = '\0';
  int saved_errno = errno;
  long double r = std::strtold(text, nullptr);
  errno = saved_errno;
  return r;
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

}  // namespace

long double parse_number(const uint8_t* p, size_t n, bool* radix_overflow) {
  // Both scans skip blanks in every step and a blank ends a radix number's
  // digits, so the trailing ones never change a result: they are cut first.
  n = length_before_trailing(p, n, ' ', '\t');
  size_t from = 0;
  while (from < n && is_blank(p[from])) ++from;
  long double result;
  if (fpu_extended_and_to_nearest() && read_number_quick(p + from, n - from, &result)) {
    if (radix_overflow != nullptr) *radix_overflow = false;
    return result;
  }
  return scan_number<true>(p, n, radix_overflow);
}

long double parse_number_reference(const uint8_t* p, size_t n, bool* radix_overflow) {
  return scan_number<false>(p, n, radix_overflow);
}

long double text_to_number(const StringValue* v) {
  if (v == nullptr || v->length <= 0) return 0;
  bool overflow = false;
  long double r = parse_number(v->text, static_cast<size_t>(v->length), &overflow);
  if (overflow) raise_error(kErrOverflow);
  return r;
}

}  // namespace facetor
