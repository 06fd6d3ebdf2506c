#include "app/start_runtime.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "app/clock_base.h"
#include "app/main_loop.h"
#include "app/out_of_memory.h"
#include "app/termination_signals.h"
#include "app/timer_thread.h"
#include "app/working_directory.h"
#include "console/keyboard.h"
#include "console/low_memory.h"
#include "console/screen_pages.h"
#include "converter/routine/conversion_routine.h"
#include "converter/routine/conversion_variables.h"
#include "converter/routine/routine_state.h"
#include "display/screen_refresh.h"
#include "files/channels.h"
#include "platform/key_states.h"
#include "platform/process_exit.h"
#include "platform/thread_wait.h"
#include "runtime/errors.h"
#include "runtime/never_destroyed.h"
#include "runtime/process_flags.h"
#include "runtime/string_value.h"

namespace facetor {

namespace {

// The arguments after the program name, joined with one blank between each two.
StringValue* make_command_line(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  StringValue* text = string_new(static_cast<uint32_t>(joined.size()), false);
  if (!joined.empty()) std::copy(joined.begin(), joined.end(), text->text);
  return text;
}

// The lock and modifier keys already held when the process starts, in this
// order; each key down is preceded by its platform key number.
void record_held_keys() {
  if (key_state_toggled(PlatformKey::ScrollLock)) held_add(kKeyScrollLockOn);
  struct Held {
    PlatformKey key;
    bool toggled;  // lock keys count when their light is on, others when held
    int32_t code;
    int32_t platform_number;
  };
  static constexpr Held kHeld[] = {
      {PlatformKey::ScrollLock, false, kKeyScrollLock, 302},
      {PlatformKey::LeftShift, false, kKeyLeftShift, 304},
      {PlatformKey::RightShift, false, kKeyRightShift, 303},
      {PlatformKey::LeftControl, false, kKeyLeftCtrl, 306},
      {PlatformKey::RightControl, false, kKeyRightCtrl, 305},
      {PlatformKey::LeftAlt, false, kKeyLeftAlt, 308},
      {PlatformKey::RightAlt, false, kKeyRightAlt, 307},
      {PlatformKey::CapsLock, true, kKeyCapsLockOn, 301},
      {PlatformKey::NumLock, true, kKeyNumLockOn, 300},
  };
  for (const Held& h : kHeld) {
    bool on = h.toggled ? key_state_toggled(h.key) : key_state_down(h.key);
    if (!on) continue;
    held_record_platform_key(h.platform_number);
    key_down(h.code);
  }
  shift_state_update();
  // Whatever these key downs queued is not the user's typing.
  key_hit_queue_clear();
  key_buffer_reset();
}

// The process never ends under a window thread that is still opening the
// window: the window library and the OpenGL driver's libraries are then
// being loaded and their state built, and the exit handlers would tear that
// state down under it. Whatever ends the process on another thread first
// waits here until the window is open, then has the window thread held.
struct WindowStartGate {
  // 1 while the window thread runs open_window. Written by the window thread
  // (release, with a wake); waited on by the exit gate (acquire).
  std::atomic<uint32_t> opening{0};
  std::thread::id window_thread;
  void (*hold_window)(int status) = nullptr;
};

WindowStartGate& window_start_gate() {
  static NeverDestroyed<WindowStartGate> gate;  // read by the last exit
  return *gate;
}

void wait_for_window_thread(int status) {
  WindowStartGate& gate = window_start_gate();
  if (std::this_thread::get_id() == gate.window_thread) return;
  while (gate.opening.load(std::memory_order_acquire) != 0) {
    word_wait(gate.opening, 1, std::chrono::nanoseconds(-1));
  }
  if (gate.hold_window != nullptr) gate.hold_window(status);
}

// Every record but the process flags and the signals' made afresh, then
// steps 1 to 13 in order.
void prepare_records_and_steps(int argc, char** argv, const StartOptions& options) {
  error_state_reset();
  app_state_reset();
  conversion_variables_reset();
  files_reset();
  files_init();  // every byte printed reaches its file however the process ends
  keyboard_state_reset();

  frames_reset();                                         // 1
  app_state().event_timer = EventTimer{};                 // 2
  if (options.change_directory) change_to_executable_folder();  // 3
  screen_state_reset();                                   // 4: font metrics, page table
  strings_init();                                         // 5, 7: static memory, shared texts
  low_memory_zero_fill();                                 // 6
  routine_state().command_line = make_command_line(argc, argv);  // 8
  if (options.take_clock_base) app_state().clock_base = take_clock_base(options.wait_for_whole_second);  // 9
  record_held_keys();                                     // 10
  glyph_tables_load();                                    // 11 (colours: step 4's table)
  set_text_mode();                                        // 12
  keyboard_device_register();                             // 13
}

// Written by start_stop_signals (the initial thread, before any other
// thread exists); read by start_runtime on the same thread.
bool stop_signals_started = false;

}  // namespace

void prepare_runtime(int argc, char** argv, const StartOptions& options) {
  process_flags_reset();
  termination_signals_reset();
  prepare_records_and_steps(argc, argv, options);
}

void start_stop_signals() {
  if (stop_signals_started) return;
  out_of_memory_ending_install();
  process_flags_reset();
  termination_signals_reset();
  install_termination_signals();
  stop_signals_started = true;
}

[[noreturn]] void run_program_thread(const BulkPathOptions& bulk) {
  program_thread_register();
  run_conversion(bulk);
}

void start_threads(const StartOptions& options) {
  std::thread([bulk = options.bulk] { run_program_thread(bulk); }).detach();
  if (options.start_timer_thread) {
    std::thread(run_timer_thread).detach();
  } else {
    timer_thread_left_out();
  }
  if (!options.main_loop_on_initial_thread) std::thread(run_main_loop).detach();
}

void start_runtime(int argc, char** argv, const StartOptions& options) {
  // The stop signals before anything that takes time (the wait for the next
  // whole second): a stop asked for from the first moment on is kept in the
  // stop request, and the main-loop thread ends the run the orderly way as
  // soon as it runs.
  start_stop_signals();
  prepare_records_and_steps(argc, argv, options);
  WindowStartGate& gate = window_start_gate();
  if (options.open_window) {
    gate.window_thread = std::this_thread::get_id();
    gate.hold_window = options.hold_window;
    gate.opening.store(1, std::memory_order_relaxed);
    set_process_exit_gate(wait_for_window_thread);
  }
  start_threads(options);  // 14
  if (options.open_window) {  // 15
    options.open_window(&argc, argv);
    gate.opening.store(0, std::memory_order_release);
    word_wake_all(gate.opening);
  }
  if (options.event_loop) options.event_loop();  // 16
  if (options.main_loop_on_initial_thread) run_main_loop();
  block_forever();
}

}  // namespace facetor
