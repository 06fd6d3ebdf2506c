// The state the process life keeps for the whole run, beside the process
// flags: the clock base and the event-timer table. The command line and the
// end statement's mark are the routine's (converter/routine/routine_state.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "app/clock_base.h"
#include "runtime/string_value.h"

namespace facetor {

// A timed event trap. This system has one entry and never arms it.
struct EventTimer {
  bool armed = false;
  int32_t interval_ms = 0;
  int32_t next_due_ms = 0;
};

struct AppState {
  ClockBase clock_base;
  EventTimer event_timer;
};

AppState& app_state();
void app_state_reset();

}  // namespace facetor
