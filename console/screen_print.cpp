#include "console/screen_print.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "console/screen_pages.h"
#include "runtime/errors.h"

namespace facetor {

namespace {

constexpr auto kBellPause = std::chrono::milliseconds(250);

// Prints code c at the cursor and moves on, wrapping past the last column
// unless this is the last byte of a print without line end, which holds.
// Returns true when it wrapped.
bool print_glyph(ScreenPage& p, uint8_t c, bool last_byte, int32_t end_line) {
  put_glyph(c);
  shared_store(p.cursor_column, static_cast<int16_t>(p.cursor_column + 1));
  if (p.cursor_column <= p.width) return false;
  if (end_line == 0 && last_byte) {
    shared_store(p.cursor_column, static_cast<int16_t>(p.width));
    p.hold = 1;
    return false;
  }
  line_advance();
  return true;
}

}  // namespace

void put_glyph(uint8_t code) {
  ScreenPage& p = *write_page();
  const size_t index = static_cast<size_t>(p.cursor_row - 1) * p.width +
                       static_cast<size_t>(p.cursor_column - 1);
  shared_store(p.cells[2 * index], code);
  shared_store(p.cells[2 * index + 1], page_attribute(p));
}

void line_advance() {
  ScreenPage& p = *write_page();
  // 1.
  shared_store(p.cursor_row, static_cast<int16_t>(p.cursor_row + 1));
  shared_store(p.cursor_column, static_cast<int16_t>(1));
  // 2.
  if (p.cursor_row <= p.view_bottom) return;
  // 3. Scroll the view rows only: one block move up, then a blank last row.
  const size_t row_bytes = static_cast<size_t>(p.width) * 2;
  uint8_t* top = p.cells + static_cast<size_t>(p.view_top - 1) * row_bytes;
  const size_t moved_rows = static_cast<size_t>(p.view_bottom - p.view_top);
  cells_copy(top, top + row_bytes, moved_rows * row_bytes);
  cells_fill_blank(top + moved_rows * row_bytes, p.width, page_attribute(p));
  shared_store(p.cursor_row, static_cast<int16_t>(p.view_bottom));
}

void clear_screen() {
  ScreenPage& p = *write_page();
  shared_store(p.cursor_row, static_cast<int16_t>(p.view_top));
  shared_store(p.cursor_column, static_cast<int16_t>(1));
  p.draw_angle = 0.0f;
  p.draw_scale = 1.0f;
  const size_t row_cells = p.width;
  const uint8_t attribute = page_attribute(p);
  cells_fill_blank(p.cells + static_cast<size_t>(p.view_top - 1) * row_cells * 2,
                   static_cast<size_t>(p.view_bottom - p.view_top + 1) * row_cells, attribute);
  cells_fill_blank(p.cells + static_cast<size_t>(p.height - 1) * row_cells * 2, row_cells, attribute);
}

void screen_print(StringValue* text, int32_t end_line) {
  // 1.
  if (error_pending()) return;
  ScreenPage& p = *write_page();
  const int32_t length = text != nullptr ? text->length : 0;
  // 2. A held cursor moves to the next line before anything more is shown.
  if (p.hold == 1) {
    if (length > 0) {
      p.hold = 0;
      line_advance();
    } else if (end_line != 0) {
      p.hold = 0;
    }
  }
  // 3-4.
  bool wrapped = false;
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t c = text->text[i];
    const bool last_byte = i == length - 1;
    wrapped = false;
    switch (c) {
      case 7:
        std::this_thread::sleep_for(kBellPause);
        break;
      case 9: {
        // Spaces up to and including the next column that is a multiple of
        // 8: the column before each space decides whether another follows.
        bool again;
        do {
          again = (p.cursor_column & 7) != 0;
          wrapped = print_glyph(p, 32, last_byte, end_line);
        } while (again);
        break;
      }
      case 10:
      case 13:
        line_advance();
        break;
      case 11:
        shared_store(p.cursor_column, static_cast<int16_t>(1));
        shared_store(p.cursor_row, static_cast<int16_t>(p.view_top));
        break;
      case 12:
        clear_screen();
        break;
      case 28:
        if (p.cursor_row < p.view_bottom || p.cursor_column < p.width) {
          shared_store(p.cursor_column, static_cast<int16_t>(p.cursor_column + 1));
          if (p.cursor_column > p.width) {
            shared_store(p.cursor_row, static_cast<int16_t>(p.cursor_row + 1));
            shared_store(p.cursor_column, static_cast<int16_t>(1));
          }
        }
        break;
      case 29:
        if (!(p.cursor_column == 1 &&
              (p.cursor_row == p.view_top || p.cursor_row > p.view_bottom))) {
          shared_store(p.cursor_column, static_cast<int16_t>(p.cursor_column - 1));
          if (p.cursor_column == 0) {
            shared_store(p.cursor_row, static_cast<int16_t>(p.cursor_row - 1));
            shared_store(p.cursor_column, static_cast<int16_t>(p.width));
          }
        }
        break;
      case 30:
        if (p.view_top < p.cursor_row && p.cursor_row <= p.view_bottom) {
          shared_store(p.cursor_row, static_cast<int16_t>(p.cursor_row - 1));
        }
        break;
      case 31:
        if (p.view_top <= p.cursor_row && p.cursor_row < p.view_bottom) {
          shared_store(p.cursor_row, static_cast<int16_t>(p.cursor_row + 1));
        }
        break;
      default:
        wrapped = print_glyph(p, c, last_byte, end_line);
        break;
    }
  }
  // 5. A line end is not doubled after a wrap at the last byte.
  if (end_line != 0 && !wrapped) line_advance();
}

void fit_to_line(StringValue* text) {
  if (error_pending()) return;
  ScreenPage& p = *write_page();
  if (p.hold == 1 || p.cursor_column == 1) return;
  const int64_t length = text != nullptr ? text->length : 0;
  if (p.cursor_column + length - 1 > p.width) line_advance();
}

}  // namespace facetor
