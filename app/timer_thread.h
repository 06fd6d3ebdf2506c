#pragma once

namespace facetor {

// Checks the event-timer table every millisecond until the shutdown flag is
// set, then marks the timer thread finished and returns.
void run_timer_thread();

// Marks the timer thread finished without it ever running (a runtime that
// starts none).
void timer_thread_left_out();

}  // namespace facetor
