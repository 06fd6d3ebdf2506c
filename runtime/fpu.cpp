/*
 * Rewrites the calling thread's x87 control word, changing only its precision field.
 */
#include "runtime/fpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

namespace facetor {

void set_extended_precision() {
  const int word = fpu_control_word();
  if (word < 0) return;
#if defined(__i386__) || defined(__x86_64__)
  // Rounding and exception-mask bits carry over: 0x027F becomes 0x037F.
  fpu_control_t set = static_cast<fpu_control_t>((word & ~kFpuPrecisionBits) | kFpuExtendedPrecision);
  _FPU_SETCW(set);
#endif
}

}  // namespace facetor
