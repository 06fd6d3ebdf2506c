// The values of DXF groups that a reader of faces needs as numbers: group
// codes and flags (whole numbers) and coordinates, scales and angles (real
// numbers). The texts are already trimmed. Anything that is not written as a
// number of the format is refused, so that a damaged file is reported instead
// of being read as zeros.
#pragma once

#include <cstdint>
#include <string_view>

namespace facetor {

// A whole number: an optional sign and 1 to 18 digits.
bool dxf_whole_number(std::string_view text, int64_t& value);

// A real number as a coordinate, scale or angle needs it: `single` is the
// value the fixed-layout conversion stores for the same text (the text read
// to the 64-bit significand, then rounded to single), so that both readers
// write the same single for it; `wide` is the double nearest to the text,
// for arithmetic on it.
struct DxfReal {
  float single;
  double wide;
};

// A real number: an optional sign, digits with at most one point (at least
// one digit on either side of it), and an optional exponent "E" or "e" with
// an optional sign and digits.
bool dxf_real(std::string_view text, DxfReal& value);
// Whether the text is such a number, for a value that is not used.
bool dxf_is_real(std::string_view text);

}  // namespace facetor
