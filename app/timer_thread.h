#pragma once

namespace facetor {

// Checks the event-timer table every millisecond until the shutdown flag is
// set, then marks the timer thread finished and returns.
void run_timer_thread();

}  // namespace facetor
