#include "platform/x11/xkb_key_states.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace facetor {

namespace {

// The indicator bit named name, or fallback when the keymap has no such name.
int indicator_index(Display* display, const char* name, int fallback) {
  Atom atom = XInternAtom(display, name, True);
  if (atom == None) return fallback;
  int index = -1;
  Bool state = False;
  if (XkbGetNamedIndicator(display, atom, &index, &state, nullptr, nullptr) && index >= 0) {
    return index;
  }
  return fallback;
}

KeySym key_sym(PlatformKey key) {
  switch (key) {
    case PlatformKey::ScrollLock: return XK_Scroll_Lock;
    case PlatformKey::CapsLock: return XK_Caps_Lock;
    case PlatformKey::NumLock: return XK_Num_Lock;
    case PlatformKey::LeftShift: return XK_Shift_L;
    case PlatformKey::RightShift: return XK_Shift_R;
    case PlatformKey::LeftControl: return XK_Control_L;
    case PlatformKey::RightControl: return XK_Control_R;
    case PlatformKey::LeftAlt: return XK_Alt_L;
    case PlatformKey::RightAlt: return XK_Alt_R;
  }
  return NoSymbol;
}

// The server went away: the source answers "off" from now on, and the
// window's own connection reports the loss.
void on_connection_lost(Display* /*display*/, void* data) {
  static_cast<std::atomic<bool>*>(data)->store(true, std::memory_order_relaxed);
}

}  // namespace

XkbKeyStateSource::~XkbKeyStateSource() {
  if (display_ != nullptr && !lost_.load()) XCloseDisplay(display_);
}

bool XkbKeyStateSource::connect() {
  if (lost_.load(std::memory_order_relaxed)) return false;
  if (display_ != nullptr) return true;
  if (tried_) return false;
  tried_ = true;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  int reason = 0;
  display_ = XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &reason);
  if (display_ == nullptr) return false;
  XSetIOErrorExitHandler(display_, &on_connection_lost, &lost_);
  // Standard keymaps put Caps Lock on indicator 0 and Num Lock on 1.
  caps_index_ = indicator_index(display_, "Caps Lock", 0);
  num_index_ = indicator_index(display_, "Num Lock", 1);
  // The server reports every change of the indicators on this connection:
  // the state asked for once here is kept up to date from those reports,
  // so following the lock keys costs no round trip to the server. Without
  // the reports each look asks the server.
  int opcode = 0;
  int error_base = 0;
  if (XkbQueryExtension(display_, &opcode, &xkb_event_base_, &error_base, &major, &minor) &&
      XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbIndicatorStateNotify,
                            XkbAllIndicatorsMask, XkbAllIndicatorsMask)) {
    unsigned int state = 0;
    if (XkbGetIndicatorState(display_, XkbUseCoreKbd, &state) == Success) {
      indicators_ = state;
      indicator_reports_ = true;
    }
  }
  return true;
}

bool XkbKeyStateSource::read_indicators(unsigned int* state) {
  if (!indicator_reports_) return XkbGetIndicatorState(display_, XkbUseCoreKbd, state) == Success;
  // Only what has already arrived is read: XPending does not wait.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != xkb_event_base_) continue;
    const auto* any = reinterpret_cast<const XkbAnyEvent*>(&event);
    if (any->xkb_type != XkbIndicatorStateNotify) continue;
    indicators_ = reinterpret_cast<const XkbIndicatorNotifyEvent*>(&event)->state;
  }
  *state = indicators_;
  return true;
}

bool XkbKeyStateSource::is_toggled(PlatformKey key) {
  if (key == PlatformKey::ScrollLock) return scroll_lock_on_.load(std::memory_order_relaxed) != 0;
  if (key != PlatformKey::CapsLock && key != PlatformKey::NumLock) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connect()) return false;
  unsigned int state = 0;
  if (!read_indicators(&state)) return false;
  const int index = key == PlatformKey::CapsLock ? caps_index_ : num_index_;
  return index >= 0 && index < 32 && ((state >> index) & 1U) != 0;
}

bool XkbKeyStateSource::is_down(PlatformKey key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connect()) return false;
  const KeyCode code = XKeysymToKeycode(display_, key_sym(key));
  if (code == 0) return false;
  char keys[32] = {};
  XQueryKeymap(display_, keys);
  return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8) & 1U) != 0;
}

}  // namespace facetor
