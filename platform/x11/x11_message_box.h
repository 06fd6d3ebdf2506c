// Message boxes of the windowed program, drawn by the program itself: a
// top-level X11 window of its own, on a display connection of its own, with
// the text and the buttons painted from the built-in 8 by 16 glyphs. No font
// server, toolkit or second process is needed, so a box shows on any X
// server that shows the main window.
//
// The box is named after its caption, is transient for the main window and
// centred over it, and is a modal dialog to the window manager. Return
// presses the focused button (Yes at the start), Escape answers No (OK for
// an OK box), Tab and the arrow keys move the focus, Y and N answer at once;
// a click on a button answers with it; closing the box, or the box or its
// connection going away, counts as No (OK for an OK box).
#pragma once

#include <mutex>

#include "platform/message_box.h"

namespace facetor {

class X11MessageBoxer : public MessageBoxer {
 public:
  // Any thread; one box at a time (a second caller waits for the first box).
  BoxAnswer show(std::string_view text, std::string_view caption, BoxButtons buttons,
                 bool system_modal) override;

 private:
  std::mutex mutex_;
};

// The main window went away: every box shown now or later is closed at once
// (answered as closed), so that the shutdown is not held by a dialog that
// belongs to no window. Any thread; safe inside Xlib's hooks.
void x11_dismiss_message_boxes();

// The main window's X11 id once it exists (0: none yet), for placing boxes.
// Written by the window thread, read by whichever thread shows a box.
void x11_set_main_window(unsigned long window);
unsigned long x11_main_window();

}  // namespace facetor
