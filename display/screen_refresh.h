// Screen refresh: update_display paints the display page's text cells into a
// frame slot, one glyph cell per character, with blinking characters and the
// text cursor, repainting only what changed since the previous frame.
//
// Threads. update_display runs on the main-loop thread only. The display
// page's cells, cursor and palette are read while the program thread may be
// printing, with no lock: a frame may show a line half printed. The frame
// slots are handed to render_window as frame_slots.h describes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "display/frame_slots.h"
#include "text_image/glyph_tables.h"

namespace facetor {

struct ScreenPage;

inline constexpr int32_t kPaletteSize = 256;

// Display lock values.
inline constexpr int32_t kDisplayLockFree = 0;
inline constexpr int32_t kDisplayLockRequested = 1;
inline constexpr int32_t kDisplayLockGranted = 2;

// What update_display keeps between frames. Main-loop thread only, except
// comparison_valid (see there).
struct RefreshState {
  std::unique_ptr<uint8_t[]> previous_cells;  // width * height * 2 bytes as last painted
  // The page's cells as this frame paints them: copied from the page with
  // relaxed atomic loads (the program thread may be printing), same size.
  std::unique_ptr<uint8_t[]> current_cells;
  int64_t previous_cells_size = 1;             // recorded size; 1 before the first frame
  uint32_t previous_palette[kPaletteSize] = {};
  int32_t previous_cursor_column = -1;         // 0-based
  int32_t previous_cursor_row = -1;
  int32_t previous_text_blink = 0;
  int32_t previous_cursor_blink = 0;
  int32_t previous_cursor_visible = 0;         // cursor_visible of the previous frame
  // The last frames painted: each one's number, the frame it was built on
  // (0: painted whole) and the pixel rows painted over that one. A slot
  // that still holds an older frame needs only the rows painted since then
  // to hold the newest one.
  struct PaintedFrame {
    int64_t number = 0;
    int64_t base = 0;
    int32_t first_row = 0;
    int32_t last_row = -1;
  };
  static constexpr size_t kPaintedFrames = 8;
  PaintedFrame painted[kPaintedFrames] = {};
  size_t painted_next = 0;
  // Per slot: the number of the frame its pixels hold, 0 when unknown.
  int64_t slot_content[kFrameSlotCount] = {};
  // 1 when the previous frame can be built upon. Set by update_display after
  // every frame; cleared by it and by a screen set-up (display_lock_release)
  // while the display lock is held. Relaxed: the lock hand-shake orders it.
  std::atomic<int32_t> comparison_valid{0};
};

// The display's whole headless state: one record, reset by frames_reset.
struct Frames {
  FrameSlots slots;
  // 0 free, 1 requested by a screen set-up (program thread), 2 granted by
  // update_display or the main-loop round (main-loop thread); back to 0 by
  // the set-up (display_lock_release, which wakes the waiting main loop).
  // Acquire/release.
  std::atomic<int32_t> display_lock{kDisplayLockFree};
  RefreshState refresh;
  GlyphTables glyphs = {};
};

Frames& frames();

// Start-up step 1: the three slots free with number 0, the comparison state
// and display lock at their start values. Slot pixels are kept.
void frames_reset();
// Start-up step 11: copies the built-in glyph tables into the working copies.
void glyph_tables_load();
void glyph_tables_load(Frames& f);

// One display round (main-loop thread, while the auto-display flag is
// nonzero): paints the display page into a free frame slot.
void update_display();
// The same on a given record and page with a given display round counter
// (tests and the screen renderer). page may be nullptr: nothing is produced.
void update_display(Frames& f, const ScreenPage* page, int32_t display_round);

// Main-loop side of the display lock: when a set-up has asked for the lock,
// grants it and returns true; display_lock_waiting stays true until the
// set-up is done.
bool display_lock_request();
bool display_lock_waiting();

// Set-up side (program thread): a change of a page's mode, width or font
// made while the lock is granted ends here, which marks the previous frame
// unusable and frees the lock.
void display_lock_release();
// Marks the previous frame unusable, so the next frame paints every cell
// (a font change).
void display_comparison_invalidate();

// The pixel rows a text cursor of lines s to e covers in a cell gh rows high:
// first..last, inclusive; first > last when none.
struct CursorRows {
  int32_t first = 0;
  int32_t last = -1;
};
CursorRows cursor_rows(int32_t start_line, int32_t end_line, int32_t glyph_height);

}  // namespace facetor
