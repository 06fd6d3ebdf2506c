/*
 * Restarts the console by running its parts' own resets in sequence.
 */
#include "console/console.h"

#include "console/input_statement.h"
#include "console/keyboard.h"
#include "console/low_memory.h"
#include "console/screen_pages.h"

namespace facetor {

void console_reset() {
  low_memory_zero_fill();
  screen_state_reset();
  keyboard_state_reset();
  input_destinations_reset();
  set_key_script(nullptr);
  set_handed_input(nullptr);
  // Must follow the zero fill, which would wipe head and tail.
  key_buffer_reset();
}

}  // namespace facetor
