// Who may write out the file buffers. They belong to the program thread,
// which fills them without a lock: only it may write them out, or a thread
// that comes after it has parked (the finished mask, ORed in with release
// and read with acquire, hands them over), or any thread while no program
// thread runs (start-up, in-process tests).
//
// A thread other than the program thread that ends the process (a critical
// error raised on the window, main-loop or a worker thread) asks the program
// thread to write them out: the program thread does so at its next
// checkpoint (a blocked read or write is interrupted so that it gets there)
// and parks; the ending thread waits for that, at most kHandOverLimit, and
// then goes on to its box and the process end.
#pragma once

#include <chrono>

namespace facetor {

inline constexpr std::chrono::seconds kHandOverLimit{2};

// The program thread, as it starts.
void output_flush_register_program_thread();
// Forgets the program thread and any request (tests; a fresh runtime).
void output_flush_reset();

// True when the calling thread may write out the file buffers now.
bool output_flush_here();

// Before a critical error ends the process from whichever thread: writes out
// the buffers here when this thread may, else hands the job to the program
// thread as described above. interrupt wakes a program thread blocked in a
// call (nullptr: none).
void output_flush_before_ending(void (*interrupt)());

// The checkpoint, on the program thread: serves a request of
// output_flush_before_ending (writes out the buffers, then parks).
void output_flush_serve();

}  // namespace facetor
