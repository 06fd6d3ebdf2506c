/*
 * Drives the console text screen through printing, cursor movement, scrolling and page handling,
 * then compares cells, cursor and error state with exact expected values. Most tests place the
 * cursor, print, and read back the current page through the fixture, so they rest on the state a
 * fresh SetUp leaves: an 80 by 25 page, cursor at 1,1 and a view of rows 1 to 24. The later tests
 * work on the page table, where a negative handle is the negated slot number and zero or above is
 * a screen page number. Errors are read from one shared pending code, which has to be reset
 * between cases.
 */
#include <chrono>
#include <cstring>

#include "console/low_memory.h"
#include "tests/console/console_fixture.h"

namespace facetor::testing {
namespace {

using ScreenTest = ConsoleTest;

// Screen page n sits in slot n + 2, so page 0 has handle -2 and page 7 has slot 9. One page needs
// 80 * 25 * 2 = 4000 bytes, but pages start 4096 bytes apart.
TEST_F(ScreenTest, TextModeMakesEightPagesInTextMemory) {
  EXPECT_EQ(display_page_handle(), -2);
  EXPECT_EQ(write_page_handle(), -2);
  EXPECT_EQ(read_page_handle(), -2);
  const ScreenState& s = screen_state();
  ASSERT_GE(s.page_map.size(), 8u);
  for (uint32_t n = 0; n < 8; ++n) {
    EXPECT_EQ(s.page_map[n], n + 2);
    const ScreenPage& p = *page_at_slot(n + 2);
    EXPECT_EQ(p.cells, text_memory() + n * 4096);
    EXPECT_EQ(p.ownership, kOwnsPalette | kIsScreenPage);
  }
  // Slots 0 and 1 stay invalid, which is why handle -1 counts as a bad handle in HandleErrors.
  EXPECT_EQ(page_at_slot(0)->valid, 0);
  EXPECT_EQ(page_at_slot(1)->valid, 0);
  // Each cell is a character byte followed by an attribute byte. The loop covers the whole memory,
  // so the 96 bytes between one page's cells and the next must hold blanks too.
  for (size_t i = 0; i < kTextMemorySize; i += 2) {
    ASSERT_EQ(text_memory()[i], 32) << i;
    ASSERT_EQ(text_memory()[i + 1], 7) << i;
  }
}

TEST_F(ScreenTest, StartUpPageFields) {
  const ScreenPage& p = page();
  EXPECT_EQ(p.valid, 1);
  EXPECT_EQ(p.is_text, 1);
  EXPECT_EQ(p.width, 80);
  EXPECT_EQ(p.height, 25);
  EXPECT_EQ(p.bytes_per_cell, 2);
  EXPECT_EQ(p.bits_per_cell, 16);
  EXPECT_EQ(p.mask, 65535u);
  EXPECT_EQ(p.mode_number, 0);
  EXPECT_EQ(p.foreground, 7u);
  EXPECT_EQ(p.background, 0u);
  EXPECT_EQ(p.draw_colour, 7u);
  EXPECT_EQ(p.font, 16);
  // Row 25 lies outside the starting view, and the scrolling tests below depend on that.
  EXPECT_EQ(p.view_top, 1);
  EXPECT_EQ(p.view_bottom, 24);
  EXPECT_EQ(p.cursor_column, 1);
  EXPECT_EQ(p.cursor_row, 1);
  EXPECT_EQ(p.cursor_visible, 0);
  EXPECT_EQ(p.cursor_start_line, 4);
  EXPECT_EQ(p.cursor_end_line, 4);
  EXPECT_EQ(p.transparent_colour, -1);
  EXPECT_EQ(p.hold, 0);
  // Foreground 7 on background 0 packs into attribute 7.
  EXPECT_EQ(page_attribute(p), 7);
  ASSERT_NE(p.palette, nullptr);
  EXPECT_EQ(p.palette[0], 0xFF000000u);
  EXPECT_EQ(p.palette[6], 0xFFAA5500u);
  EXPECT_EQ(p.palette[7], 0xFFAAAAAAu);
  EXPECT_EQ(p.palette[9], 0xFF5555FFu);
  EXPECT_EQ(p.palette[15], 0xFFFFFFFFu);
  // Entries 0 to 15 carry an alpha of 0xFF, even black; entry 16 is wholly zero, so it differs
  // from opaque black.
  EXPECT_EQ(p.palette[16], 0u);
  EXPECT_EQ(font_glyph_width(16), 8);
  EXPECT_EQ(font_glyph_height(16), 16);
  EXPECT_EQ(font_glyph_width(17), 16);
  EXPECT_EQ(font_glyph_height(14), 14);
}

TEST_F(ScreenTest, EmptyPrintWithoutLineEndChangesNothing) {
  print("", 0);
  EXPECT_EQ(page().cursor_column, 1);
  EXPECT_EQ(page().cursor_row, 1);
  print("", 1);
  EXPECT_EQ(page().cursor_column, 1);
  EXPECT_EQ(page().cursor_row, 2);
}

// Filling column 80 does not move to the next row. The cursor stays on column 80 with hold set,
// and the pending line change is carried out by the next line end, which therefore advances one
// row and not two.
TEST_F(ScreenTest, EightyCharactersHoldWithoutLineEnd) {
  const std::string full(80, 'x');
  print(full, 0);
  EXPECT_EQ(row_text(1), full);
  EXPECT_EQ(row_text(2), padded(""));
  EXPECT_EQ(page().cursor_column, 80);
  EXPECT_EQ(page().cursor_row, 1);
  EXPECT_EQ(page().hold, 1);
  print("", 1);
  EXPECT_EQ(page().hold, 0);
  EXPECT_EQ(page().cursor_column, 1);
  EXPECT_EQ(page().cursor_row, 2);
}

TEST_F(ScreenTest, EightyCharactersWithLineEndAdvanceOneRow) {
  print(std::string(80, 'x'), 1);
  EXPECT_EQ(page().hold, 0);
  EXPECT_EQ(page().cursor_column, 1);
  EXPECT_EQ(page().cursor_row, 2);
}

TEST_F(ScreenTest, HoldEndsAtNextNonEmptyPrintOnNewLine) {
  print(std::string(80, 'x'), 0);
  print("y", 0);
  EXPECT_EQ(cell_char(2, 1), 'y');
  EXPECT_EQ(page().cursor_column, 2);
  EXPECT_EQ(page().cursor_row, 2);
  EXPECT_EQ(page().hold, 0);
}

// The wrap also happens inside a single print: character 80 sets hold, and character 81 ends the
// held line before it is written at row 2, column 1.
TEST_F(ScreenTest, EightyFirstCharacterWraps) {
  print(std::string(80, 'x') + "z", 0);
  EXPECT_EQ(row_text(1), std::string(80, 'x'));
  EXPECT_EQ(row_text(2), padded("z"));
  EXPECT_EQ(page().cursor_column, 2);
  EXPECT_EQ(page().cursor_row, 2);
  EXPECT_EQ(page().hold, 0);
}

// label_rows puts 'A' in row 1 up to 'Y' in row 25. After one scroll, row r holds the letter that
// was in row r + 1, so row 1 shows 'B' and row 23 shows 'X', while row 25 keeps 'Y'.
TEST_F(ScreenTest, LineEndOnRow24ScrollsViewOnly) {
  label_rows();
  at(1, 24);
  print("", 1);
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(cell_char(row, 1), 'A' + row) << row;
  }
  EXPECT_EQ(row_text(24), padded(""));
  EXPECT_EQ(cell_char(25, 1), 'Y');
  EXPECT_EQ(page().cursor_column, 1);
  EXPECT_EQ(page().cursor_row, 24);
}

// A cursor below the view has no next row to go to, so the line end scrolls the view once and
// brings the cursor back to the view's last row.
TEST_F(ScreenTest, LineEndOnRow25ScrollsViewAndLandsOnRow24) {
  label_rows();
  at(5, 25);
  print("", 1);
  EXPECT_EQ(cell_char(1, 1), 'B');
  EXPECT_EQ(cell_char(23, 1), 'X');
  EXPECT_EQ(row_text(24), padded(""));
  EXPECT_EQ(cell_char(25, 1), 'Y');
  EXPECT_EQ(page().cursor_column, 1);
  EXPECT_EQ(page().cursor_row, 24);
}

// Hold delays the scroll as well as the line change: 'q' at row 24, column 80 leaves the view in
// place, and only 'r' pushes it up, which carries 'q' to row 23.
TEST_F(ScreenTest, FillingLastCellOfViewScrollsOnlyAtNextPrint) {
  label_rows();
  at(80, 24);
  print("q", 0);
  EXPECT_EQ(cell_char(1, 1), 'A');
  EXPECT_EQ(cell_char(24, 80), 'q');
  EXPECT_EQ(page().cursor_row, 24);
  EXPECT_EQ(page().hold, 1);
  print("r", 0);
  EXPECT_EQ(cell_char(1, 1), 'B');
  EXPECT_EQ(cell_char(23, 80), 'q');
  EXPECT_EQ(row_text(24), padded("r"));
  EXPECT_EQ(cell_char(25, 1), 'Y');
}

TEST_F(ScreenTest, Tabs) {
  struct Case {
    int from;
    int to;
    int spaces;
    uint8_t hold;
  };
  // Stops are at columns 1, 9, 17 and so on. From 8 one space reaches 9; from 9 a full eight are
  // written to reach 17. From 77 the next stop would be 81, so four spaces fill columns 77 to 80
  // and the cursor holds there.
  const Case cases[] = {{1, 9, 8, 0}, {8, 9, 1, 0}, {9, 17, 8, 0}, {80, 80, 1, 1}, {77, 80, 4, 1}};
  for (const Case& c : cases) {
    // Starts each case on a fresh screen, since the previous case left spaces in row 1.
    SetUp();
    // Mark the row so that the spaces written are seen.
    print(std::string(80, '#'), 0);
    // The 80 marks leave the page holding. With hold still set, the tab would first start a new
    // row and the case would measure row 2.
    page().hold = 0;
    at(c.from, 1);
    print("\t", 0);
    EXPECT_EQ(page().cursor_column, c.to) << c.from;
    EXPECT_EQ(page().cursor_row, 1) << c.from;
    EXPECT_EQ(page().hold, c.hold) << c.from;
    const std::string row = row_text(1);
    EXPECT_EQ(row.substr(static_cast<size_t>(c.from - 1), static_cast<size_t>(c.spaces)),
              std::string(static_cast<size_t>(c.spaces), ' '))
        << c.from;
    // Zero-based index of the first cell past the spaces: from column 1 with 8 spaces it is 8,
    // which is column 9 and must still be '#'. From column 77 it is 80, past the row's end, hence
    // the guard.
    const size_t after = static_cast<size_t>(c.from - 1 + c.spaces);
    if (after < 80) {
      EXPECT_EQ(row[after], '#') << c.from;
    }
  }
}

// The tab's space fills column 80 and sets hold; the line end then settles that hold and does not
// add a row of its own.
TEST_F(ScreenTest, TabAtLastColumnWithLineEndAdvancesOnce) {
  at(80, 1);
  print("\t", 1);
  EXPECT_EQ(page().cursor_column, 1);
  EXPECT_EQ(page().cursor_row, 2);
}

// The carriage return is a full line end here, taking the cursor to row 2, and the print's own
// line end adds row 3.
TEST_F(ScreenTest, CarriageReturnThenLineEndAdvancesTwoRows) {
  print("A\r", 1);
  EXPECT_EQ(cell_char(1, 1), 'A');
  EXPECT_EQ(page().cursor_row, 3);
  EXPECT_EQ(page().cursor_column, 1);
}

TEST_F(ScreenTest, CursorControlCharacters) {
  struct Case {
    const char* name;
    int column, row;
    char code;
    int to_column, to_row;
  };
  // Left and right cross row edges inside the view, such as 80,3 to 1,4, but stop at the view's
  // first and last cells. Below the view, up and left at column 1 stay put, and right stops at
  // column 80.
  const Case cases[] = {
      {"right", 5, 3, 28, 6, 3},        {"right past the edge", 80, 3, 28, 1, 4},
      {"right at view end", 80, 24, 28, 80, 24},
      {"right below view", 79, 25, 28, 80, 25},
      {"left", 5, 3, 29, 4, 3},         {"left at column 1", 1, 3, 29, 80, 2},
      {"left at view top", 1, 1, 29, 1, 1}, {"left below view", 1, 25, 29, 1, 25},
      {"up", 5, 3, 30, 5, 2},           {"up at view top", 5, 1, 30, 5, 1},
      {"up below view", 5, 25, 30, 5, 25},
      {"down", 5, 3, 31, 5, 4},         {"down at view end", 5, 24, 31, 5, 24},
      {"home", 40, 12, 11, 1, 1},       {"line feed", 40, 12, 10, 1, 13},
  };
  for (const Case& c : cases) {
    at(c.column, c.row);
    print(std::string(1, c.code), 0);
    EXPECT_EQ(page().cursor_column, c.to_column) << c.name;
    EXPECT_EQ(page().cursor_row, c.to_row) << c.name;
  }
  EXPECT_EQ(row_text(1), padded(""));
}

// Column 1 is the telling value: a cursor up without ending the held line first would leave the
// cursor at column 80 of row 1.
TEST_F(ScreenTest, HeldCursorStartsNewLineBeforeControlCharacters) {
  print(std::string(80, 'x'), 0);
  print("\x1e", 0);  // the held line ends first (row 2), then cursor up
  EXPECT_EQ(page().hold, 0);
  EXPECT_EQ(page().cursor_row, 1);
  EXPECT_EQ(page().cursor_column, 1);
}

TEST_F(ScreenTest, FormFeedClearsViewAndLastRow) {
  // Exactly 80 * 24 characters fill the view, and the last one only sets hold, so nothing scrolls
  // yet.
  print(std::string(80 * 24, 'x'), 0);
  at(1, 25);
  print("y", 0);
  at(7, 7);
  print("\f", 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(row_text(row), padded("")) << row;
  EXPECT_EQ(page().cursor_column, 1);
  EXPECT_EQ(page().cursor_row, 1);
}

TEST_F(ScreenTest, BellPausesAndPrintsNothing) {
  at(4, 6);
  const auto start = std::chrono::steady_clock::now();
  print("\a", 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(240));  // a lower bound, not a timing target
  EXPECT_EQ(page().cursor_column, 4);
  EXPECT_EQ(page().cursor_row, 6);
  EXPECT_EQ(row_text(6), padded(""));
}

// Codes 8 and 27 have no backspace or escape meaning here; each is stored as a character and moves
// the cursor one column.
TEST_F(ScreenTest, LowControlCodesAreGlyphs) {
  print(std::string("\x01\x08\x1b", 3), 0);
  EXPECT_EQ(cell_char(1, 1), 1);
  EXPECT_EQ(cell_char(1, 2), 8);
  EXPECT_EQ(cell_char(1, 3), 27);
  EXPECT_EQ(page().cursor_column, 4);
}

TEST_F(ScreenTest, GlyphsUseCurrentAttribute) {
  page().foreground = 14 + 16;  // yellow, blinking
  page().background = 1;
  print("a", 0);
  // Foreground 30 is colour 14 plus 16. The 16 becomes attribute bit 128, and background 1 is
  // shifted left by four to give 16, so the byte is 158.
  EXPECT_EQ(cell_attribute(1, 1), 14 | 128 | 16);
  print("", 1);
  print("b", 0);
  EXPECT_EQ(cell_attribute(1, 2), 7);  // untouched cell
}

TEST_F(ScreenTest, FitToLine) {
  struct Case {
    int column;
    int length;
    int row_after;
  };
  // The text fits when column + length - 1 is at most 80: 3 with 78 ends at 80 and stays, 3 with
  // 79 would end at 81 and moves down. From column 1 a new row gains nothing, so even 200
  // characters stay.
  const Case cases[] = {{3, 78, 1}, {3, 79, 2}, {1, 200, 1}, {80, 1, 1}, {80, 2, 2}};
  for (const Case& c : cases) {
    SetUp();
    at(c.column, 1);
    fit_to_line(string_new(static_cast<uint32_t>(c.length), true));
    EXPECT_EQ(page().cursor_row, c.row_after) << c.column << " " << c.length;
  }
}

// Three characters do not fit at column 80, yet no line is started, because the held line change
// already comes with the next print. Doing both would leave an empty row.
TEST_F(ScreenTest, FitToLineDoesNothingWhileHolding) {
  print(std::string(80, 'x'), 0);
  fit_to_line(string_literal_c("abc"));
  EXPECT_EQ(page().cursor_row, 1);
  EXPECT_EQ(page().hold, 1);
}

TEST_F(ScreenTest, ViewOfLastRowOnly) {
  label_rows();
  at(1, 25);
  print("zzz", 0);
  // Setting a view moves the cursor to its top row. In a view of one row, a line end scrolls that
  // row blank and the cursor stays on it.
  view_print(25, 25);
  EXPECT_EQ(page().cursor_row, 25);
  EXPECT_EQ(page().cursor_column, 1);
  print("", 1);
  EXPECT_EQ(row_text(25), padded(""));
  EXPECT_EQ(page().cursor_row, 25);
  EXPECT_EQ(page().cursor_column, 1);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(cell_char(row, 1), 'A' + row - 1) << row;
  print("Press", 0);
  EXPECT_EQ(row_text(25), padded("Press"));
}

TEST_F(ScreenTest, ViewPrintClearsHold) {
  print(std::string(80, 'x'), 0);
  view_print(3, 10);
  EXPECT_EQ(page().hold, 0);
  EXPECT_EQ(page().view_top, 3);
  EXPECT_EQ(page().view_bottom, 10);
  EXPECT_EQ(page().cursor_row, 3);
}

TEST_F(ScreenTest, ViewPrintOutsideThePageIsRefused) {
  // These cover a top below 1, a bottom beyond 25 and a top greater than the bottom. A refused
  // call must leave the view and the cursor as they were.
  const int bad[][2] = {{0, 5}, {26, 26}, {5, 4}, {1, 26}, {-1, 3}};
  for (const auto& b : bad) {
    // Needed before every case, because view_print does nothing while an error is pending and the
    // code from the last case would hide the result.
    error_state_reset();
    at(7, 7);
    view_print(b[0], b[1]);
    EXPECT_EQ(error_state().pending_error.load(), 5u) << b[0] << " " << b[1];
    EXPECT_EQ(page().view_top, 1);
    EXPECT_EQ(page().view_bottom, 24);
    EXPECT_EQ(page().cursor_row, 7);
  }
}

TEST_F(ScreenTest, NothingHappensWhileAnErrorIsPending) {
  raise_error(62);
  print("abc", 1);
  fit_to_line(string_literal_c("abc"));
  view_print(25, 25);
  // Image handles are negative, so 0 cannot be mistaken for a copy.
  EXPECT_EQ(image_copy(write_page_handle()), 0);
  EXPECT_EQ(row_text(1), padded(""));
  EXPECT_EQ(page().cursor_row, 1);
  EXPECT_EQ(page().view_bottom, 24);
  EXPECT_EQ(error_state().pending_error.load(), 62u);
}

TEST_F(ScreenTest, ImageCopyIsIndependentAndItsSlotIsReused) {
  print("hello", 0);
  const int32_t copy = image_copy(write_page_handle());
  ASSERT_LT(copy, 0);
  EXPECT_EQ(copy, -10);  // the first slot after the eight screen pages
  ScreenPage& c = *page_at_slot(static_cast<uint32_t>(-copy));
  EXPECT_EQ(c.ownership, kOwnsPalette | kOwnsCells);
  EXPECT_NE(c.cells, page().cells);
  EXPECT_NE(c.palette, page().palette);
  EXPECT_EQ(c.cursor_column, 6);
  EXPECT_EQ(std::memcmp(c.cells, page().cells, 4000), 0);
  print("!", 0);
  // Byte 10 is the character of the sixth cell, where "!" went on the original; the copy still has
  // its blank.
  EXPECT_EQ(c.cells[2 * 5], ' ');
  image_free(copy);
  EXPECT_EQ(c.valid, 0);
  // The freed slot goes to the back of the list and the next copy takes it again, so a handle kept
  // after image_free can come to name a different image.
  EXPECT_EQ(screen_state().free_slots.back(), 10u);
  EXPECT_EQ(image_copy(write_page_handle()), copy);
  EXPECT_EQ(error_state().pending_error.load(), 0u);
}

// Both current pages point at the freed image, so both must move to the display page or they would
// name an invalid slot.
TEST_F(ScreenTest, FreeingTheWritePageImageFallsBackToTheDisplayPage) {
  const int32_t copy = image_copy(write_page_handle());
  set_write_page(copy);
  set_read_page(copy);
  EXPECT_EQ(write_page_handle(), copy);
  image_free(copy);
  EXPECT_EQ(write_page_handle(), -2);
  EXPECT_EQ(read_page_handle(), -2);
}

TEST_F(ScreenTest, HandleErrors) {
  struct Case {
    const char* name;
    void (*call)();
    uint32_t error;
  };
  // The code depends on the call: an unknown handle gives 258 in most of these, but 5 in
  // page_copy. Freeing a screen page also gives 5, whether named by handle -2 or by number 0.
  const Case cases[] = {
      {"copy of a bad handle", [] { image_copy(-500); }, 258},
      {"copy of a never-used slot", [] { image_copy(-11); }, 258},
      {"free of a screen page", [] { image_free(-2); }, 5},
      {"free of a page number", [] { image_free(0); }, 5},
      {"free of a bad handle", [] { image_free(-1); }, 258},
      {"write page of a bad handle", [] { set_write_page(-40); }, 258},
      {"read page of a bad handle", [] { set_read_page(-1); }, 258},
      {"page copy from a bad handle", [] { page_copy(-77, 0); }, 5},
  };
  for (const Case& c : cases) {
    error_state_reset();
    c.call();
    EXPECT_EQ(error_state().pending_error.load(), c.error) << c.name;
    EXPECT_EQ(write_page_handle(), -2) << c.name;
    EXPECT_EQ(read_page_handle(), -2) << c.name;
  }
}

TEST_F(ScreenTest, PageCopyBetweenLikePages) {
  print("source", 0);
  const int32_t copy = image_copy(write_page_handle());
  at(1, 1);
  print("XXXXXX", 0);
  page_copy(copy, 0);
  EXPECT_EQ(row_text(1), padded("source"));
  EXPECT_EQ(page().cursor_column, 7);  // the record is not touched
  // Copying a page onto itself is accepted without an error.
  page_copy(0, 0);
  EXPECT_EQ(error_state().pending_error.load(), 0u);
}

TEST_F(ScreenTest, PageCopyBetweenUnlikePagesIsRefused) {
  const uint32_t other = page_create(40, 25, 0);
  ASSERT_NE(other, 0u);
  ScreenPage& small = *page_at_slot(other);
  // A mark in the source and a blank in the target show that a refused copy moves no bytes.
  small.cells[0] = 'k';
  page_copy(-static_cast<int32_t>(other), 0);
  EXPECT_EQ(error_state().pending_error.load(), 5u);
  EXPECT_EQ(cell_char(1, 1), ' ');
  EXPECT_EQ(small.cells[0], 'k');
}

TEST_F(ScreenTest, HigherScreenPageIsMadeOnFirstUse) {
  set_write_page(9);
  EXPECT_EQ(error_state().pending_error.load(), 0u);
  const ScreenPage& p = page();
  EXPECT_EQ(p.width, 80);
  EXPECT_EQ(p.height, 25);
  // A page past the first eight owns its cells, since text memory holds none for it, but borrows
  // the palette of page 0. It lacks kOwnsPalette because the palette belongs to slot 2.
  EXPECT_EQ(p.ownership, kIsScreenPage | kOwnsCells);
  EXPECT_EQ(p.palette, page_at_slot(2)->palette);
  EXPECT_EQ(p.cells[0], 32);
  EXPECT_EQ(p.cells[1], 7);
  // The map grows to reach index 9, and the skipped page 8 gets 0, meaning no slot yet.
  EXPECT_EQ(screen_state().page_map.size(), 10u);
  EXPECT_EQ(screen_state().page_map[8], 0u);
}

TEST_F(ScreenTest, PageTableGrowsAndKeepsCurrentPages) {
  print("kept", 0);
  std::vector<int32_t> copies;
  // The copies take slots 10 to 4209, which pushes the table past 4096 entries while page 0 is in
  // use.
  for (int i = 0; i < 4200; ++i) copies.push_back(image_copy(write_page_handle()));
  EXPECT_GT(screen_state().pages.size(), 4096u);
  // Both current pages must still resolve to slot 2 of the grown table, so a pointer to an old
  // place of the record would show up here.
  EXPECT_EQ(write_page(), page_at_slot(2));
  EXPECT_EQ(display_page(), page_at_slot(2));
  EXPECT_EQ(page().cursor_column, 5);
  for (int32_t c : copies) image_free(c);
  EXPECT_EQ(error_state().pending_error.load(), 0u);
  // The list was empty before, so 4200 means each copy's slot came back exactly once.
  EXPECT_EQ(screen_state().free_slots.size(), 4200u);
}

}  // namespace
}  // namespace facetor::testing
