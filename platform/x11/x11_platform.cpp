#include "platform/x11/x11_platform.h"

#include <X11/Xlib.h>

#include "platform/key_states.h"
#include "platform/message_box.h"
#include "platform/x11/x11_message_box.h"
#include "platform/x11/xkb_key_states.h"

namespace facetor {

namespace {

// The windowed program's answerers; they live until the process ends.
struct X11Platform {
  X11MessageBoxer boxer;
  XkbKeyStateSource key_states;
};

X11Platform& x11_platform() {
  static X11Platform* platform = new X11Platform;  // never destroyed: threads use it to the end
  return *platform;
}

// A lost connection is each connection's own business: its exit hook (the
// window's, a box's, the key states') decides what follows. The default
// handler would end the process at once from whichever thread met it.
int on_connection_lost(Display* /*display*/) { return 0; }

}  // namespace

void install_x11_platform() {
  // Several threads talk to X: the window thread, the main-loop thread (key
  // states) and whichever thread shows a message box.
  XInitThreads();
  XSetIOErrorHandler(&on_connection_lost);
  X11Platform& platform = x11_platform();
  set_message_boxer(&platform.boxer);
  set_key_state_source(&platform.key_states);
}

void x11_note_scroll_lock_press() { x11_platform().key_states.note_scroll_lock_press(); }

}  // namespace facetor
