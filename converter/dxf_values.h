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

// A real number: an optional sign, digits with at most one point (at least
// one digit on either side of it), and an optional exponent "E" or "e" with
// an optional sign and digits. The value is the same as the number reading
// of the fixed-layout conversion gives for the same text, so that both
// readers write the same single for it.
bool dxf_real_number(std::string_view text, long double& value);

}  // namespace facetor
