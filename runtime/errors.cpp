#include "runtime/errors.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>

#include "platform/message_box.h"
#include "platform/process_exit.h"
#include "runtime/output_flush.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

ErrorState state;

// How often a paused checkpoint looks at the flags again at the latest.
constexpr auto kPauseLook = std::chrono::milliseconds(10);

// Written by the file channels at start-up (set_output_flush_hook), read by
// whichever thread shows a box. Relaxed: the hook is set before any thread
// that could show a box starts.
std::atomic<OutputFlushHook> output_flush_hook{nullptr};

// Written at start-up (set_critical_interrupter), read by whichever thread
// raises a critical error.
std::atomic<void (*)()> critical_interrupter{nullptr};

struct MessageRow {
  uint32_t number;
  std::string_view text;
};

// number | message
constexpr MessageRow kMessages[] = {
    {1, "NEXT without FOR"},
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {8, "Label not defined"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {12, "Illegal in direct mode"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {17, "Cannot continue"},
    {18, "Function not defined"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {26, "FOR without NEXT"},
    {27, "Out of paper"},
    {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},
    {33, "Duplicate label"},
    {35, "Subprogram not defined"},
    {37, "Argument-count mismatch"},
    {38, "Array not defined"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {258, "Invalid handle"},
    {300, "Memory region out of range"},
    {301, "Invalid size"},
    {302, "Source memory region out of range"},
    {303, "Destination memory region out of range"},
    {304, "Source and destination memory regions out of range"},
    {305, "Source memory has been freed"},
    {306, "Destination memory has been freed"},
    {307, "Memory already freed"},
    {308, "Memory has been freed"},
    {309, "Memory not initialized"},
    {310, "Source memory not initialized"},
    {311, "Destination memory not initialized"},
    {312, "Source and destination memory not initialized"},
    {313, "Source and destination memory have been freed"},
};
static_assert(std::size(kMessages) == 68);

constexpr std::string_view kUnprintable = "Unprintable error";

struct CriticalRow {
  int32_t first;
  int32_t last;
  std::string_view text;
  std::string_view caption;  // empty: "Critical Error #" and the number minus 500
};

// first | last | box text | caption
constexpr CriticalRow kCriticals[] = {
    {11, 11, "Division by zero", "Critical Error"},
    {256, 256, "Out of stack space", "Critical Error"},
    {257, 257, "Out of memory", "Critical Error #1"},
    {259, 259, "Cannot find dynamic library file", "Critical Error"},
    {260, 261, "Sub/Function does not exist in dynamic library", "Critical Error"},
    {262, 262, "Function unavailable in NUBRA", "Critical Error"},
    {263, 263, "Paths/Filename illegal in NUBRA", "Critical Error"},
    {270, 270, "_GL command called outside of SUB _GL's scope", "Critical Error"},
    {271, 271, "END/SYSTEM called within SUB _GL's scope", "Critical Error"},
    {502, 518, "Out of memory", ""},
};

const CriticalRow* find_critical(int32_t n) {
  for (const CriticalRow& row : kCriticals)
    if (n >= row.first && n <= row.last) return &row;
  return nullptr;
}

// Numbers that become pending but are reported without the choice to go on.
bool is_critical_variant(uint32_t n) { return n >= 300 && n <= 313; }

// Allocates nothing of its own (the caption is made on the stack), so that
// it also ends a process that has run out of memory.
[[noreturn]] void show_critical_box(int32_t n, const CriticalRow& row) {
  char numbered[32];
  std::string_view caption = row.caption;
  if (caption.empty()) {
    const int length = std::snprintf(numbered, sizeof numbered, "Critical Error #%d", static_cast<int>(n - 500));
    caption = std::string_view(numbered, static_cast<size_t>(length));
  }
  output_flush_before_ending(critical_interrupter.load(std::memory_order_relaxed));
  message_box(row.text, caption, BoxButtons::Ok, true);
  process_exit(0);
}

// The kernel thread id of the thread that installed the floating-point
// exception handler (the program thread). Written before the handler is
// installed, read by the handler.
std::atomic<long> fpe_program_thread{0};

long current_thread_id() { return syscall(SYS_gettid); }

// Only async-signal-safe work here: lock-free atomic stores, gettid,
// sigaction and a futex wait (block_forever). The box is shown by the
// program thread.
extern "C" void on_floating_point_exception(int, siginfo_t* info, void*) {
  state.fpe_recorded.store(1, std::memory_order_relaxed);
  state.event_flag.store(1, std::memory_order_relaxed);
  // A signal sent by kill, raise or a timer (si_code 0 or below) can simply
  // return. A fault raised by the instruction itself would fault again on
  // return, so the thread cannot go on.
  if (info == nullptr || info->si_code <= 0) return;
  if (current_thread_id() == fpe_program_thread.load(std::memory_order_relaxed)) {
    // The program thread will reach no checkpoint: the default action ends
    // the process with the signal when the instruction faults again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGFPE, &fallback, nullptr);
    return;
  }
  // Any other thread waits here while the program thread reports the error
  // and ends the process.
  block_forever();
}

// Takes a floating-point exception the handler recorded and raises it: the
// critical box, then the end of the process.
void raise_recorded_fpe() {
  if (state.fpe_recorded.load(std::memory_order_relaxed) == 0) return;
  if (state.fpe_recorded.exchange(0, std::memory_order_relaxed) == 0) return;
  show_critical_box(kErrDivisionByZero, *find_critical(kErrDivisionByZero));
}

}  // namespace

ErrorState& error_state() { return state; }

void error_state_reset() {
  state.pending_error.store(0, std::memory_order_relaxed);
  state.event_flag.store(0, std::memory_order_relaxed);
  state.error_line = 0;
  state.fpe_recorded.store(0, std::memory_order_relaxed);
}

int32_t raise_error(int32_t n) {
  raise_recorded_fpe();
  if (const CriticalRow* row = find_critical(n)) show_critical_box(n, *row);
  uint32_t pending = state.pending_error.load(std::memory_order_relaxed);
  if (pending != 0) return static_cast<int32_t>(pending);
  if (n <= 0) n = 5;
  state.pending_error.store(static_cast<uint32_t>(n), std::memory_order_relaxed);
  state.event_flag.store(1, std::memory_order_relaxed);
  return n;
}

void checkpoint(uint32_t statement) {
  state.event_flag.store(0, std::memory_order_relaxed);
  output_flush_serve();
  raise_recorded_fpe();
  ProcessFlags& flags = process_flags();
  // While paused: the key that ends the pause and the shutdown both wake
  // this thread; it looks again every 10 ms at the latest.
  auto pause_over = [&flags] {
    return flags.shutdown_flag.load(std::memory_order_relaxed) != 0 ||
           (flags.pause_flag.load(std::memory_order_relaxed) & 1) == 0;
  };
  for (;;) {
    if (flags.shutdown_flag.load(std::memory_order_relaxed)) park_program_thread();
    if (!(flags.pause_flag.load(std::memory_order_relaxed) & 1)) break;
    process_flags_wait_flags(pause_over, kPauseLook);
  }
  if (state.pending_error.load(std::memory_order_relaxed) != 0) {
    state.error_line = statement;
    report_pending_error();
  } else {
    dispatch_events();
  }
}

void report_pending_error() {
  uint32_t n = state.pending_error.load(std::memory_order_relaxed);
  bool critical = is_critical_variant(n);
  std::string_view message = error_message(n);
  if (message.empty()) message = kUnprintable;

  std::string body = "Line:" + std::to_string(state.error_line) + "\n";
  body += message;
  if (!critical) body += "\nContinue?";
  std::string caption = (critical ? "Critical Error #" : "Unhandled Error #") + std::to_string(n);

  run_output_flush_hook();
  if (critical) {
    message_box(body, caption, BoxButtons::Ok, false);
    process_exit(0);
  }
  if (message_box(body, caption, BoxButtons::YesNo, true) != BoxAnswer::Yes) {
    // The error stays pending, so the shutdown's close-all does nothing.
    request_stop();
    park_program_thread();
  }
  state.pending_error.store(0, std::memory_order_relaxed);
}

// This program enables no event traps, so there is never anything to hand on.
void dispatch_events() {}

void end_out_of_memory() {
  raise_error(kErrOutOfMemoryGeneral);
  process_exit(0);  // not reached: the critical error ends the process
}

void show_alert(std::string_view text) {
  run_output_flush_hook();
  message_box(text, "Alert", BoxButtons::Ok, false);
}

void show_alert_number(int32_t n) { show_alert(std::to_string(n)); }

void install_fpe_handler() {
  fpe_program_thread.store(current_thread_id(), std::memory_order_relaxed);
  struct sigaction action {};
  action.sa_sigaction = on_floating_point_exception;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
}

std::string_view error_message(uint32_t n) {
  for (const MessageRow& row : kMessages)
    if (row.number == n) return row.text;
  return {};
}

void set_output_flush_hook(OutputFlushHook hook) { output_flush_hook.store(hook, std::memory_order_relaxed); }

void set_critical_interrupter(void (*interrupt)()) {
  critical_interrupter.store(interrupt, std::memory_order_relaxed);
}

void run_output_flush_hook() {
  // The buffers are the program thread's (see output_flush.h): an alert on
  // another thread leaves them alone.
  if (!output_flush_here()) return;
  if (OutputFlushHook hook = output_flush_hook.load(std::memory_order_relaxed)) hook();
}

}  // namespace facetor
