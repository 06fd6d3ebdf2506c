// The two channels of the conversion routine: the OBJ file is written on
// 12, the DXF file read on 13. The routine's statements and its bulk path
// both use them.
#pragma once

#include <cstdint>

namespace facetor {

inline constexpr int32_t kObjChannel = 12;
inline constexpr int32_t kDxfChannel = 13;

}  // namespace facetor
