// Floating-point precision of the conversion routine.
#pragma once

namespace facetor {

// Sets the x87 precision control to the 64-bit significand, so that
// intermediate results keep extended precision. Does nothing without x87.
void set_extended_precision();

// The x87 control word, or -1 where there is no x87.
int fpu_control_word();

}  // namespace facetor
