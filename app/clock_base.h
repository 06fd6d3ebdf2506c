// The base of the time-of-day services, taken right after a whole second.
#pragma once

#include <cstdint>

namespace facetor {

struct ClockBase {
  int32_t process_ms = 0;       // the process clock in milliseconds
  int32_t since_midnight_ms = 0;  // local time of day at the base second
};

// Busy-waits for the calendar clock's next second (up to one second).
ClockBase take_clock_base();

}  // namespace facetor
