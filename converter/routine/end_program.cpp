#include "converter/routine/end_program.h"

#include <chrono>
#include <thread>

#include "console/input_statement.h"
#include "console/keyboard.h"
#include "console/screen_pages.h"
#include "console/screen_print.h"
#include "converter/routine/routine_state.h"
#include "files/channels.h"
#include "runtime/errors.h"
#include "runtime/process_flags.h"
#include "runtime/string_value.h"

namespace facetor {

namespace {

bool key_taken() {
  StringValue* key = key_take();
  bool taken = key->length > 0;
  string_free(key);
  return taken;
}

}  // namespace

void end_program() {
  ProcessFlags& flags = process_flags();
  channel_close_all();

  // "Press any key to continue" goes on the last row of the display page,
  // which scrolls on its own so the rows above keep what was printed.
  set_write_page(display_page_handle());
  ScreenPage* page = write_page();
  int32_t last_row = page->is_text ? page->height : page->height / font_glyph_height(page->font);
  view_print(last_row, last_row);
  screen_print(string_empty_shared(), 1);
  StringValue* prompt = string_literal_c("Press any key to continue");
  screen_print(prompt, 0);
  string_free(prompt);

  // Keys pressed before the prompt appeared do not count.
  while (key_taken()) std::this_thread::yield();
  flags.auto_display.store(1, std::memory_order_relaxed);
  routine_state().end_wait_started.store(1, std::memory_order_relaxed);

  // The wait for a key blocks until one is queued or the process ends: both
  // wake it, and nothing else could end it. While an error is pending the
  // ring gives no key, so only the shutdown ends the wait.
  auto shutting_down = [&flags] { return flags.shutdown_flag.load(std::memory_order_relaxed) != 0; };
  auto key_or_end = [&shutting_down] {
    return shutting_down() || (key_buffer_count() != 0 && !error_pending());
  };
  // The batch program hands the key instead (or a test's script presses it).
  const HandedInput* handed = handed_input();
  if (handed == nullptr || !handed->closing_key) {
    do {
      const KeyScript script = key_script();
      if (script == nullptr || !script()) process_flags_wait(key_or_end, std::chrono::nanoseconds(-1));
      if (shutting_down()) park_program_thread();
    } while (!key_taken());
  }

  request_stop();
  park_program_thread();
}

}  // namespace facetor
