#include "app/batch_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "app/start_runtime.h"
#include "app/termination_signals.h"
#include "console/keyboard.h"
#include "console/screen_pages.h"
#include "converter/conversion_routine.h"
#include "platform/message_box.h"
#include "platform/message_box_stderr.h"
#include "platform/process_exit.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

using std::chrono::milliseconds;

constexpr int32_t kKeyBufferRoom = 15;
constexpr unsigned char kEnter = 13;

struct Batch {
  BatchOptions options;
  StderrMessageBoxer* boxer = nullptr;
  std::atomic<bool> progress_shown{false};
  std::atomic<bool> progress_stop{false};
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

void erase_progress() {
  if (batch != nullptr && batch->progress_shown) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    batch->progress_shown = false;
  }
}

// The process end of the batch program: the status tells what the dialogs
// saw, and --screen prints the screen as the window would show it.
void batch_exit(int status) {
  if (batch != nullptr) {
    batch->progress_stop.store(true);
    erase_progress();
    if (batch->boxer->critical_errors() > 0) status = 3;
    else if (int sig = termination_signal()) status = 128 + sig;
    else if (status == 0 && batch->boxer->unhandled_errors() > 0) status = 1;
    if (batch->options.print_screen) {
      std::string text = screen_text();
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    }
  }
  std::exit(status);
}

// The descriptor's file offset of the open DXF file, found through /proc.
long long dxf_offset(const std::string& real_dxf) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  long long offset = -1;
  char link[PATH_MAX];
  while (dirent* e = readdir(fds)) {
    if (e->d_name[0] == '.') continue;
    std::string path = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = 0;
    if (real_dxf != link) continue;
    std::string info = std::string("/proc/self/fdinfo/") + e->d_name;
    if (FILE* f = std::fopen(info.c_str(), "r")) {
      if (std::fscanf(f, "pos: %lld", &offset) != 1) offset = -1;
      std::fclose(f);
    }
    break;
  }
  closedir(fds);
  return offset;
}

// One progress line on standard error, at most ten updates a second.
void show_progress(std::string dxf_name) {
  char resolved[PATH_MAX];
  if (realpath(dxf_name.c_str(), resolved) == nullptr) return;
  std::string real_dxf = resolved;
  struct stat st {};
  if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return;
  long long size = st.st_size;
  while (!batch->progress_stop.load()) {
    std::this_thread::sleep_for(milliseconds(100));
    long long offset = dxf_offset(real_dxf);
    if (offset < 0) continue;
    if (offset > size) offset = size;
    int percent = size > 0 ? static_cast<int>(offset * 100 / size) : 100;
    int faces = conversion_progress().faces_written.load(std::memory_order_relaxed);
    if (batch->progress_stop.load()) break;
    std::fprintf(stderr, "\r%lld of %lld bytes read (%d%%), %d faces", offset, size, percent, faces);
    std::fflush(stderr);
    batch->progress_shown = true;
  }
}

// The initial thread types what a user would type, then idles while the
// main-loop thread ends the process.
void feed_keys() {
  type_line(keys_for_name(batch->options.dxf_name));
  type_line(keys_for_name(batch->options.obj_name));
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
  static Batch state;
  state.options = options;
  static StderrMessageBoxer boxer(options.answer_yes);
  state.boxer = &boxer;
  batch = &state;
  set_message_boxer(&boxer);
  set_process_exit_handler(batch_exit);

  StartOptions start;
  start.change_directory = false;
  start.idle_initial_thread = feed_keys;
  if (!options.quiet && isatty(STDERR_FILENO)) std::thread(show_progress, options.dxf_name).detach();
  // The runtime sees no arguments: none of them is a hand-over tail.
  char* no_arguments[] = {argv[0], nullptr};
  (void)argc;
  start_runtime(1, no_arguments, start);
}

}  // namespace facetor
