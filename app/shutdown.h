#pragma once

namespace facetor {

// The one orderly end of the process (main-loop thread): sets the shutdown
// and event flags, waits until the program thread has parked and the timer
// thread has ended, closes every channel and exits with the exit status.
[[noreturn]] void shut_down();

}  // namespace facetor
