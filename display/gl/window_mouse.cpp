/*
 * Records each mouse action in a ring of events, and adds a state snapshot to the history only
 * when a tracked button flips or a motion changes the position. Movement is measured against
 * last_x and last_y before they are overwritten. A wheel turn takes the button path twice.
 */
#include "display/gl/window_mouse.h"

namespace facetor {

namespace {

void queue_push(MouseRecords& m, const MouseEvent& e) {
  // Dropping the oldest frees the slot the new event takes: with queue_first at 65535 it becomes
  // 0, and the write lands on 65535.
  if (m.queue_count == kMouseQueueSize) {
    m.queue_first = (m.queue_first + 1) % kMouseQueueSize;
    --m.queue_count;
  }
  m.queue[(m.queue_first + m.queue_count) % kMouseQueueSize] = e;
  ++m.queue_count;
}

void history_push(MouseRecords& m, const MouseDeviceState& s) {
  if (m.history.size() == m.history_room) {
    if (m.history_room < static_cast<size_t>(kMouseHistoryLimit)) {
      m.history_room *= 2;
    } else {
      m.history.erase(m.history.begin());
    }
  }
  m.history.push_back(s);
}

}  // namespace

MouseRecords& mouse_records() {
  static MouseRecords records;
  return records;
}

void mouse_button(MouseRecords& m, int32_t button, bool down, int32_t x, int32_t y) {
  queue_push(m, {down ? MouseEventKind::Press : MouseEventKind::Release, button, x, y,
                 x - m.last_x, y - m.last_y});
  m.last_x = x;
  m.last_y = y;
  // Wheel buttons 3 and 4 are queued but stop here: a snapshot has slots for 0 to 2 only.
  if (button < 0 || button >= kMouseButtons) return;
  MouseDeviceState s = m.history.back();
  if ((s.buttons[button] != 0) == down) return;
  s.buttons[button] = down ? 1 : 0;
  s.x = x;
  s.y = y;
  history_push(m, s);
}

void mouse_motion(MouseRecords& m, int32_t x, int32_t y) {
  queue_push(m, {MouseEventKind::Motion, -1, x, y, x - m.last_x, y - m.last_y});
  m.last_x = x;
  m.last_y = y;
  MouseDeviceState s = m.history.back();
  if (s.x == x && s.y == y) return;
  s.x = x;
  s.y = y;
  history_push(m, s);
}

void mouse_wheel(MouseRecords& m, int32_t direction, int32_t x, int32_t y) {
  const int32_t button = direction > 0 ? kWheelUpButton : kWheelDownButton;
  mouse_button(m, button, true, x, y);
  mouse_button(m, button, false, x, y);
}

}  // namespace facetor
