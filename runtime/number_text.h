// Number text in both directions: the text forms of integers, singles and
// doubles, and the lenient reading of a number at the start of a text.
//
// Text forms. The first character is the sign position: a space for zero and
// positive values, "-" for negative ones. A value is rounded to 7 (single) or
// 16 (double) significant digits, ties to even, as the C library's "% .6E" and
// "% .15E" do; a double whose 16th digit is then 9 is rounded again to 15
// digits. With n significant digits (trailing zeros not counted) and decimal
// exponent e, plain notation is used while e <= 6 and e - n >= -8 (single) or
// e <= 15 and e - n >= -17 (double), without the "0" of a zero integer part;
// otherwise the exponent form with "E" (single) or "D" (double) and an
// exponent of two digits, three when its magnitude exceeds 99.
//
// Infinities and NaN: the sign position followed by "INF" or "NAN", so
// " INF", "-INF", " NAN" and "-NAN" (the NaN keeps its sign bit). The
// conversion routine trims the blank, leaving "INF" in the OBJ file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/number_read.h"
#include "runtime/string_value.h"

namespace facetor {

// Room that every format_* output buffer must have.
inline constexpr int kNumberTextCapacity = 32;

// --- text forms -------------------------------------------------------------

// Each writes the text form into out (kNumberTextCapacity bytes, not
// terminated) and returns its length.
int format_i32(int32_t v, char* out);
int format_single(float v, char* out);
int format_double(double v, char* out);

// The same forms as new temporaries.
StringValue* i32_to_text(int32_t v);
StringValue* single_to_text(float v);
StringValue* double_to_text(double v);

// --- the two stages of a text form, for tests --------------------------------

// The significant digits of a rounded value: digits holds exactly `count`
// digits without trailing zeros (count 0 only for zero); the first digit
// stands for 10^exponent.
struct DecimalDigits {
  uint64_t digits;
  int count;
  int exponent;
};

// Stage 1: the value rounded to 7 significant digits (single) or to 16, then
// to 15 when the 16th is 9 (double). Finite values only. `rerounded` tells
// that the 15-digit form was taken.
DecimalDigits single_digits(float v);
DecimalDigits double_digits(double v, bool* rerounded);

// Layout thresholds, each a question about the rounded value.
bool single_is_plain(int exponent, int count);   // e <= 6 and e - n >= -8
bool double_is_plain(int exponent, int count);   // e <= 15 and e - n >= -17
bool exponent_has_three_digits(int exponent);     // |e| > 99
bool plain_drops_leading_zero(int exponent);      // the integer part is 0

// Stage 2: lays the digits out in exponent notation with the given letter.
int layout_exponent(bool negative, const DecimalDigits& d, char letter, char* out);
// Stage 2: lays the digits out in plain notation, with d.count - d.exponent - 1
// digits after the point (none when that is not positive).
int layout_plain(bool negative, const DecimalDigits& d, char* out);

// --- reading numbers --------------------------------------------------------

// Reads the number at the start of the n bytes at p (see text_to_number).
// Sets *radix_overflow (when given) and returns 0 when a radix number has too
// many digits; otherwise clears it. Never reads outside p[0..n).
long double parse_number(const uint8_t* p, size_t n, bool* radix_overflow);

// The same scan, always finishing with the C library's decimal-to-binary
// conversion of the rebuilt text: the slow reference that the exact shortcut
// of parse_number must match bit for bit.
long double parse_number_reference(const uint8_t* p, size_t n, bool* radix_overflow);

// The number at the start of v as an extended-precision value. v is not
// consumed. A radix number with too many digits raises error 6 and gives 0.
long double text_to_number(const StringValue* v);

}  // namespace facetor
