// Runtime errors: the pending error, the event flag, the per-statement
// checkpoint and the dialogs that report errors to the user.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace facetor {

struct ErrorState {
  // Written by the program thread only (raise_error, checkpoint); read there
  // and by the shutdown path. Relaxed.
  std::atomic<uint32_t> pending_error{0};
  // Set by raise_error, shut_down, the pause key and the timer thread; cleared
  // only by the checkpoint. Relaxed: a flag set just after the clear is seen at
  // the next statement.
  std::atomic<int32_t> event_flag{0};
  // The statement number of the checkpoint that found the pending error.
  uint32_t error_line = 0;
  // Set to 1 by the floating-point exception handler, on whichever thread the
  // signal reached; taken (exchanged with 0) by the program thread in
  // checkpoint and raise_error, which then raise kErrDivisionByZero. The
  // handler may only do async-signal-safe work, so it cannot show the box
  // itself. Relaxed: the event flag it sets with it brings the checkpoint.
  std::atomic<int32_t> fpe_recorded{0};
};
static_assert(std::atomic<int32_t>::is_always_lock_free, "written by a signal handler");

ErrorState& error_state();
void error_state_reset();

// True while an error is pending: statement-level operations then do nothing.
inline bool error_pending() {
  return error_state().pending_error.load(std::memory_order_relaxed) != 0;
}

// The error numbers this program raises, named after their messages in the
// message table of errors.cpp (the number is what the user sees). Numbers of
// 500 and above are critical: "Out of memory" boxes that end the process, one
// number for each store that can fail to grow.
enum ErrorNumber : int32_t {
  kErrIllegalFunctionCall = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrDivisionByZero = 11,  // critical
  kErrBadFileNameOrNumber = 52,
  kErrFileNotFound = 53,
  kErrBadFileMode = 54,
  kErrFileAlreadyOpen = 55,
  kErrInputPastEndOfFile = 62,
  kErrBadFileName = 64,
  kErrDeviceUnavailable = 68,
  kErrPermissionDenied = 70,
  kErrFeatureUnavailable = 73,
  kErrPathFileAccessError = 75,
  kErrPathNotFound = 76,
  kErrInvalidHandle = 258,
  kErrOutOfMemoryGeneral = 257,  // critical, the box captioned "Critical Error #1"
  kErrOutOfMemoryPageTable = 502,
  kErrOutOfMemoryFreeSlots = 503,
  kErrOutOfMemoryStatic = 504,
  kErrOutOfMemoryDescriptorStack = 508,
  kErrOutOfMemoryStringList = 510,
  kErrOutOfMemoryTempList = 511,
  kErrOutOfMemoryHeap = 512,
  kErrOutOfMemoryBackupImage = 516,
  kErrOutOfMemoryScratchImage = 517,
};

int32_t raise_error(int32_t n);
// The critical error "Out of memory" (kErrOutOfMemoryGeneral): the buffered
// output written out, the critical box, the process end. For an allocation
// that failed anywhere, on any thread (the program thread, a worker, the
// main loop); it allocates nothing itself.
[[noreturn]] void end_out_of_memory();
void checkpoint(uint32_t statement);
void report_pending_error();
void dispatch_events();
void show_alert(std::string_view text);
void show_alert_number(int32_t n);
// Routes SIGFPE to a handler that records the exception and sets the event
// flag; the program thread raises kErrDivisionByZero at its next checkpoint or
// raise_error. Called on the program thread, which it takes note of.
void install_fpe_handler();

// The message of an error number; empty when it has none ("Unprintable error").
std::string_view error_message(uint32_t n);

// Called before any message box is shown and before the process ends from a
// critical error, so that every byte printed to a file is on disk while the
// user decides. The file channels install it.
using OutputFlushHook = void (*)();
void set_output_flush_hook(OutputFlushHook hook);
// Runs the hook where the file buffers may be written out (output_flush.h).
void run_output_flush_hook();
// What wakes a program thread blocked in a call when a critical error on
// another thread asks it to write out the buffers (set at start-up).
void set_critical_interrupter(void (*interrupt)());

}  // namespace facetor
