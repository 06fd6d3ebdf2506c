/*
 * Samples the process clock and the local time of day, both in milliseconds.
 */
#include "app/clock_base.h"

#include <ctime>

namespace facetor {

ClockBase take_clock_base(bool wait_for_next_second) {
  ClockBase base;
  time_t first = time(nullptr);
  time_t now = 0;
  if (first != static_cast<time_t>(-1)) {
    now = first;
    while (wait_for_next_second && now == first) now = time(nullptr);
  }
  base.process_ms = static_cast<int32_t>(static_cast<long long>(clock()) * 1000 / CLOCKS_PER_SEC);
  struct tm local {};
  // 01:02:03 gives 3723000; if either time call fails, the field keeps its 0.
  if (now != 0 && localtime_r(&now, &local) != nullptr)
    base.since_midnight_ms = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000;
  return base;
}

}  // namespace facetor
