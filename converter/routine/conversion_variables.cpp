/*
 * Builds the routine's variables once and gives later callers the same block until a reset.
 */
#include "converter/routine/conversion_variables.h"

#include <cstring>

namespace facetor {

namespace {
ConversionVariables* variables = nullptr;
}

ConversionVariables* conversion_variables() { return variables; }

ConversionVariables* allocate_conversion_variables() {
  // The hand-over reader calls this again and must fill the block the routine already holds.
  if (variables != nullptr) return variables;
  auto* v = static_cast<ConversionVariables*>(static_alloc(sizeof(ConversionVariables)));
  std::memset(v, 0, sizeof *v);
  v->dxf_name = string_new(0, false);
  v->obj_name = string_new(0, false);
  v->line_buffer = string_fixed(v->line_storage, kLineBufferLength, false);
  v->entity_name = string_new(0, false);
  variables = v;
  return v;
}

// Drops only the pointer; the block is not freed here.
void conversion_variables_reset() { variables = nullptr; }

}  // namespace facetor
