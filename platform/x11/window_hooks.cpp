#include "platform/x11/window_hooks.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
// XESetWireToEvent and the wire event layout; the private header defines
// min and max as macros, so it comes last and they go again at once.
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
#undef min
#undef max

#include <atomic>

namespace facetor {

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// The hooks' record. Written by install_window_message_hooks on the window
// thread before the first event of the window is read; read by the hooks,
// which run on the same thread inside Xlib's event reading.
struct HookRecord {
  Display* display = nullptr;
  WireKeyCodes codes;
  WindowMessageSinks sinks;
  WireToEvent previous_client_message = nullptr;
  WireToEvent previous_key_press = nullptr;
  WireToEvent previous_key_release = nullptr;
  WireToEvent previous_expose = nullptr;
  WireToEvent previous_destroy = nullptr;
  // Whether the Pause key that is down went down with Ctrl (Break), so that
  // its release reports the same key.
  bool pause_with_ctrl = false;
};

HookRecord& hook_record() {
  static HookRecord record;
  return record;
}

// Set by ignore_window_errors (any thread), read by the error hook on
// whichever thread meets an error. Relaxed: it guards no other data.
std::atomic<bool> errors_ignored{false};

Bool pass_on(WireToEvent previous, Display* display, XEvent* event, xEvent* wire) {
  return previous != nullptr ? previous(display, event, wire) : False;
}

Bool on_client_message(Display* display, XEvent* event, xEvent* wire) {
  HookRecord& r = hook_record();
  const int type = wire->u.u.type & 0x7f;
  const WireAction action = decode_wire_event(
      r.codes, r.sinks, type, 0, 0, static_cast<unsigned long>(wire->u.clientMessage.u.l.type),
      static_cast<unsigned long>(static_cast<uint32_t>(wire->u.clientMessage.u.l.longs0)),
      &r.pause_with_ctrl);
  // False tells Xlib there is no event to queue.
  if (action == WireAction::DropClose) return False;
  return pass_on(r.previous_client_message, display, event, wire);
}

Bool on_key(Display* display, XEvent* event, xEvent* wire) {
  HookRecord& r = hook_record();
  const int type = wire->u.u.type & 0x7f;
  decode_wire_event(r.codes, r.sinks, type, wire->u.u.detail, wire->u.keyButtonPointer.state, 0,
                    0, &r.pause_with_ctrl);
  return pass_on(type == KeyPress ? r.previous_key_press : r.previous_key_release, display, event,
                 wire);
}

Bool on_expose(Display* display, XEvent* event, xEvent* wire) {
  HookRecord& r = hook_record();
  if (r.sinks.exposed != nullptr) r.sinks.exposed();
  return pass_on(r.previous_expose, display, event, wire);
}

Bool on_destroy(Display* display, XEvent* event, xEvent* wire) {
  HookRecord& r = hook_record();
  if (r.sinks.destroyed != nullptr) r.sinks.destroyed(wire->u.destroyNotify.window);
  return pass_on(r.previous_destroy, display, event, wire);
}

// Protocol errors of the connection: dropped once the window is gone,
// otherwise left to the process-wide handler.
int on_error(Display* /*display*/, xError* /*error*/, XExtCodes* /*codes*/, int* result) {
  if (!errors_ignored.load(std::memory_order_relaxed)) return 0;
  *result = 0;
  return 1;
}

void on_connection_lost(Display* /*display*/, void* /*data*/) {
  HookRecord& r = hook_record();
  errors_ignored.store(true, std::memory_order_relaxed);
  if (r.sinks.connection_lost != nullptr) r.sinks.connection_lost();
}

}  // namespace

void ignore_window_errors() { errors_ignored.store(true, std::memory_order_relaxed); }

WireAction decode_wire_event(const WireKeyCodes& codes, const WindowMessageSinks& sinks, int type,
                             uint8_t keycode, unsigned int state, unsigned long message_type,
                             unsigned long data0, bool* pause_with_ctrl) {
  if (type == ClientMessage) {
    if (codes.wm_protocols != 0 && message_type == codes.wm_protocols &&
        data0 == codes.wm_delete_window) {
      if (sinks.close_requested != nullptr) sinks.close_requested();
      return WireAction::DropClose;
    }
    return WireAction::PassOn;
  }
  if (type != KeyPress && type != KeyRelease) return WireAction::PassOn;
  const bool down = type == KeyPress;
  if (keycode >= 8 && sinks.raw_key != nullptr) sinks.raw_key(down, keycode - 8);
  if (keycode != 0 && keycode == codes.pause) {
    if (down) *pause_with_ctrl = (state & ControlMask) != 0;
    if (sinks.pause_key != nullptr) sinks.pause_key(*pause_with_ctrl, down ? 1 : -1);
  }
  if (down && keycode != 0 && keycode == codes.scroll_lock && sinks.scroll_lock_pressed != nullptr) {
    sinks.scroll_lock_pressed();
  }
  return WireAction::PassOn;
}

void install_window_message_hooks(Display* display, const WindowMessageSinks& sinks) {
  HookRecord& r = hook_record();
  r.sinks = sinks;
  if (display == nullptr || r.display == display) return;
  r.display = display;
  r.codes.wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  r.codes.wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  r.codes.pause = static_cast<uint8_t>(XKeysymToKeycode(display, XK_Pause));
  r.codes.scroll_lock = static_cast<uint8_t>(XKeysymToKeycode(display, XK_Scroll_Lock));
  // XESetWireToEvent takes the connection's lock itself.
  r.previous_client_message = XESetWireToEvent(display, ClientMessage, &on_client_message);
  r.previous_key_press = XESetWireToEvent(display, KeyPress, &on_key);
  r.previous_key_release = XESetWireToEvent(display, KeyRelease, &on_key);
  r.previous_expose = XESetWireToEvent(display, Expose, &on_expose);
  r.previous_destroy = XESetWireToEvent(display, DestroyNotify, &on_destroy);
  if (XExtCodes* codes = XAddExtension(display)) XESetError(display, codes->extension, &on_error);
  XSetIOErrorExitHandler(display, &on_connection_lost, nullptr);
}

}  // namespace facetor
