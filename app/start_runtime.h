// The process entry's start-up, shared by both programs.
#pragma once

#include "converter/fast_path/bulk_scan.h"

namespace facetor {

struct StartOptions {
  // The windowed program works in its executable's folder; the batch program
  // keeps the current directory.
  bool change_directory = true;
  // Step 9 waits for the next whole second of the calendar clock; tests that
  // start the runtime many times may skip the wait (the base is then 0).
  bool take_clock_base = true;
  // false: the base is taken from the current second without waiting for
  // the next one (the batch program, which shows no time of day).
  bool wait_for_whole_second = true;
  // Step 14 starts the timer thread. Without it (the batch program, which
  // arms no event timer and has nothing for it to do) the thread counts as
  // ended from the start, and the shutdown does not wait for it.
  bool start_timer_thread = true;
  // Step 15: open the window (nullptr: no window).
  void (*open_window)(int* argc, char** argv) = nullptr;
  // Step 16: the window library's event loop; never returns. Without one the
  // initial thread blocks for ever, or runs the main loop itself:
  void (*event_loop)() = nullptr;
  // The main loop on the initial thread instead of a thread of its own (the
  // batch program, whose initial thread has nothing else to do).
  bool main_loop_on_initial_thread = false;
  // With a window: run with the exit status before the process ends on
  // another thread than the window thread, once the window is open; brings
  // the window thread to a stop where it builds and tears down nothing (or
  // hands it the exit).
  void (*hold_window)(int status) = nullptr;
  // How the routine's bulk path runs (the batch program's --jobs).
  BulkPathOptions bulk;
};

// Steps 1 to 13: every shared record made afresh, in order. Tests call it to
// get a runtime without threads.
void prepare_runtime(int argc, char** argv, const StartOptions& options);

// The first thing a program does: the out-of-memory ending, then the process
// flags made afresh and the stop signals installed (app/termination_signals),
// so that a stop signal at any moment of the start-up ends the run the
// orderly way. Initial thread, before any other thread exists; start_runtime
// does it when the program has not (once only).
void start_stop_signals();

// Step 14: the program thread, then the timer thread and the main-loop
// thread (unless the options leave them out), detached.
void start_threads(const StartOptions& options);

// All sixteen steps; never returns.
[[noreturn]] void start_runtime(int argc, char** argv, const StartOptions& options);

// The program thread's body: the conversion routine.
[[noreturn]] void run_program_thread(const BulkPathOptions& bulk);

}  // namespace facetor
