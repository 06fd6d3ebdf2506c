#include "runtime/fpu.h"

#include <gtest/gtest.h>

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>

TEST(Fpu, ExtendedPrecisionSetsPrecisionControlOnly) {
  fpu_control_t saved;
  _FPU_GETCW(saved);
  // Start from double precision so the change is visible.
  fpu_control_t dbl = static_cast<fpu_control_t>((saved & ~0x300) | _FPU_DOUBLE);
  _FPU_SETCW(dbl);
  ASSERT_EQ(facetor::fpu_control_word() & 0x300, _FPU_DOUBLE);
  facetor::set_extended_precision();
  int word = facetor::fpu_control_word();
  EXPECT_EQ(word & 0x300, _FPU_EXTENDED);
  EXPECT_EQ(word & ~0x300, static_cast<int>(dbl & ~0x300)) << "other control bits are kept";
  // Extended precision shows in long double arithmetic: 1 + 2^-63 is exact.
  volatile long double one = 1.0L;
  volatile long double tiny = 0x1p-63L;
  EXPECT_NE(one + tiny, one);
  _FPU_SETCW(saved);
}
#else
TEST(Fpu, NoX87) {
  facetor::set_extended_precision();
  EXPECT_EQ(facetor::fpu_control_word(), -1);
}
#endif
