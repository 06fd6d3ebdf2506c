// The windowed program's X11 seams: Xlib set up for threads, message boxes
// drawn in windows of their own, lock-key states read through Xkb, and the hook on the window's
// display connection that turns raw window messages into keyboard events.
#pragma once

namespace facetor {

// Called first thing by the windowed program, before any other Xlib call:
// XInitThreads, then the message boxer and the Xkb key-state source.
void install_x11_platform();

// A Scroll Lock key press seen by the window's message hook. Scroll Lock has
// no indicator on stock X keymaps, so its toggled state starts off and flips
// with every press. Any thread; lock-free.
void x11_note_scroll_lock_press();

}  // namespace facetor
