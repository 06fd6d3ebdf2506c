/*
 * Sets up a conversion without a window, hands control to the runtime and chooses the exit status
 * when the process ends. run_batch prepares the two names first, then installs the message boxer
 * and the exit handler, and starts the runtime last. From there control comes back through
 * batch_exit, which reaches its data through the file-level batch pointer because it is passed
 * only a status. The conversion's shared counters feed both the progress line and the closing
 * warning about faces.
 */
#include "app/batch_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_state.h"
#include "app/batch_names.h"
#include "app/batch_progress.h"
#include "app/drawing_process.h"
#include "app/start_runtime.h"
#include "app/termination_signals.h"
#include "console/input_statement.h"
#include "console/screen_pages.h"
#include "converter/fast_path/bulk_scan.h"
#include "converter/routine/conversion_routine.h"
#include "platform/fs.h"
#include "platform/message_box.h"
#include "platform/message_box_stderr.h"
#include "platform/process_exit.h"
#include "runtime/failure.h"
#include "runtime/never_destroyed.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {


// Dialog lines on standard error, each after the progress line is erased.
class BatchBoxer : public MessageBoxer {
 public:
  BatchBoxer(bool answer_yes, BatchProgress& progress) : lines_(answer_yes), progress_(progress) {}
  BoxAnswer show(std::string_view text, std::string_view caption, BoxButtons buttons,
                 bool system_modal) override {
    progress_.erase();
    return lines_.show(text, caption, buttons, system_modal);
  }
  // batch_exit reads the error counts from here to choose the status.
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
// Null until run_batch has set the record's boxer, so once it is non-null batch_exit can use boxer
// without a check.
Batch* batch = nullptr;

// Prints the final screen; false when standard output did not take it.
bool print_screen() {
  const std::string text = screen_text();
  // Cleared so that the message below cannot show an error left by an earlier call; if it is still
  // 0 after a failure, EIO is named instead.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // fwrite may only have filled the buffer, so a full disk can first show itself here.
  const bool flushed = std::fflush(stdout) == 0;
  if (written && flushed && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "facetor-batch: standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return false;
}

// The process end of the batch program: the status tells what the dialogs
// saw, and --screen prints the screen as the window would show it.
void batch_exit(int status) {
  if (batch != nullptr) {
    batch->progress.stop();
    const StderrMessageBoxer& lines = batch->boxer->lines();
    // The first match wins: a critical error gives 3 even after a signal, a signal such as SIGTERM
    // (15) gives 128 + 15 = 143, and unhandled errors only turn a 0 into 1.
    if (lines.critical_errors() > 0) status = 3;
    else if (int sig = termination_signal()) status = 128 + sig;
    else if (status == 0 && lines.unhandled_errors() > 0) status = 1;
    const ConversionProgress& p = conversion_progress();
    if (status == 0) {
      const std::string warning = skipped_faces_warning(
          p.faces_seen.load(std::memory_order_relaxed), p.faces_written.load(std::memory_order_relaxed));
      if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    }
    // A failed print turns 0 into 1 but keeps a status that already tells of trouble.
    if (batch->options.print_screen && !print_screen() && status == 0) status = 1;
  }
  std::exit(status);
}

}  // namespace

std::string skipped_faces_warning(int64_t seen, int64_t written) {
  // With 10 seen and 8 written the text says "2 of 10"; the empty string tells batch_exit to print
  // nothing.
  if (seen <= written) return {};
  return "facetor-batch: warning: " + std::to_string(seen - written) + " of " + std::to_string(seen) +
         " 3DFACE entities were not converted: their groups are not in the fixed layout; the default reader"
         " (without --fixed-layout) converts them";
}

std::string screen_text() {
  std::string out;
  const ScreenPage* page = display_page();
  if (page == nullptr || !page->is_text) return out;
  for (int32_t row = 0; row < page->height; ++row) {
    // A cell is two bytes with the character first, so row 2 of an 80-column page starts at byte 2
    // * 80 * 2 = 320.
    const uint8_t* cells = page->cells + static_cast<size_t>(row) * page->width * 2;
    // Only spaces are cut, and a row of nothing else still gives its LF, so later rows keep their
    // place.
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
  if (const Failure unreadable = batch_names_prepare(options.dxf_name, options.obj_name, state.names)) {
    std::fprintf(stderr, "facetor-batch: %s\n", unreadable.words().c_str());
    std::exit(2);
  }
  // The boxer keeps a reference to progress inside the batch record, so that record has to exist
  // first and outlive it.
  static NeverDestroyed<BatchBoxer> boxer_record(options.answer_yes, state.progress);
  state.boxer = &*boxer_record;
  batch = &state;
  BatchBoxer& boxer = *state.boxer;
  set_message_boxer(&boxer);
  set_process_exit_handler(batch_exit);

  set_handed_input(&state.names.input);

  StartOptions start;
  start.bulk.enabled = !options.statements_only;
  start.bulk.jobs = options.jobs != 0 ? options.jobs : usable_cores();
  start.change_directory = false;
  start.wait_for_whole_second = false;
  start.start_timer_thread = false;
  start.main_loop_on_initial_thread = true;
  start.take_clock_base = false;
  if (!options.quiet && fs_is_terminal(STDERR_FILENO)) {
    const FsFileFacts& facts = state.names.dxf_file.facts;
    // -1 stands for a size not known beforehand, as with a pipe. The lambda below copies the value
    // because it is called after this block has ended.
    const int64_t size = facts.regular ? facts.size : -1;
    state.progress.start([size] {
      const ConversionProgress& p = conversion_progress();
      return BatchProgress::line(p.dxf_bytes.load(std::memory_order_relaxed), size,
                                 p.faces_written.load(std::memory_order_relaxed));
    });
  }
  // The runtime sees no arguments: none of them is a hand-over tail.
  char* no_arguments[] = {argv[0], nullptr};
  (void)argc;
  start_runtime(1, no_arguments, start);
}

}  // namespace facetor
