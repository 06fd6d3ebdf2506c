// Lock and modifier key states read from the X server on a display
// connection of its own (the window's connection belongs to the window
// thread; this source is read by the start-up and the main-loop thread).
#pragma once

#include <atomic>
#include <mutex>

#include "platform/key_states.h"

struct _XDisplay;

namespace facetor {

class XkbKeyStateSource : public KeyStateSource {
 public:
  XkbKeyStateSource() = default;
  ~XkbKeyStateSource() override;
  XkbKeyStateSource(const XkbKeyStateSource&) = delete;
  XkbKeyStateSource& operator=(const XkbKeyStateSource&) = delete;

  // Caps Lock and Num Lock from their indicators; Scroll Lock from the
  // presses seen so far (off at start).
  bool is_toggled(PlatformKey key) override;
  // From the keyboard's key map: the key is held right now.
  bool is_down(PlatformKey key) override;

  // Written by the window thread's message hook; read by is_toggled on any
  // thread. Relaxed: it carries no other data.
  void note_scroll_lock_press() { scroll_lock_on_.fetch_xor(1, std::memory_order_relaxed); }

 private:
  // Opens the connection on first use; false when there is no display.
  bool connect();
  // The indicator bits as the server last reported them (or as it answers
  // now, when it sends no reports). Under mutex_, connected.
  bool read_indicators(unsigned int* state);

  std::mutex mutex_;  // one request at a time on the connection
  _XDisplay* display_ = nullptr;
  bool tried_ = false;
  int caps_index_ = -1;  // indicator bit of Caps Lock, -1 unknown
  int num_index_ = -1;
  int xkb_event_base_ = -1;
  bool indicator_reports_ = false;  // the server reports indicator changes
  unsigned int indicators_ = 0;     // the last state reported
  std::atomic<int> scroll_lock_on_{0};
  // Set when the connection is lost (by Xlib's exit hook, on the thread of
  // the call that found it); the connection is not used again.
  std::atomic<bool> lost_{false};
};

}  // namespace facetor
