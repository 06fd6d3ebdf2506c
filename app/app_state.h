// The state the process life keeps for the whole run, beside the process
// flags: the command line text, the clock base, the event-timer table and the
// phase marks the batch program watches.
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
  StringValue* command_line = nullptr;  // arguments after the program name
  ClockBase clock_base;
  EventTimer event_timer;
  // Set by end_program (program thread) once it waits for the closing key;
  // read by the batch program's key feeder. Relaxed.
  std::atomic<int32_t> end_wait_started{0};
};

AppState& app_state();
void app_state_reset();

}  // namespace facetor
