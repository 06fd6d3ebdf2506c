#include "app/main_loop.h"

#include <chrono>

#include "app/shutdown.h"
#include "console/keyboard.h"
#include "display/screen_refresh.h"
#include "platform/key_states.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

using std::chrono::milliseconds;

constexpr auto kRoundPause = milliseconds(16);
constexpr auto kLockLook = milliseconds(1);

// One lock key followed into the held-key list: when the system's toggled
// state differs from what the list says, the key goes up or down.
void follow_lock_key(PlatformKey key, int32_t code, int32_t platform_number) {
  bool on = key_state_toggled(key);
  bool held = key_held(code) != 0;
  if (on == held) return;
  held_record_platform_key(platform_number);
  if (held) key_up(code);
  else key_down(code);
  shift_state_update();
}

// The key round: Scroll Lock is only a state in the list (no key event);
// Caps Lock and Num Lock are keys.
void follow_lock_keys() {
  bool scroll_on = key_state_toggled(PlatformKey::ScrollLock);
  if (scroll_on != (key_held(kKeyScrollLockOn) != 0)) {
    if (scroll_on) held_add(kKeyScrollLockOn);
    else held_remove(kKeyScrollLockOn);
    shift_state_update();
  }
  follow_lock_key(PlatformKey::CapsLock, kKeyCapsLockOn, 301);
  follow_lock_key(PlatformKey::NumLock, kKeyNumLockOn, 300);
}

}  // namespace

void run_main_loop() {
  ProcessFlags& flags = process_flags();
  bool display_round = false;
  for (;;) {
    // A screen set-up asks the display to stand still while it works: the
    // round waits until the set-up frees the lock (display_lock_release
    // wakes it), looking again every 1 ms at the latest.
    if (display_lock_request()) {
      while (display_lock_waiting()) {
        process_flags_wait_flags([] { return !display_lock_waiting(); }, kLockLook);
      }
    }
    if (flags.close_request.load(std::memory_order_relaxed) & 1) shut_down();
    // The round's 16 ms pause; a stop or close request cuts it short, since
    // the round would only end in the shutdown anyway.
    process_flags_wait_flags(
        [&flags] {
          return flags.stop_request.load(std::memory_order_relaxed) != 0 ||
                 (flags.close_request.load(std::memory_order_relaxed) & 1) != 0;
        },
        kRoundPause);
    if (flags.close_request.load(std::memory_order_relaxed) & 1) shut_down();
    if (flags.stop_request.load(std::memory_order_relaxed)) shut_down();
    display_round = !display_round;
    if (display_round) {
      if (flags.auto_display.load(std::memory_order_relaxed) != 0) update_display();
      flags.display_round.fetch_add(1, std::memory_order_relaxed);
    } else {
      follow_lock_keys();
    }
  }
}

}  // namespace facetor
