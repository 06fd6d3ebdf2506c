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

// The number reader's shortcut asks this: only the 64-bit significand with
// rounding to nearest counts, whatever the other bits.
TEST(Fpu, ExtendedAndToNearestReadsBothFields) {
  fpu_control_t saved;
  _FPU_GETCW(saved);
  const fpu_control_t others = static_cast<fpu_control_t>(saved & ~0x0F00);
  const struct {
    fpu_control_t bits;
    bool expected;
  } cases[] = {
      {_FPU_EXTENDED | _FPU_RC_NEAREST, true}, {_FPU_DOUBLE | _FPU_RC_NEAREST, false},
      {_FPU_SINGLE | _FPU_RC_NEAREST, false},  {_FPU_EXTENDED | _FPU_RC_UP, false},
      {_FPU_EXTENDED | _FPU_RC_DOWN, false},   {_FPU_EXTENDED | _FPU_RC_ZERO, false},
  };
  for (const auto& c : cases) {
    fpu_control_t word = static_cast<fpu_control_t>(others | c.bits);
    _FPU_SETCW(word);
    const int read = facetor::fpu_control_word();
    const bool answer = facetor::fpu_extended_and_to_nearest();
    _FPU_SETCW(saved);
    EXPECT_EQ(read, static_cast<int>(word));
    EXPECT_EQ(answer, c.expected) << std::hex << word;
  }
}
#else
TEST(Fpu, NoX87) {
  facetor::set_extended_precision();
  EXPECT_EQ(facetor::fpu_control_word(), -1);
}
#endif
