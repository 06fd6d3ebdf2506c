// What the routine's first and last statements share with the process life
// around them: the command line the start-up keeps and the hand-over check
// cuts, and the mark the end statement sets once it waits for its key.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/string_value.h"

namespace facetor {

struct RoutineState {
  // Arguments after the program name: set by the start-up before the
  // program thread starts, then the program thread's own.
  StringValue* command_line = nullptr;
  // Set by end_program (program thread) once it waits for the closing key;
  // read by the batch program's key feeder and by tests. Relaxed.
  std::atomic<int32_t> end_wait_started{0};
};

RoutineState& routine_state();
void routine_state_reset();

}  // namespace facetor
