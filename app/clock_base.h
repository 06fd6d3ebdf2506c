// The base of the time-of-day services, taken right after a whole second.
#pragma once

#include <cstdint>

namespace facetor {

struct ClockBase {
  int32_t process_ms = 0;       // the process clock in milliseconds
  int32_t since_midnight_ms = 0;  // local time of day at the base second
};

// With wait_for_next_second, busy-waits for the calendar clock's next second
// (up to one second) so that the base falls on a whole second; without it the
// base is the current second, taken at once.
ClockBase take_clock_base(bool wait_for_next_second = true);

}  // namespace facetor
