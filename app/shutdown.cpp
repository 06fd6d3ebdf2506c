#include "app/shutdown.h"

#include <chrono>

#include "app/termination_signals.h"
#include "files/channels.h"
#include "platform/blocking_calls.h"
#include "platform/process_exit.h"
#include "runtime/errors.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

// How often the shutdown looks again whether the program thread has parked.
constexpr auto kParkLookPause = std::chrono::milliseconds(16);

}  // namespace

void shut_down() {
  ProcessFlags& flags = process_flags();
  flags.shutdown_flag.store(1, std::memory_order_relaxed);
  error_state().event_flag.store(1, std::memory_order_relaxed);
  process_flags_notify();
  // Blocks until the program thread has parked and the timer thread ended;
  // both wake it. Acquire: from here on this thread uses what the parked
  // program thread left in the file table. A program thread blocked in a
  // read, write or open is interrupted, again at each look until it has
  // parked (an interruption that came just before it entered its call does
  // not leave it blocked).
  for (;;) {
    // A program thread that has parked already is left alone; the blocking
    // calls give up all the same (the close-all's and the exit's writes).
    if ((flags.finished_mask.load(std::memory_order_acquire) & 1) == 0) {
      interrupt_program_thread();
    } else {
      blocking_calls_give_up();
    }
    if (process_flags_wait_flags(
            [&flags] { return flags.finished_mask.load(std::memory_order_acquire) == 3; },
            kParkLookPause))
      break;
  }
  // Does nothing while an error is pending (the dialog's No): the files are
  // then released by the process end, after the exit handlers have written
  // every buffered byte.
  channel_close_all();
  process_exit(flags.exit_status.load(std::memory_order_relaxed));
}

}  // namespace facetor
