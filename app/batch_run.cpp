#include "app/batch_run.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "app/batch_names.h"
#include "app/batch_progress.h"
#include "app/start_runtime.h"
#include "app/termination_signals.h"
#include "console/keyboard.h"
#include "console/screen_pages.h"
#include "converter/conversion_routine.h"
#include "platform/message_box.h"
#include "platform/message_box_stderr.h"
#include "platform/process_exit.h"
#include "runtime/never_destroyed.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

using std::chrono::milliseconds;

constexpr int32_t kKeyBufferRoom = 15;
constexpr unsigned char kEnter = 13;

// Dialog lines on standard error, each after the progress line is erased.
class BatchBoxer : public MessageBoxer {
 public:
  BatchBoxer(bool answer_yes, BatchProgress& progress) : lines_(answer_yes), progress_(progress) {}
  BoxAnswer show(std::string_view text, std::string_view caption, BoxButtons buttons,
                 bool system_modal) override {
    progress_.erase();
    return lines_.show(text, caption, buttons, system_modal);
  }
  const StderrMessageBoxer& lines() const { return lines_; }

 private:
  StderrMessageBoxer lines_;
  BatchProgress& progress_;
};

struct Batch {
  BatchOptions options;
  BatchNames names;
  BatchProgress progress;
  BatchBoxer* boxer = nullptr;
};
Batch* batch = nullptr;

void type_key(unsigned char c) {
  while (key_buffer_count() >= kKeyBufferRoom) std::this_thread::sleep_for(milliseconds(1));
  on_char_down(c, 0, 0);
  on_char_up(c, 0, 0);
}

void type_line(const std::string& keys) {
  for (unsigned char c : keys) type_key(c);
  type_key(kEnter);
}

// The process end of the batch program: the status tells what the dialogs
// saw, and --screen prints the screen as the window would show it.
void batch_exit(int status) {
  if (batch != nullptr) {
    batch->progress.stop();
    batch_names_remove_link(batch->names);
    const StderrMessageBoxer& lines = batch->boxer->lines();
    if (lines.critical_errors() > 0) status = 3;
    else if (int sig = termination_signal()) status = 128 + sig;
    else if (status == 0 && lines.unhandled_errors() > 0) status = 1;
    if (batch->options.print_screen) {
      std::string text = screen_text();
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    }
  }
  std::exit(status);
}

// The initial thread types what a user would type, then idles while the
// main-loop thread ends the process.
void feed_keys() {
  type_line(*keys_for_name(batch->names.dxf));
  type_line(*keys_for_name(batch->names.obj));
  while (!app_state().end_wait_started.load(std::memory_order_relaxed))
    std::this_thread::sleep_for(milliseconds(5));
  type_key(' ');
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

std::string screen_text() {
  std::string out;
  const ScreenPage* page = display_page();
  if (page == nullptr || !page->is_text) return out;
  for (int32_t row = 0; row < page->height; ++row) {
    const uint8_t* cells = page->cells + static_cast<size_t>(row) * page->width * 2;
    int32_t end = page->width;
    while (end > 0 && cells[(end - 1) * 2] == ' ') --end;
    for (int32_t col = 0; col < end; ++col) out += static_cast<char>(cells[col * 2]);
    out += '\n';
  }
  return out;
}

void run_batch(int argc, char** argv, const BatchOptions& options) {
  // Both live until the process ends: exit handlers and threads use them.
  static NeverDestroyed<Batch> batch_record;
  Batch& state = *batch_record;
  state.options = options;
  // Nothing of the user's is touched before the DXF file is known readable.
  if (std::string problem = batch_names_prepare(options.dxf_name, options.obj_name, state.names);
      !problem.empty()) {
    std::fprintf(stderr, "facetor-batch: %s\n", problem.c_str());
    std::exit(2);
  }
  static NeverDestroyed<BatchBoxer> boxer_record(options.answer_yes, state.progress);
  state.boxer = &*boxer_record;
  batch = &state;
  BatchBoxer& boxer = *state.boxer;
  set_message_boxer(&boxer);
  set_process_exit_handler(batch_exit);

  StartOptions start;
  start.change_directory = false;
  start.idle_initial_thread = feed_keys;
  if (!options.quiet && isatty(STDERR_FILENO)) state.progress.start(options.dxf_name);
  // The runtime sees no arguments: none of them is a hand-over tail.
  char* no_arguments[] = {argv[0], nullptr};
  (void)argc;
  start_runtime(1, no_arguments, start);
}

}  // namespace facetor
