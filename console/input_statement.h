// The input statement: a line editor at the write page's cursor. Keys are
// taken with key_take as they are queued, accepted characters are echoed with
// screen_print, the line is re-parsed into fields after every change, a
// keystroke that makes it unacceptable is taken back by a redraw from a saved
// image of the screen, and Enter ends it. Program thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/string_value.h"

namespace facetor {

// Kind word bits of a destination.
constexpr uint32_t kInputKindText = 1u << 30;     // a text destination
constexpr uint32_t kInputKindLiteral = 1u << 9;   // with kInputKindText: no commas or quotes
constexpr int32_t kInputLineMax = 255;

// The destinations of the next input statement, entry 1 first (entry 0 is
// unused). The caller fills them just before the call.
struct InputDestinations {
  std::vector<StringValue*> variables = std::vector<StringValue*>(2, nullptr);
  std::vector<uint32_t> kinds = std::vector<uint32_t>(2, 0);
};
// Sets destination index (1 and up), growing the lists as needed.
void input_destination_set(int32_t index, StringValue* variable, uint32_t kind);
// Clears the destination lists (tests, console_reset).
void input_destinations_reset();

// Runs the statement for destinations 1..count; end_line nonzero moves the
// cursor to the start of the next line after Enter. Returns at once while an
// error is pending. Returns as soon as the shutdown flag is set (without the
// line end and without restoring anything): the caller must test the
// shutdown flag afterwards and take the stop path.
void input_statement(int32_t count, int32_t end_line);

// The lines the batch program hands the input statement instead of typing
// them (the routine's two names). Each statement takes the next line whole
// into its first destination, whatever its length and bytes, without the
// line editor's fields, quotes or length limit, and the screen shows it as
// the line editor echoes what is typed: a tab as spaces to the next column of
// eight, the other control bytes left out, at most kInputLineMax characters.
// The statement's other steps (the screen images, the line end, the frame
// wait) are those of a typed line. With `closing_key` the end statement's
// key counts as pressed at once. The window program hands none (nullptr,
// the start-up value): every line is typed.
struct HandedLine {
  std::string value;  // what the destination takes
  std::string shown;  // what the screen shows of it
};
struct HandedInput {
  std::vector<HandedLine> lines;
  size_t next = 0;  // the program thread's: the next line to hand
  bool closing_key = false;
};
// Set before the threads start; read by the program thread.
void set_handed_input(HandedInput* input);
HandedInput* handed_input();

// A test's key source: a look at the ring that finds no key calls it first,
// and it makes the next key of its script available at once. It returns
// false when it has no key to give; the statement then waits for a typed
// key as usual. nullptr (the start-up value): only typed keys. The end
// statement's key wait uses it the same way.
using KeyScript = bool (*)();
void set_key_script(KeyScript script);
KeyScript key_script();

// The form the conversion routine uses: one variable-length text
// destination, the line ended after Enter.
void input_statement(StringValue* into);

}  // namespace facetor
