// The process-wide flags by which the four threads tell each other to stop.
// Plain atomic words polled with short sleeps; relaxed order is enough for
// the flags themselves. The finished mask is the exception: it hands the file
// table from the parked program thread to the shutdown, so it is ORed in with
// release and read with acquire.
#pragma once

#include <atomic>
#include <cstdint>

namespace facetor {

struct ProcessFlags {
  // Written by end_program, the error dialog's No and the break keys;
  // read by the main-loop thread.
  std::atomic<uint8_t> stop_request{0};
  // Written by shut_down; read by the checkpoint, the input statement,
  // end_program, park_program_thread and the timer thread.
  std::atomic<uint8_t> shutdown_flag{0};
  // Bit 0 written by the pause keys (window thread); read by the checkpoint
  // and render_window.
  std::atomic<uint8_t> pause_flag{0};
  // Bit 0 written by the window's close message; read by the main-loop thread.
  std::atomic<int32_t> close_request{0};
  // Bit 0 ORed in by park_program_thread, bit 1 by the timer thread (release);
  // read by shut_down (acquire), which waits for 3.
  std::atomic<int32_t> finished_mask{0};
  // Set to 1 by end_program and the input statement; read by the main-loop
  // thread and update_display.
  std::atomic<int32_t> auto_display{1};
  // Written by the main-loop thread only; read by update_display (bit 3 is
  // the blink phase).
  std::atomic<int32_t> display_round{0};
  // Nothing changes it; shut_down passes it to the process end.
  std::atomic<int32_t> exit_status{0};
};

ProcessFlags& process_flags();
// Puts every flag back to its start-up value (tests).
void process_flags_reset();

// Parks the program thread: sets bit 0 of the finished mask, waits for the
// shutdown flag, then sleeps for ever. Never returns. Tests replace the
// waiting with a handler that unwinds (it must not return either).
[[noreturn]] void park_program_thread();
using ParkHandler = void (*)();
// nullptr restores the real parking.
void set_park_handler(ParkHandler handler);

}  // namespace facetor
