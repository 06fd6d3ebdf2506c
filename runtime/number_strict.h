// The strict front end of the number reader, for the values of a drawing's
// groups: whole numbers (group codes, flags, counts, indices) and real
// numbers (coordinates, scales, angles), each text the whole value, already
// trimmed. Only the plain decimal forms are numbers: anything else is
// refused, so that a damaged file is reported instead of being read as
// zeros. The routine's front end (number_text.h) reads the same forms to the
// same decimal value, and more forms besides (blanks, "," "D" "&H" and text
// after the number); the table of tests/runtime/number_forms_test.cpp shows
// what each gives.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/decimal_text.h"

namespace facetor {

enum class StrictNumber {
  kNumber,      // read
  kNotANumber,  // not in the strict form
  kOutOfRange,  // in that form, but beyond what the reader holds
};

// A whole number: an optional sign and digits. More than 18 digits (whatever
// their value) is out of range: every value a drawing holds in a whole
// number has fewer, and 18 digits never overflow 64 bits.
StrictNumber strict_whole_number(std::string_view text, int64_t& value);

// A real number: an optional sign, digits with at most one point (at least
// one digit before or after it: "5", "-0.5", ".5", "5."), and an optional
// exponent "E" or "e" with an optional sign and digits. Nothing else: no
// blanks, no comma, no "D" exponent, no radix prefix, no "inf" or "nan".
// The value is the double nearest to the text (ties to even), without a
// minus zero; a text whose value is beyond the largest double is out of
// range, one below the smallest becomes that subnormal or zero.
StrictNumber strict_real(std::string_view text, double& value);
// The same, with the decimal of the text when it gives the double's
// shortest digits (decimal_text.h), else kNoDecimal.
StrictNumber strict_real(std::string_view text, double& value, DecimalText& decimal);

}  // namespace facetor
