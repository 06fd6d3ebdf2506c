// What the mouse does in the window, recorded for readers outside this
// system (it has none): a queue of events and the mouse device's state
// history. Written on the window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace facetor {

inline constexpr int32_t kMouseQueueSize = 65536;
inline constexpr int32_t kMouseHistoryLimit = 1024;
inline constexpr int32_t kMouseButtons = 3;
// A wheel turn is a press and a release of one of these extra buttons.
inline constexpr int32_t kWheelUpButton = 3;
inline constexpr int32_t kWheelDownButton = 4;

enum class MouseEventKind : int32_t { Press, Release, Motion };

struct MouseEvent {
  MouseEventKind kind;
  int32_t button;  // 0 left, 1 middle, 2 right, 3/4 wheel; -1 for motion
  int32_t x, y;    // window pixels
  int32_t dx, dy;  // motion since the previous event
};

struct MouseDeviceState {
  uint8_t buttons[kMouseButtons];
  int32_t x, y;
};

struct MouseRecords {
  // Ring of events; the oldest is dropped when it is full.
  std::vector<MouseEvent> queue = std::vector<MouseEvent>(kMouseQueueSize);
  int32_t queue_first = 0;
  int32_t queue_count = 0;
  // The mouse device's states, oldest first: room doubles from 2 up to the
  // limit, then the oldest state makes way.
  std::vector<MouseDeviceState> history = std::vector<MouseDeviceState>(1, MouseDeviceState{});
  size_t history_room = 2;
  int32_t last_x = 0, last_y = 0;
};

MouseRecords& mouse_records();

void mouse_button(MouseRecords& m, int32_t button, bool down, int32_t x, int32_t y);
void mouse_motion(MouseRecords& m, int32_t x, int32_t y);
void mouse_wheel(MouseRecords& m, int32_t direction, int32_t x, int32_t y);

}  // namespace facetor
