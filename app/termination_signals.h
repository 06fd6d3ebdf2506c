// The signals of the process.
//
// SIGINT, SIGTERM and SIGHUP end the program the orderly way, as the break
// keys do: the handler sets the stop request, the main-loop thread runs the
// one shutdown, and every byte printed so far reaches its file. A signal the
// parent left ignored (nohup's SIGHUP, a background job's SIGINT) stays
// ignored. The handlers stay installed: a second signal while the shutdown
// runs changes nothing, since that shutdown already ends the process within
// a round or two and ending at once would have to write the file buffers
// from inside a handler. They restart interrupted calls (SA_RESTART), so no
// thread's work is cut short by them.
//
// What makes a program thread that is blocked in a read, write or open
// return is the shutdown: it lets the file layer give up interrupted calls
// and then interrupts the program thread with a signal of its own (SIGURG,
// without SA_RESTART, unblocked only in the program thread), again every
// round until the thread has parked, so a wake that came just before the
// thread entered its call is followed by another.
//
// SIGPIPE and SIGXFSZ are ignored: a write to a pipe whose reader has gone
// fails with EPIPE, a write past the file-size limit (ulimit -f) with EFBIG,
// and either takes the path of every failed write instead of killing the
// process with its buffered lines.
#pragma once

namespace facetor {

// Start-up, before the threads exist (they inherit the signal mask).
void install_termination_signals();

// SIGPIPE and SIGXFSZ ignored only, for a run without the runtime
// (--any-layout).
void ignore_write_failure_signals();

// The signal that asked for the stop, 0 when none did (a signal that came
// after another stop was asked for is not counted).
int termination_signal();

// The program thread, as it starts: it is the thread that
// interrupt_program_thread wakes.
void program_thread_register();

// The shutdown: from now on interrupted calls of the file layer fail, and a
// call the program thread is blocked in is interrupted. Safe to call again
// and again, and before any program thread has registered.
void interrupt_program_thread();

// Forgets the signal and the program thread, and lets blocking calls retry
// again (tests).
void termination_signals_reset();

}  // namespace facetor
