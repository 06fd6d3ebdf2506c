// The window: one FreeGLUT window with an OpenGL context, its callbacks and
// the event loop. Everything here runs on the window thread.
#pragma once

#include <cstdint>

namespace facetor {

// Opens the 640 by 400 window titled "Untitled" and registers its callbacks.
// Ends the process with status 1 when the display mode is not available.
void open_window(int* argc, char** argv);

// The window library's event loop; never returns (the process ends from the
// main-loop thread's shutdown).
[[noreturn]] void run_window_event_loop();

// Callbacks, registered by open_window.
void on_timer_tick(int value);
void on_reshape(int width, int height);

// The redraw timer's delay after its 4 ms sleep, in milliseconds.
int32_t timer_delay_ms();

}  // namespace facetor
