// The values of DXF groups that a reader of faces needs as numbers: group
// codes, flags, counts and indices (whole numbers) and coordinates, scales
// and angles (real numbers). The texts are already trimmed. Anything that is
// not written as a number of the format is refused, so that a damaged file
// is reported instead of being read as zeros.
#pragma once

#include <cstdint>
#include <string_view>

namespace facetor {

enum class DxfNumber {
  kNumber,      // read
  kNotANumber,  // not in the form of the format
  kOutOfRange,  // in that form, but beyond what the reader holds
};

// A whole number: an optional sign and digits. More than 18 digits (whatever
// their value) is out of range: every value the format holds in a whole
// number has fewer, and 18 digits never overflow 64 bits.
DxfNumber dxf_whole_number(std::string_view text, int64_t& value);

// A real number: an optional sign, digits with at most one point (at least
// one digit before or after it: "5", "-0.5", ".5", "5."), and an optional
// exponent "E" or "e" with an optional sign and digits. Nothing else: no
// blanks, no comma, no "D" exponent, no radix prefix, no "inf" or "nan".
// The value is the double nearest to the text (ties to even), without a
// minus zero; a text whose value is beyond the largest double is out of
// range, one below the smallest becomes that subnormal or zero.
DxfNumber dxf_real(std::string_view text, double& value);
// The same, with the decimal of the text when it gives the double's
// shortest digits (decimal_text.h), else kNoDecimal.
DxfNumber dxf_real(std::string_view text, double& value, uint64_t& decimal);

}  // namespace facetor
