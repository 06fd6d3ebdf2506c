// The window's size and full-screen state, touched only on the window thread.
// Kept apart from the window library: what the state asks of the window
// (a new size, full screen, a redraw) goes through a small table of calls that
// the windowed program fills in and tests replace with a recorder.
#pragma once

#include <cstdint>

namespace facetor {

inline constexpr int32_t kRedrawRate = 60;  // redraws asked for per second
inline constexpr int32_t kTextScreenWidth = 640;
inline constexpr int32_t kTextScreenHeight = 400;

// Full-screen modes.
inline constexpr int32_t kWindowed = 0;
inline constexpr int32_t kFullScreenStretched = 1;
inline constexpr int32_t kFullScreenSquare = 2;
inline constexpr int32_t kNoFullScreenRequest = -1;

// Every field is read and written on the window thread only (the window
// library's callbacks, its timer and Alt+Enter all run there), so none of
// them is atomic.
struct WindowState {
  // The drawing area's size as last reported by on_reshape.
  int32_t window_width = kTextScreenWidth;
  int32_t window_height = kTextScreenHeight;
  // The size of the frame last shown; what the window should measure.
  int32_t requested_width = kTextScreenWidth;
  int32_t requested_height = kTextScreenHeight;
  // While set, a window of another size than the requested one is put back.
  int32_t fixed_size = 1;
  // 1 from a size or full-screen change asked of the window library until
  // the next on_reshape.
  int32_t resize_in_flight = 1;
  // Set by on_reshape; cleared by render_window when it next draws in full.
  int32_t reshape_pending = 0;
  // Set when the window system reports part of the window to be drawn again
  // (uncovered, mapped); cleared by render_window when it next draws in full.
  int32_t exposed = 0;
  int32_t full_screen_mode = kWindowed;
  // A mode waiting to be applied at the next full drawing.
  int32_t full_screen_request = kNoFullScreenRequest;
  // 1: in full screen the frame is drawn with linear filtering.
  int32_t smoothing = 0;
  // 1 when the OpenGL driver offers framebuffer objects.
  int32_t framebuffer_object = 0;
};

// What the window state asks of the window library. A null entry does nothing.
struct WindowSystemCalls {
  void (*reshape_window)(int32_t width, int32_t height) = nullptr;
  void (*post_redisplay)() = nullptr;
  void (*full_screen)() = nullptr;
  // Called by window_state_reshaped so the drawing sets its projection and
  // viewport afresh for the new size.
  void (*reset_drawing_state)() = nullptr;
};

WindowState& window_state();
// Puts the state back to its start-up values; the calls stay installed.
void window_state_reset();

void set_window_system_calls(const WindowSystemCalls& calls);

// Run by render_window before each full drawing, with the size of the frame
// about to be shown: keeps the window at that size while windowed and applies
// a waiting full-screen request once no resize is in flight.
void apply_window_state(int32_t frame_width, int32_t frame_height);
void apply_window_state(WindowState& state, const WindowSystemCalls& calls,
                        int32_t frame_width, int32_t frame_height);

// Alt+Enter: window, stretched, stretched smoothed, square, square smoothed,
// back to the window. Chains from a waiting request, not from the mode shown.
void toggle_full_screen();
void toggle_full_screen(WindowState& state);

// The state part of the reshape callback: the new drawing-area size, resize
// no longer in flight, a full drawing due.
void window_state_reshaped(int32_t width, int32_t height);
void window_state_reshaped(WindowState& state, const WindowSystemCalls& calls,
                           int32_t width, int32_t height);

}  // namespace facetor
