// The colours of the colour numbers of a drawing (1 to 255): the standard
// palette of 256 entries that CAD programs show by default, as 0xRRGGBB.
// Entry 0 stands for "by block" and has no colour of its own.
#pragma once

#include <cstdint>

namespace facetor {

inline constexpr int kAciColours = 256;

// The red, green and blue of a colour number from 1 to 255.
uint32_t aci_rgb(int number);

}  // namespace facetor
