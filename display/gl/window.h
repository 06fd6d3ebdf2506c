// The window: one FreeGLUT window with an OpenGL context, its callbacks and
// the event loop. Everything here runs on the window thread.
#pragma once

#include <cstdint>

namespace facetor {

// Before any thread starts (setenv is not safe beside other threads): the
// software rasterizer draws on the thread that asks for the drawing, unless
// the user chose its thread count.
void choose_rasterizer_threads();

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

// The exit status when the window went away without a close request
// (destroyed by another program, or its connection to the X server lost).
inline constexpr int32_t kExitWindowLost = 1;

// True once the window is gone: nothing is drawn any more.
bool window_is_gone();

// Brings the window thread to a stop in its timer callback before the
// process ends (waits at most five seconds, less when the window thread is
// already held). Any thread but the window thread; called by the
// process end before the exit handlers run. When the window's connection is
// lost, the window thread holds that connection's lock, so it is the one
// that ends the process, with status, and the caller blocks for good.
void hold_window_thread(int status);

}  // namespace facetor
