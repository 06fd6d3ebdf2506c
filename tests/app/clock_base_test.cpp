// The clock base: the time of day of a whole second, taken at once when the
// program does not wait for the next second.
#include <gtest/gtest.h>

#include <ctime>

#include "app/clock_base.h"

namespace facetor::testing {
namespace {

int32_t seconds_since_midnight(time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

TEST(ClockBase, WithoutWaitingTheBaseIsTheCurrentSecond) {
  for (int i = 0; i < 3; ++i) {
    const time_t before = time(nullptr);
    const ClockBase base = take_clock_base(false);
    const time_t after = time(nullptr);
    EXPECT_EQ(base.since_midnight_ms % 1000, 0);
    const int32_t s = base.since_midnight_ms / 1000;
    // Across midnight the range wraps; then either end is the answer.
    const int32_t lo = seconds_since_midnight(before), hi = seconds_since_midnight(after);
    if (lo <= hi) {
      EXPECT_GE(s, lo);
      EXPECT_LE(s, hi);
    } else {
      EXPECT_TRUE(s >= lo || s <= hi);
    }
    EXPECT_GE(base.process_ms, 0);
  }
}

}  // namespace
}  // namespace facetor::testing
