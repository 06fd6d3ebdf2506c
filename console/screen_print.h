// Printing on the write page: characters, control characters, wrapping and
// the scrolling of the view rows. Program thread only.
#pragma once

#include <cstdint>

#include "runtime/string_value.h"

namespace facetor {

// Prints text at the write page's cursor (text is read, never released).
// With end_line nonzero the cursor then moves to column 1 of the next row,
// unless the last byte already wrapped. A text that fills the last column
// without a line end holds the cursor there (hold = 1); the next non-empty
// print starts a new line first.
// Control characters: 7 pauses 250 ms, 9 tab, 10 and 13 line end, 11 home,
// 12 clear, 28-31 cursor right, left, up, down.
void screen_print(StringValue* text, int32_t end_line);

// Starts a new line when text would not fit on the rest of the current one
// (nothing at column 1 or while holding).
void fit_to_line(StringValue* text);

// Steps of printing on the write page.
void line_advance();
void put_glyph(uint8_t code);
void clear_screen();

}  // namespace facetor
