// The conversion routine's variables. They live in static memory for the
// whole run; numbers start at 0 and texts start empty.
#pragma once

#include <cstdint>

#include "runtime/string_value.h"

namespace facetor {

constexpr int32_t kLineBufferLength = 80;

struct ConversionVariables {
  StringValue* dxf_name;     // typed at the first prompt; input on channel 13
  StringValue* obj_name;     // typed at the second prompt; output on channel 12
  StringValue* line_buffer;  // fixed-length, 80 characters: the last line read
  StringValue* entity_name;  // line_buffer without its surrounding spaces
  float code1, code2, code3;
  float x1, y1, z1, x2, y2, z2, x3, y3, z3;
  float corner_count;
  float vertex_count;
  int32_t face_count;
  double face_vertex;
  double face_number;
  uint8_t line_storage[kLineBufferLength];
};

// The variables, allocated and zeroed on the first call of a run; nullptr
// before that.
ConversionVariables* conversion_variables();
ConversionVariables* allocate_conversion_variables();
// Forgets the variables (tests start a fresh run after strings_init()).
void conversion_variables_reset();

}  // namespace facetor
