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
//
// A program thread that waits outside the runtime for other threads (the
// scan's workers) steps aside while it waits: it touches no buffer then, so
// an ending thread takes the buffers over and writes them out itself at
// once, even when the thread it waits for is the one that ends the process.
// A program thread that comes back from its wait and finds its buffers taken
// parks, since the process is ending around it.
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

// The program thread, around a wait that touches no runtime state: while it
// is aside, a thread that ends the process may take the buffers over.
// output_flush_step_back parks the program thread when they were taken.
void output_flush_step_aside();
void output_flush_step_back();
class OutputFlushAside {
 public:
  OutputFlushAside() { output_flush_step_aside(); }
  // May park (a test's park handler unwinds from here).
  ~OutputFlushAside() noexcept(false) { output_flush_step_back(); }
  OutputFlushAside(const OutputFlushAside&) = delete;
  OutputFlushAside& operator=(const OutputFlushAside&) = delete;
};

}  // namespace facetor
