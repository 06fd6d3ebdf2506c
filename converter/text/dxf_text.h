// How a text from a DXF file is shown in a message: in double quotes, at
// most 40 bytes of it, bytes outside printable ASCII as \xHH.
#pragma once

#include <string>
#include <string_view>

namespace facetor {

std::string dxf_quoted(std::string_view text);

}  // namespace facetor
