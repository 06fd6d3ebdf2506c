// A fresh runtime and console for every test: text values, errors, flags,
// the low-memory image, the page table with the 80 by 25 text mode, and the
// keyboard pipeline.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_pages.h"
#include "console/screen_print.h"
#include "runtime/errors.h"
#include "runtime/process_flags.h"
#include "runtime/string_value.h"

namespace facetor::testing {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strings_init();
    error_state_reset();
    process_flags_reset();
    console_reset();
    set_text_mode();
  }
  void TearDown() override {
    error_state_reset();
    process_flags_reset();
  }

  static ScreenPage& page() { return *write_page(); }

  // The characters of one row of screen page 0 (1-based).
  static std::string row_text(int row) {
    const ScreenPage& p = *page_at_slot(2);
    std::string text;
    for (int col = 0; col < p.width; ++col) {
      text.push_back(static_cast<char>(p.cells[2 * ((row - 1) * p.width + col)]));
    }
    return text;
  }
  static uint8_t cell_char(int row, int column) {
    const ScreenPage& p = *page_at_slot(2);
    return p.cells[2 * ((row - 1) * p.width + (column - 1))];
  }
  static uint8_t cell_attribute(int row, int column) {
    const ScreenPage& p = *page_at_slot(2);
    return p.cells[2 * ((row - 1) * p.width + (column - 1)) + 1];
  }
  // A row of n copies of c followed by blanks up to column 80.
  static std::string padded(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
  }

  static void print(const std::string& text, int32_t end_line) {
    screen_print(string_literal(text.data(), static_cast<int32_t>(text.size())), end_line);
  }
  static void at(int column, int row) {
    page().cursor_column = static_cast<int16_t>(column);
    page().cursor_row = static_cast<int16_t>(row);
  }
  // Writes a distinct letter at column 1 of every row, as a marker.
  static void label_rows() {
    for (int row = 1; row <= 25; ++row) {
      at(1, row);
      put_glyph(static_cast<uint8_t>('A' + row - 1));
    }
    at(1, 1);
  }
};

}  // namespace facetor::testing
