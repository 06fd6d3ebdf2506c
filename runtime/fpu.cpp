#include "runtime/fpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#define FACETOR_HAVE_X87 1
#endif

namespace facetor {

void set_extended_precision() {
#ifdef FACETOR_HAVE_X87
  fpu_control_t word;
  _FPU_GETCW(word);
  // Bits 8-9 are the precision control; both set is the 64-bit significand.
  word = static_cast<fpu_control_t>((word & ~static_cast<fpu_control_t>(0x300)) | _FPU_EXTENDED);
  _FPU_SETCW(word);
#endif
}

int fpu_control_word() {
#ifdef FACETOR_HAVE_X87
  fpu_control_t word;
  _FPU_GETCW(word);
  return static_cast<int>(word);
#else
  return -1;
#endif
}

}  // namespace facetor
