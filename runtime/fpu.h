// Floating-point precision of the conversion routine, and the one place that
// reads the x87 control word.
#pragma once

#include <cfloat>
#include <cstdint>

namespace facetor {

// Fields of the x87 control word: bits 8-9 the precision control (both set:
// the 64-bit significand), bits 10-11 the rounding control (0: to nearest).
constexpr int kFpuPrecisionBits = 0x0300;
constexpr int kFpuExtendedPrecision = 0x0300;
constexpr int kFpuRoundingBits = 0x0C00;

// The x87 control word, or -1 where there is no x87. Inline: the number
// reader asks it on every call.
[[gnu::always_inline]] inline int fpu_control_word() {
#if defined(__i386__) || defined(__x86_64__)
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
#else
  return -1;
#endif
}

// Whether x87 arithmetic keeps the 64-bit significand and rounds to nearest
// (false where long double is not the x87 format). The exact shortcuts of the
// number reader ask it before they compute in long double.
inline bool fpu_extended_and_to_nearest() {
#if LDBL_MANT_DIG == 64
  const int word = fpu_control_word();
  return word >= 0 && (word & (kFpuPrecisionBits | kFpuRoundingBits)) == kFpuExtendedPrecision;
#else
  return false;
#endif
}

// Sets the x87 precision control to the 64-bit significand, so that
// intermediate results keep extended precision. Does nothing without x87.
void set_extended_precision();

}  // namespace facetor
