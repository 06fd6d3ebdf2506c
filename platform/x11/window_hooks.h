// Raw window messages taken from the window library's own display
// connection, before the library sees them. The conversion hooks run inside
// Xlib with the connection locked, so they and every sink they call must not
// call Xlib.
#pragma once

#include <cstdint>

struct _XDisplay;

namespace facetor {

// Where the hook sends what it sees; a null entry drops that kind.
struct WindowMessageSinks {
  // The window system asked to close the window. The message itself is
  // dropped, so the window library never destroys the window.
  void (*close_requested)() = nullptr;
  // Pause (or, with Ctrl held, Break) went down (+1) or up (-1).
  void (*pause_key)(bool with_ctrl, int32_t direction) = nullptr;
  // Every key press and release, with the key's scan code (X keycode - 8).
  void (*raw_key)(bool down, int32_t scan_code) = nullptr;
  // The Scroll Lock key went down.
  void (*scroll_lock_pressed)() = nullptr;
  // Part of the window must be drawn again (it was uncovered or mapped).
  void (*exposed)() = nullptr;
  // A window of the connection was destroyed (by anyone).
  void (*destroyed)(unsigned long window) = nullptr;
  // The connection to the X server is gone (the server ended, or the client
  // was killed). Called on the thread whose Xlib call found it, with the
  // connection unusable; it may block that thread for good. When it returns,
  // Xlib goes on with a dead connection whose calls do nothing.
  void (*connection_lost)() = nullptr;
};

// Installs the hooks on display (the window library's connection, with its
// window already made). Call on the thread that owns the connection, outside
// any event processing. Installing again replaces the sinks only.
void install_window_message_hooks(_XDisplay* display, const WindowMessageSinks& sinks);

// From now on the connection's protocol errors are dropped: the window is
// gone, and the window library's last requests for it (at the process end)
// must not end the process on their own. Any thread; lock-free.
void ignore_window_errors();

// What one wire event means to the hook; the decoding is separate from Xlib
// so that it can be checked on made-up events.
enum class WireAction { PassOn, DropClose };
struct WireKeyCodes {
  unsigned long wm_protocols = 0;     // atoms interned at install time
  unsigned long wm_delete_window = 0;
  uint8_t pause = 0;                  // keycodes, 0 when the keymap has none
  uint8_t scroll_lock = 0;
};
// type: the wire event's type without the sent-event bit; for a key event
// keycode and state are its detail and modifier state; for a client message
// message_type and data0 are its type and first long.
WireAction decode_wire_event(const WireKeyCodes& codes, const WindowMessageSinks& sinks,
                             int type, uint8_t keycode, unsigned int state,
                             unsigned long message_type, unsigned long data0,
                             bool* pause_with_ctrl);

}  // namespace facetor
