// The lock and modifier keys as the operating system sees them, for the
// start-up and the main loop's lock-key rounds. Without a display every key
// reads as up and untoggled; the windowed program installs the X11 source.
#pragma once

namespace facetor {

enum class PlatformKey {
  ScrollLock, CapsLock, NumLock,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
};

class KeyStateSource {
 public:
  virtual ~KeyStateSource() = default;
  virtual bool is_toggled(PlatformKey key) = 0;  // lock keys: the light is on
  virtual bool is_down(PlatformKey key) = 0;     // held right now
};

// nullptr restores the source where every key is up and untoggled.
void set_key_state_source(KeyStateSource* source);
bool key_state_toggled(PlatformKey key);
bool key_state_down(PlatformKey key);

}  // namespace facetor
