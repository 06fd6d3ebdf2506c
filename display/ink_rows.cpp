#include "display/ink_rows.h"

namespace facetor {

bool row_has_ink(const uint32_t* row, int32_t width) {
  uint32_t any = 0;
  for (int32_t x = 0; x < width; ++x) any |= row[x];
  return (any & 0x00FFFFFFu) != 0;
}

}  // namespace facetor
