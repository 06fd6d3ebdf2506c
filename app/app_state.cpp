/*
 * Holds the process's one AppState object; a reset restores its defaults, then resets the
 * routine's state.
 */
#include "app/app_state.h"

#include "converter/routine/routine_state.h"

namespace facetor {

namespace {
AppState state;
}

AppState& app_state() { return state; }

void app_state_reset() {
  state.clock_base = ClockBase{};
  state.event_timer = EventTimer{};
  routine_state_reset();
}

}  // namespace facetor
