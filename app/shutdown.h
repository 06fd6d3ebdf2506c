#pragma once

namespace facetor {

// The one orderly end of the process (main-loop thread): sets the shutdown
// and event flags, waits until the program thread has parked and the timer
// thread has ended, closes every channel and exits with the exit status.
[[noreturn]] void shut_down();

// The main-loop thread's rounds of about 16 ms: every other round paints the
// display page into a frame, the others follow the lock keys; a stop or close
// request runs shut_down.
[[noreturn]] void run_main_loop();

}  // namespace facetor
