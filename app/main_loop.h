#pragma once

namespace facetor {

// The main-loop thread's rounds of about 16 ms: every other round paints the
// display page into a frame, the others follow the lock keys; a stop or close
// request runs shut_down (app/shutdown.h).
[[noreturn]] void run_main_loop();

}  // namespace facetor
