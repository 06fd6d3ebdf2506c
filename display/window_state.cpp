#include "display/window_state.h"

namespace facetor {

namespace {

struct WindowRecord {
  WindowState state;
  WindowSystemCalls calls;
};

WindowRecord& window_record() {
  static WindowRecord record;
  return record;
}

void call(void (*fn)()) {
  if (fn != nullptr) fn();
}

}  // namespace

WindowState& window_state() { return window_record().state; }
void window_state_reset() { window_record().state = WindowState{}; }

void set_window_system_calls(const WindowSystemCalls& calls) { window_record().calls = calls; }

void apply_window_state(int32_t frame_width, int32_t frame_height) {
  WindowRecord& record = window_record();
  apply_window_state(record.state, record.calls, frame_width, frame_height);
}

void apply_window_state(WindowState& state, const WindowSystemCalls& calls,
                        int32_t frame_width, int32_t frame_height) {
  // 1. Size policy, only while windowed with no full-screen change waiting.
  if (state.full_screen_mode == kWindowed && state.full_screen_request == kNoFullScreenRequest) {
    const bool requested_changed =
        state.requested_width != frame_width || state.requested_height != frame_height;
    state.requested_width = frame_width;
    state.requested_height = frame_height;
    const bool size_differs = state.window_width != state.requested_width ||
                              state.window_height != state.requested_height;
    if (size_differs && (state.fixed_size != 0 || requested_changed)) {
      if (calls.reshape_window != nullptr) {
        calls.reshape_window(state.requested_width, state.requested_height);
      }
      call(calls.post_redisplay);
      state.resize_in_flight = 1;
    }
  }

  // 2. A waiting full-screen request, once no resize is in flight.
  if (state.resize_in_flight == 0 && state.full_screen_request != kNoFullScreenRequest) {
    if (state.full_screen_request == kWindowed) {
      if (state.full_screen_mode != kWindowed) {
        state.resize_in_flight = 1;
        if (calls.reshape_window != nullptr) calls.reshape_window(frame_width, frame_height);
        call(calls.post_redisplay);
      }
      state.full_screen_mode = kWindowed;
    } else {
      // Between the two full-screen forms the window library has nothing to do.
      if (state.full_screen_mode == kWindowed) call(calls.full_screen);
      state.full_screen_mode = state.full_screen_request;
    }
    state.full_screen_request = kNoFullScreenRequest;
  }
}

void toggle_full_screen() { toggle_full_screen(window_record().state); }

void toggle_full_screen(WindowState& state) {
  const int32_t current = state.full_screen_request != kNoFullScreenRequest
                              ? state.full_screen_request
                              : state.full_screen_mode;
  int32_t next;
  if (current == kFullScreenSquare && state.smoothing == 1) {
    next = kWindowed;  // smoothing stays 1 until the next full screen
  } else if (state.smoothing == 0 && current != kWindowed) {
    state.smoothing = 1;
    next = current;
  } else {
    next = current + 1;
    state.smoothing = 0;
  }
  // 3. A press that lands on the mode already shown needs no request; one left
  // waiting from an earlier press would otherwise switch away from it.
  state.full_screen_request = next != state.full_screen_mode ? next : kNoFullScreenRequest;
}

void window_state_reshaped(int32_t width, int32_t height) {
  WindowRecord& record = window_record();
  window_state_reshaped(record.state, record.calls, width, height);
}

void window_state_reshaped(WindowState& state, const WindowSystemCalls& calls,
                           int32_t width, int32_t height) {
  state.window_width = width;
  state.window_height = height;
  state.resize_in_flight = 0;
  state.reshape_pending = 1;
  call(calls.reset_drawing_state);
}

}  // namespace facetor
