/*
 * Keeps one process-wide RoutineState, reset in place because its atomic member forbids
 * assignment.
 */
#include "converter/routine/routine_state.h"

namespace facetor {

namespace {
RoutineState state;
}

RoutineState& routine_state() { return state; }

void routine_state_reset() {
  state.command_line = nullptr;
  state.end_wait_started.store(0);
}

}  // namespace facetor
