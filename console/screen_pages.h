// Screen pages: the page records, the page table that holds them, the map
// from screen page numbers to table slots, the current write, read and
// display pages, the start-up text mode and the page and image operations.
//
// Threads: the program thread is the only writer of pages, the table and the
// map (set_text_mode runs at start-up before the other threads exist). The
// main-loop thread reads the display page while the program thread may be
// printing, without a lock: the page pointer, every cell byte and the cursor
// fields (column, row, visible, start and end line) are written by the
// program thread with shared_store / the cells_ operations and read by the
// main loop with shared_load / cells_copy, all relaxed atomic accesses
// (plain moves on x86). A frame may show a half-finished print that the next
// frame shows finished. The other fields of a page (size, font, palette, the
// cell pointer) are set before the page can be shown and not changed while
// it is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace facetor {

// Bits of ScreenPage::ownership.
constexpr uint32_t kOwnsPalette = 1;   // palette was allocated for this record
constexpr uint32_t kIsScreenPage = 2;  // a screen page (reached by page number)
constexpr uint32_t kOwnsCells = 4;     // cells were allocated for this record

constexpr uint32_t kPageTableStep = 4096;  // first room, and growth, of the table
constexpr uint32_t kFreeSlotStep = 4096;   // first room, and growth, of the free-slot stack
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kTextPageBytes = 4096;  // one 80 by 25 page's slice of text memory

// One screen page or image. All-zero is the free state.
struct ScreenPage {
  uint8_t valid;             // 1 while the slot is in use
  uint8_t is_text;           // 1: character cells; 0: pixels
  uint16_t width;            // columns (text) or pixels
  uint16_t height;           // rows (text) or pixels
  uint8_t bytes_per_cell;    // 2 for text
  uint8_t bits_per_cell;     // 16 for text
  uint32_t mask;             // (1 << bits_per_cell) - 1, all ones for 32 bits
  uint16_t mode_number;      // 0 text; pixel modes otherwise
  uint32_t foreground;       // current colours (palette indices on text pages)
  uint32_t background;
  uint32_t draw_colour;
  int32_t font;              // font number: 8, 9, 14, 15, 16 or 17
  int16_t view_top;          // first and last row (1-based) that printing uses
  int16_t view_bottom;       //   and scrolls
  int16_t cursor_column;     // 1-based position of the next character
  int16_t cursor_row;
  uint8_t cursor_visible;    // 1: the display draws the text cursor
  uint8_t cursor_start_line; // cursor shape: first and last pixel line
  uint8_t cursor_end_line;
  // width * height cells, row by row from the top left. A text cell is two
  // bytes: the character code, then the attribute (bits 0-3 foreground,
  // 4-6 background, 7 blink).
  uint8_t* cells;
  uint32_t ownership;        // kOwnsPalette | kIsScreenPage | kOwnsCells
  // 256 colours 0xAARRGGBB; on text pages entries 0-15 are the text colours.
  uint32_t* palette;
  int32_t transparent_colour;  // -1: none
  uint8_t hold;              // 1 after a print filled the last column without a line end

  // State only pixel pages use; text printing never reads it.
  uint8_t alpha_blending;
  uint8_t print_mode;        // 3 when made
  int32_t view_x1, view_y1, view_x2, view_y2;  // graphics view rectangle
  float window_x1, window_y1, window_x2, window_y2;  // window scaling
  float graphics_x, graphics_y;  // graphics cursor
  float draw_angle;          // 0
  float draw_scale;          // 1.0
};

// A relaxed atomic store or load of a word shared with the display (see
// the top). Only stores need it on the program thread, which is the only
// writer; the main loop loads with it.
template <class T>
inline void shared_store(T& word, T value) {
  static_assert(std::atomic_ref<T>::is_always_lock_free);
  std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}
template <class T>
inline T shared_load(const T& word) {
  return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}

// Cell bytes, each moved with one relaxed atomic access: count blank cells
// (character 32) of the attribute; bytes copied as memmove copies them
// (overlapping ranges allowed).
void cells_fill_blank(uint8_t* cells, size_t count, uint8_t attribute);
void cells_copy(uint8_t* to, const uint8_t* from, size_t bytes);

// The attribute byte of a page's current colours.
inline uint8_t page_attribute(const ScreenPage& p) {
  return static_cast<uint8_t>((p.foreground & 15) | ((p.foreground & 16) * 8) |
                              ((p.background & 7) * 16));
}

// The whole screen state: one record, reset by screen_state_reset.
struct ScreenState {
  std::vector<ScreenPage> pages;      // the page table; its size is its room
  uint32_t slots_handed_out = 0;      // slots 0 .. slots_handed_out-1 were ever taken
  std::vector<uint32_t> free_slots;   // released slots, last released on top
  std::vector<uint32_t> page_map;     // screen page number -> slot, 0 = not made
  uint32_t write_slot = 0, read_slot = 0, display_slot = 0;
  ScreenPage* write_page = nullptr;   // cached &pages[write_slot], and so on;
  ScreenPage* read_page = nullptr;    //   re-pointed whenever the table grows
  ScreenPage* display_page = nullptr;
  uint32_t default_colours[kPaletteEntries] = {};  // 0-15: the 16 text colours
  int32_t font_width[32] = {};        // glyph size in pixels by font number
  int32_t font_height[32] = {};
};

ScreenState& screen_state();
// Makes the screen state afresh: an empty page table of 4096 zeroed records
// with slots 0 and 1 taken (and left invalid), an empty free-slot stack and
// map, no current pages, the default colour table and the font metrics.
// set_text_mode must follow before anything prints.
void screen_state_reset();

// Glyph size of a font number; 0 for an unknown font.
int32_t font_glyph_width(int32_t font);
int32_t font_glyph_height(int32_t font);

// Makes the 80 by 25 text mode: screen pages 0 to 7 in slots 2 to 9 with
// their cells in the text memory, every cell 32 with attribute 7, page 0 the
// write, read and display page. Once, at start-up, after the low-memory
// image has been zero-filled.
void set_text_mode();

// The current pages (nullptr before set_text_mode).
inline ScreenPage* write_page() { return screen_state().write_page; }
inline ScreenPage* read_page() { return screen_state().read_page; }
// The page the display paints. Read by the main-loop thread (see the top).
inline ScreenPage* display_page() { return shared_load(screen_state().display_page); }

// A page record by slot, nullptr when the slot was never handed out.
ScreenPage* page_at_slot(uint32_t slot);

// Handles are negative slot numbers; screen page numbers are 0 and up.
int32_t write_page_handle();
int32_t read_page_handle();
int32_t display_page_handle();

// Resolves a handle or screen page number to its slot (creating a screen page
// on first use); 0 when a handle is bad. Raises nothing.
uint32_t screen_page_slot(int32_t number);

// A new independent copy of a page (cells, palette, cursor, view, colours,
// hold) as an image handle; 0 with error 258 for a bad handle, -1 when
// memory fails.
int32_t image_copy(int32_t page);
// Frees an image made by image_copy (errors 5 and 258).
void image_free(int32_t handle);
// Copies the cells of source over destination when the pages are alike
// (error 5 otherwise); the records are not touched.
void page_copy(int32_t source, int32_t destination);
void set_write_page(int32_t page);
void set_read_page(int32_t page);

// Confines printing and scrolling to rows top..bottom (error 5 outside the
// page) and puts the cursor at column 1 of row top.
void view_print(int32_t top, int32_t bottom);

// Internal steps, open for the tests.
uint32_t page_slot_new();
void page_slot_free(uint32_t slot);
uint32_t page_record_init(uint8_t* cells, int32_t width, int32_t height, int32_t mode);
uint32_t page_create(int32_t width, int32_t height, int32_t mode);
void page_set_font(int32_t font, uint32_t slot);

}  // namespace facetor
