#include "app/app_state.h"

namespace facetor {

namespace {
AppState state;
}

AppState& app_state() { return state; }

void app_state_reset() {
  state.command_line = nullptr;
  state.clock_base = ClockBase{};
  state.event_timer = EventTimer{};
  state.end_wait_started.store(0);
}

}  // namespace facetor
