#include "console/input_statement.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "console/keyboard.h"
#include "console/screen_pages.h"
#include "console/screen_print.h"
#include "runtime/errors.h"
#include "runtime/never_destroyed.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

constexpr auto kPendingErrorLook = std::chrono::milliseconds(10);
constexpr auto kFrameWait = std::chrono::milliseconds(1);

// Set before the threads start (the handed input by the batch program, the
// key script by tests); read by the program thread.
std::atomic<KeyScript> key_script_hook{nullptr};
std::atomic<HandedInput*> handed_input_hook{nullptr};

InputDestinations& destinations_record() {
  static NeverDestroyed<InputDestinations> d;
  return *d;
}

bool shutting_down() {
  return process_flags().shutdown_flag.load(std::memory_order_relaxed) != 0;
}

// The working state of one statement.
struct LineEditor {
  int32_t count = 0;
  bool literal = false;
  StringValue* line = nullptr;
  StringValue* accepted = nullptr;
  StringValue* key = nullptr;
  StringValue* one = nullptr;           // a one-character text
  std::vector<StringValue*> fields;     // entry 1 first
  int32_t backup = 0, scratch = 0;      // image handles
  int16_t start_column = 1, start_row = 1;
  uint8_t start_hold = 0;
  int32_t pending_spaces = 0;
  uint32_t mark = 0;
};

// The result of splitting the line into fields.
struct Parse {
  bool refused = false;   // too many fields, or something after a closing quote
  int32_t field = 1;      // the last field reached
  int32_t start = 0;      // that field's bytes within the line
  int32_t length = 0;
};

// Splits the line: commas outside quotes end a field; a double quote at the
// start of a field opens a quoted field and the next one closes it; after a
// closing quote only a comma may follow. Spaces are kept. The bytes of a
// field are always one run of the line, so the parse records where the run
// of the last field lies.
Parse parse_line(const LineEditor& e) {
  enum Quote { kNone, kInside, kClosed };
  Parse r;
  Quote quote = kNone;
  bool at_field_start = true;
  for (int32_t i = 0; i < e.line->length; ++i) {
    const uint8_t ch = e.line->text[i];
    // 1.
    if (ch == ',' && quote != kInside && !e.literal) {
      quote = kNone;
      ++r.field;
      if (r.field > e.count) {
        r.refused = true;
        return r;
      }
      r.start = i + 1;
      r.length = 0;
      at_field_start = true;
      continue;
    }
    // 2.
    if (ch == '"' && !e.literal) {
      if (at_field_start) {
        quote = kInside;
        at_field_start = false;
        r.start = i + 1;
        continue;
      }
      if (quote == kInside) {
        quote = kClosed;
        continue;
      }
    }
    // 3.
    if (quote == kClosed) {
      r.refused = true;
      return r;
    }
    // 4.
    if (r.length == 0) r.start = i;
    ++r.length;
    at_field_start = false;
  }
  return r;
}

// Stores the field being typed into its destination; false when it does not
// fit there.
bool check_field(LineEditor& e, const Parse& p) {
  InputDestinations& d = destinations_record();
  StringValue* field = e.fields[static_cast<size_t>(p.field)];
  if (p.length == 0) {
    field->length = 0;
  } else {
    string_assign(field, string_mid(e.line, p.start + 1, p.length, true));
  }
  StringValue* destination = d.variables[static_cast<size_t>(p.field)];
  const uint32_t kind = d.kinds[static_cast<size_t>(p.field)];
  // Numeric destinations are never used here: their fields are not stored.
  if (destination == nullptr || (kind & kInputKindText) == 0) return true;
  if (destination->fixed_length && destination->length < field->length) return false;
  string_assign(destination, field);
  return true;
}

// The pause before the next look at the ring. Only a queued key or the
// shutdown flag can change what that look finds, and both wake this thread:
// it blocks until one comes instead of waking every 10 ms for nothing, and a
// key is taken as soon as it is queued. While an error is pending the ring
// gives no key whatever it holds: the next look comes after 10 ms, or at
// once when the shutdown flag is set.
void wait_for_typing() {
  if (error_pending()) {
    process_flags_wait_flags([] { return shutting_down(); }, kPendingErrorLook);
    return;
  }
  process_flags_wait(
      [] { return shutting_down() || key_buffer_count() != 0 || error_pending(); },
      std::chrono::nanoseconds(-1));
}

// Waits for a one-character key; false when the shutdown flag ends the wait.
bool wait_for_key(LineEditor& e) {
  for (;;) {
    if (e.pending_spaces > 0) {
      --e.pending_spaces;
      e.one->text[0] = ' ';
      string_assign(e.key, e.one);
    } else {
      const KeyScript script = key_script_hook.load(std::memory_order_relaxed);
      if (script == nullptr || !script()) wait_for_typing();
      string_assign(e.key, key_take());
      release_temporaries(e.mark, 0);
    }
    if (shutting_down()) return false;
    if (e.key->length == 1) return true;
  }
}

// Shows the line as typing it from the start cursor would have shown it:
// built on the scratch image from the backup, then copied over the write
// page in one block so the display never sees it half drawn.
void redraw(LineEditor& e) {
  // 1-2.
  const int32_t page = write_page_handle();
  page_copy(e.backup, e.scratch);
  // 3.
  set_write_page(e.scratch);
  ScreenPage* scratch = write_page();
  shared_store(scratch->cursor_column, static_cast<int16_t>(e.start_column));
  shared_store(scratch->cursor_row, static_cast<int16_t>(e.start_row));
  scratch->hold = e.start_hold;
  // 4.
  for (int32_t i = 0; i < e.line->length; ++i) {
    e.one->text[0] = e.line->text[i];
    screen_print(e.one, 0);
  }
  // 5.
  set_write_page(page);
  page_copy(e.scratch, page);
  ScreenPage* shown = write_page();
  shared_store(shown->cursor_column, static_cast<int16_t>(scratch->cursor_column));
  shared_store(shown->cursor_row, static_cast<int16_t>(scratch->cursor_row));
  shown->hold = scratch->hold;
}

// Takes the last character off the line and redraws it.
void take_back(LineEditor& e) {
  if (e.line->length == 0) return;
  --e.line->length;
  redraw(e);
}

enum class KeyResult { Again, Enter };

KeyResult handle_key(LineEditor& e) {
  const uint8_t c = e.key->text[0];
  switch (c) {
    case 7:
      screen_print(e.key, 0);
      return KeyResult::Again;
    case 8:
      take_back(e);
      return KeyResult::Again;
    case 9:
      e.pending_spaces = 8 - (e.accepted->length & 7);
      return KeyResult::Again;
    case 10: case 11: case 12: case 28: case 29: case 30: case 31:
      return KeyResult::Again;
    case 13:
      return KeyResult::Enter;
    default:
      if (e.accepted->length > kInputLineMax - 1) return KeyResult::Again;
      e.one->text[0] = c;
      string_assign(e.line, string_concat(e.accepted, e.one));
      screen_print(e.key, 0);
      return KeyResult::Again;
  }
}

// The next handed line, into the first destination, shown as the line
// editor would have echoed it typed. False when none is handed.
bool take_handed_line(LineEditor& e) {
  HandedInput* input = handed_input_hook.load(std::memory_order_relaxed);
  if (input == nullptr || input->next >= input->lines.size()) return false;
  const HandedLine& line = input->lines[input->next++];
  InputDestinations& d = destinations_record();
  StringValue* destination = d.variables[1];
  if (destination != nullptr && (d.kinds[1] & kInputKindText) != 0) {
    string_assign(destination, string_literal(line.value.data(), static_cast<int32_t>(line.value.size())));
  }
  int32_t echoed = 0;
  for (const unsigned char c : line.shown) {
    if (echoed >= kInputLineMax) break;
    int32_t times = 1;
    e.one->text[0] = c;
    if (c == 9) {
      times = std::min(8 - (echoed & 7), kInputLineMax - echoed);
      e.one->text[0] = ' ';
    } else if (c < 32) {
      continue;
    }
    for (int32_t i = 0; i < times; ++i) screen_print(e.one, 0);
    echoed += times;
  }
  release_temporaries(e.mark, 0);
  return true;
}

void free_texts(LineEditor& e) {
  for (size_t i = 1; i < e.fields.size(); ++i) string_free(e.fields[i]);
  e.fields.clear();
  string_free(e.line);
  string_free(e.accepted);
  string_free(e.key);
  string_free(e.one);
}

}  // namespace

void set_key_script(KeyScript script) { key_script_hook.store(script, std::memory_order_relaxed); }

void set_handed_input(HandedInput* input) { handed_input_hook.store(input, std::memory_order_relaxed); }

HandedInput* handed_input() { return handed_input_hook.load(std::memory_order_relaxed); }

KeyScript key_script() { return key_script_hook.load(std::memory_order_relaxed); }

void input_destinations_reset() { destinations_record() = InputDestinations{}; }

void input_destination_set(int32_t index, StringValue* variable, uint32_t kind) {
  if (index < 1) return;
  InputDestinations& d = destinations_record();
  const size_t need = static_cast<size_t>(index) + 1;
  if (d.variables.size() < need) {
    d.variables.resize(need, nullptr);
    d.kinds.resize(need, 0);
  }
  d.variables[static_cast<size_t>(index)] = variable;
  d.kinds[static_cast<size_t>(index)] = kind;
}

void input_statement(int32_t count, int32_t end_line) {
  // 1.
  if (error_pending()) return;
  InputDestinations& d = destinations_record();
  if (count < 1 || static_cast<size_t>(count) >= d.variables.size()) return;
  ProcessFlags& flags = process_flags();
  LineEditor e;
  e.count = count;
  // 2.
  const int32_t saved_auto_display = flags.auto_display.load(std::memory_order_relaxed);
  flags.auto_display.store(1, std::memory_order_relaxed);
  // 3.
  const int32_t saved_read_page = read_page_handle();
  set_read_page(write_page_handle());
  // 4.
  e.backup = image_copy(write_page_handle());
  if (e.backup == -1) raise_error(kErrOutOfMemoryBackupImage);
  e.scratch = image_copy(write_page_handle());
  if (e.scratch == -1) raise_error(kErrOutOfMemoryScratchImage);
  if (error_pending()) return;  // nothing to edit on
  // 5.
  ScreenPage* page = write_page();
  e.start_column = page->cursor_column;
  e.start_row = page->cursor_row;
  e.start_hold = page->hold;
  e.mark = temporary_mark();
  // 6.
  e.literal = (d.kinds[1] & (kInputKindText | kInputKindLiteral)) ==
              (kInputKindText | kInputKindLiteral);
  // 7.
  const uint8_t saved_cursor_visible = page->cursor_visible;
  shared_store(page->cursor_visible, static_cast<uint8_t>(1));
  // 8.
  e.pending_spaces = 0;
  e.line = string_new(0, false);
  e.accepted = string_new(0, false);
  e.key = string_new(0, false);
  e.one = string_new(1, false);
  e.fields.assign(static_cast<size_t>(count) + 1, nullptr);
  for (int32_t i = 1; i <= count; ++i) e.fields[static_cast<size_t>(i)] = string_new(0, false);
  // 9. Text destinations start empty (fixed-length ones all spaces).
  for (int32_t i = 1; i <= count; ++i) {
    StringValue* destination = d.variables[static_cast<size_t>(i)];
    if (destination != nullptr && (d.kinds[static_cast<size_t>(i)] & kInputKindText) != 0) {
      string_assign(destination, string_empty_shared());
    }
  }

  // The main loop: parse, check, then take a key or take the refused
  // character back. A handed line takes the place of the keys.
  const bool handed = take_handed_line(e);
  while (!handed) {
    // 1-2.
    const Parse parse = parse_line(e);
    const bool refused = parse.refused || !check_field(e, parse);
    if (!refused || e.line->length == 0) {
      // 3-4.
      if (!refused) string_assign(e.accepted, e.line);
      if (!wait_for_key(e)) {
        free_texts(e);
        return;  // the program is ending: nothing is restored
      }
      if (handle_key(e) == KeyResult::Enter) break;
    } else {
      // 5.
      take_back(e);
    }
  }

  // End (Enter).
  // 1-3.
  for (size_t i = 1; i < e.fields.size(); ++i) string_free(e.fields[i]);
  e.fields.clear();
  if (end_line != 0) screen_print(string_empty_shared(), 1);
  string_free(e.line);
  string_free(e.accepted);
  string_free(e.key);
  string_free(e.one);
  // 4.
  shared_store(write_page()->cursor_visible, static_cast<uint8_t>(saved_cursor_visible));
  // 5.
  image_free(e.backup);
  image_free(e.scratch);
  // 6. Wait for one more frame when the display was not drawing by itself:
  // update_display sets the flag to 0 once it has made it and wakes this
  // thread, which looks again every 1 ms at the latest.
  if (saved_auto_display == 0) {
    flags.auto_display.store(-1, std::memory_order_relaxed);
    auto frame_made = [&flags] {
      return flags.auto_display.load(std::memory_order_relaxed) == 0 || shutting_down();
    };
    while (!frame_made()) process_flags_wait_flags(frame_made, kFrameWait);
  }
  // 7.
  set_read_page(saved_read_page);
}

void input_statement(StringValue* into) {
  input_destination_set(1, into, kInputKindText);
  input_statement(1, 1);
}

}  // namespace facetor
