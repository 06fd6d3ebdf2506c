#include "display/screen_refresh.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "console/screen_pages.h"
#include "runtime/errors.h"
#include "runtime/never_destroyed.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

// Never destroyed: the window thread may still draw from the slots while the
// process exits.
NeverDestroyed<Frames> g_frames_record;
Frames& g_frames = *g_frames_record;

void yield_thread() { std::this_thread::yield(); }

// Grants a waiting lock request; true when it did.
bool grant_lock(Frames& f) {
  int32_t expected = kDisplayLockRequested;
  return f.display_lock.compare_exchange_strong(expected, kDisplayLockGranted,
                                                std::memory_order_acq_rel);
}

// Whether any cell's attribute has the blink bit (bit 7).
bool has_blinking_cell(const uint8_t* cells, int64_t cells_size) {
  for (int64_t at = 1; at < cells_size; at += 2) {
    if (cells[at] & 0x80u) return true;
  }
  return false;
}

// Everything one cell's painting needs besides the cell itself.
struct CellPainter {
  uint32_t* pixels;
  int32_t frame_width;
  GlyphSource glyph;
  const uint32_t* palette;
  int32_t text_blink;
  bool cursor_on;  // cursor visible and its blink phase 1
  CursorRows cursor;

  // Draws the cell at column x, row y: the glyph in its colours, then the
  // cursor rows when this is the cursor cell and the cursor is due.
  void paint(int32_t x, int32_t y, uint8_t character, uint8_t attribute, bool cursor_cell) const {
    uint32_t fg_index = attribute & 15u;
    const uint32_t bg_index = (attribute >> 4) & 7u;
    if ((attribute & 0x80u) && text_blink == 1) fg_index = bg_index;  // hidden while blinking
    const uint32_t fg = palette[fg_index];
    const uint32_t bg = palette[bg_index];
    uint32_t* row_start = pixels + static_cast<size_t>(y) * glyph.height * frame_width +
                          static_cast<size_t>(x) * glyph.width;
    const uint8_t* g = glyph.table + static_cast<size_t>(character) * glyph.bytes_per_glyph +
                       static_cast<size_t>(glyph.first_row) * 8;
    for (int32_t r = 0; r < glyph.height; ++r, g += 8, row_start += frame_width) {
      if (glyph.repeat == 1) {
        for (int32_t c = 0; c < 8; ++c) row_start[c] = g[c] ? fg : bg;
      } else {
        for (int32_t c = 0; c < 8; ++c) row_start[2 * c] = row_start[2 * c + 1] = g[c] ? fg : bg;
      }
    }
    if (!cursor_on || !cursor_cell) return;
    const uint32_t colour = palette[attribute & 15u];
    for (int32_t r = cursor.first; r <= cursor.last; ++r) {
      uint32_t* p = pixels + (static_cast<size_t>(y) * glyph.height + r) * frame_width +
                    static_cast<size_t>(x) * glyph.width;
      for (int32_t c = 0; c < glyph.width; ++c) p[c] = colour;
    }
  }
};

// The pixel rows in which frame newest differs from frame held (both of
// height rows): the union of the rows painted over each frame on the way
// from one to the other, none when they are the same frame. Every row when
// the way is not known (a frame painted whole on it, a frame no longer
// recorded, held unknown).
void rows_since(const RefreshState& r, int64_t held, int64_t newest, int32_t height,
                int32_t* first, int32_t* last) {
  *first = 0;
  *last = height - 1;
  if (held == 0) return;
  int32_t from = height;
  int32_t to = -1;
  int64_t at = newest;
  for (size_t step = 0; step <= RefreshState::kPaintedFrames; ++step) {
    if (at == held) {
      *first = from;
      *last = to;
      return;
    }
    const RefreshState::PaintedFrame* record = nullptr;
    for (const RefreshState::PaintedFrame& p : r.painted) {
      if (p.number == at && at != 0) record = &p;
    }
    if (record == nullptr || record->base == 0) return;
    from = std::min(from, record->first_row);
    to = std::max(to, record->last_row);
    at = record->base;
  }
}

void note_painted(RefreshState& r, int32_t index, const FrameSlot& slot) {
  const int64_t number = slot.frame_number.load(std::memory_order_relaxed);
  r.painted[r.painted_next] = {number, slot.base_frame_number, slot.painted_first_row,
                               slot.painted_last_row};
  r.painted_next = (r.painted_next + 1) % RefreshState::kPaintedFrames;
  r.slot_content[index] = number;
}

// Paints the text page into slot index. True when a new frame was made,
// false when nothing changed or nothing could be painted (the slot then goes
// back).
bool paint_text_page(Frames& f, int32_t index, const ScreenPage& page, int32_t display_round) {
  RefreshState& r = f.refresh;
  if (!page.is_text || page.mode_number != 0 || page.cells == nullptr || page.palette == nullptr) {
    return false;  // pixel pages are never shown by this system
  }
  const GlyphSource glyph = glyph_source(f.glyphs, page.font);
  if (glyph.table == nullptr) return false;
  const int32_t columns = page.width;
  const int32_t rows = page.height;
  const int64_t frame_width = int64_t{columns} * glyph.width;
  const int64_t frame_height = int64_t{rows} * glyph.height;
  const int64_t frame_bytes = frame_width * frame_height * 4;
  if (frame_bytes <= 0 || frame_bytes > std::numeric_limits<int32_t>::max()) return false;

  // 1-2. The previous cells, made afresh when the page's size changed.
  bool comparing = r.comparison_valid.load(std::memory_order_relaxed) != 0;
  const int64_t cells_size = int64_t{columns} * rows * 2;
  if (cells_size != r.previous_cells_size) {
    r.previous_cells.reset(new (std::nothrow) uint8_t[cells_size]);
    r.current_cells.reset(new (std::nothrow) uint8_t[cells_size]);
    if (!r.previous_cells || !r.current_cells) {
      r.previous_cells_size = 1;
      r.comparison_valid.store(0, std::memory_order_relaxed);
      return false;
    }
    r.previous_cells_size = cells_size;
    comparing = false;
  }
  // 3. The palette the cells are painted with.
  constexpr size_t kPaletteBytes = sizeof r.previous_palette;
  if (!comparing) {
    std::memcpy(r.previous_palette, page.palette, kPaletteBytes);
  } else if (std::memcmp(r.previous_palette, page.palette, kPaletteBytes) != 0) {
    std::memcpy(r.previous_palette, page.palette, kPaletteBytes);
    comparing = false;
  }
  // 4-6. Did anything change?
  // The cells and cursor fields are written by the program thread as it
  // prints: one copy of each, read with relaxed atomic loads, is what the
  // whole frame is made from.
  cells_copy(r.current_cells.get(), page.cells, static_cast<size_t>(cells_size));
  const uint8_t* cells = r.current_cells.get();
  const int16_t cursor_column = shared_load(page.cursor_column);
  const int16_t cursor_row = shared_load(page.cursor_row);
  const uint8_t cursor_visible = shared_load(page.cursor_visible);
  const uint8_t cursor_start_line = shared_load(page.cursor_start_line);
  const uint8_t cursor_end_line = shared_load(page.cursor_end_line);
  uint8_t* previous = r.previous_cells.get();
  bool changed = comparing && std::memcmp(cells, previous, cells_size) != 0;
  const int32_t blink = (display_round >> 3) & 1;
  const int32_t text_blink = blink;
  const int32_t cursor_blink = blink;
  const int32_t cursor_x = cursor_column - 1;
  const int32_t cursor_y = cursor_row - 1;
  const bool cursor_moved = cursor_x != r.previous_cursor_column || cursor_y != r.previous_cursor_row;
  if (comparing) {
    // A new blink phase is a change only where something shows it: the
    // cursor, visible now or in the previous frame (which may still hold it),
    // or a character with the blink bit. Otherwise its frame would hold the
    // same pixels as the one on the window.
    const bool cursor_blinks = cursor_visible == 1 || r.previous_cursor_visible == 1;
    if (cursor_moved || (cursor_blink != r.previous_cursor_blink && cursor_blinks) ||
        (text_blink != r.previous_text_blink && (changed || has_blinking_cell(cells, cells_size)))) {
      changed = true;
    }
  } else {
    changed = true;
  }
  if (!changed) return false;

  // 8. The slot's pixels, starting from the previous frame when building on it.
  FrameSlot& slot = f.slots.slots[index];
  if (slot.capacity < frame_bytes) {
    slot.pixels.reset(new (std::nothrow) uint32_t[frame_bytes / 4]);
    slot.capacity = slot.pixels ? static_cast<int32_t>(frame_bytes) : 0;
    r.slot_content[index] = 0;
    if (!slot.pixels) {
      // Nothing is painted from missing storage; the next frame starts afresh
      // because the previous cells may no longer match any frame.
      r.comparison_valid.store(0, std::memory_order_relaxed);
      return false;
    }
  }
  slot.width = static_cast<int32_t>(frame_width);
  slot.height = static_cast<int32_t>(frame_height);
  slot.base_frame_number = 0;
  if (comparing) {
    const int32_t base = frame_slot_newest_done(f.slots, index);
    if (base < 0) {
      show_alert("Text Screen Update: Failed to locate previous frame's data for comparison");
      comparing = false;
    } else {
      const FrameSlot& from = f.slots.slots[base];
      if (from.width == slot.width && from.height == slot.height && from.pixels) {
        // The slot takes the previous frame's pixels: only the rows painted
        // since the frame it still holds, when that frame is known.
        const int64_t base_number = from.frame_number.load(std::memory_order_relaxed);
        int32_t first = 0;
        int32_t last = -1;
        rows_since(r, r.slot_content[index], base_number, slot.height, &first, &last);
        if (last >= first) {
          const size_t row_pixels = static_cast<size_t>(slot.width);
          std::memcpy(slot.pixels.get() + static_cast<size_t>(first) * row_pixels,
                      from.pixels.get() + static_cast<size_t>(first) * row_pixels,
                      static_cast<size_t>(last - first + 1) * row_pixels * sizeof(uint32_t));
        }
        slot.base_frame_number = base_number;
      } else {
        comparing = false;  // a frame of another size cannot be built upon
      }
    }
  }

  // 9. Paint every cell that is not known to look as it did.
  CellPainter painter{slot.pixels.get(),
                      slot.width,
                      glyph,
                      r.previous_palette,
                      text_blink,
                      cursor_visible == 1 && cursor_blink == 1,
                      cursor_rows(cursor_start_line, cursor_end_line, glyph.height)};
  const bool text_blink_same = text_blink == r.previous_text_blink;
  const bool cursor_blink_same = cursor_blink == r.previous_cursor_blink;
  int32_t first_painted = rows;
  int32_t last_painted = -1;
  size_t at = 0;
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < columns; ++x, at += 2) {
      const uint8_t character = cells[at];
      const uint8_t attribute = cells[at + 1];
      const bool is_cursor = x == cursor_x && y == cursor_y;
      if (comparing && character == previous[at] && attribute == previous[at + 1] &&
          (!(attribute & 0x80u) || text_blink_same) && (!is_cursor || cursor_blink_same) &&
          (x != r.previous_cursor_column || y != r.previous_cursor_row || !cursor_moved)) {
        continue;
      }
      previous[at] = character;
      previous[at + 1] = attribute;
      painter.paint(x, y, character, attribute, is_cursor);
      first_painted = std::min(first_painted, y);
      last_painted = y;
    }
  }
  slot.painted_first_row = first_painted * glyph.height;
  slot.painted_last_row = (last_painted + 1) * glyph.height - 1;
  note_painted(r, index, slot);

  // 10.
  r.previous_text_blink = text_blink;
  r.previous_cursor_blink = cursor_blink;
  r.previous_cursor_column = cursor_x;
  r.previous_cursor_row = cursor_y;
  r.previous_cursor_visible = cursor_visible == 1 ? 1 : 0;
  r.comparison_valid.store(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

Frames& frames() { return g_frames; }

void frames_reset() {
  Frames& f = g_frames;
  frame_slots_reset(f.slots, false);
  f.display_lock.store(kDisplayLockFree, std::memory_order_release);
  RefreshState& r = f.refresh;
  r.previous_cells.reset();
  r.previous_cells_size = 1;
  std::memset(r.previous_palette, 0, sizeof r.previous_palette);
  r.previous_cursor_column = r.previous_cursor_row = -1;
  r.previous_text_blink = r.previous_cursor_blink = 0;
  r.previous_cursor_visible = 0;
  for (RefreshState::PaintedFrame& p : r.painted) p = RefreshState::PaintedFrame{};
  r.painted_next = 0;
  for (int64_t& content : r.slot_content) content = 0;
  r.comparison_valid.store(0, std::memory_order_relaxed);
}

void glyph_tables_load(Frames& f) {
  std::memcpy(f.glyphs.glyphs_8x8, builtin_glyphs_8x8(), kGlyphTable8x8Bytes);
  std::memcpy(f.glyphs.glyphs_8x16, builtin_glyphs_8x16(), kGlyphTable8x16Bytes);
}
void glyph_tables_load() { glyph_tables_load(g_frames); }

void update_display(Frames& f, const ScreenPage* page, int32_t display_round) {
  // 1-2. A screen set-up waiting for the lock gets it; no frame while held.
  if (grant_lock(f)) yield_thread();
  if (f.display_lock.load(std::memory_order_acquire) == kDisplayLockFree) {
    // 3.
    const int32_t index = frame_slot_take(f.slots);
    if (index < 0) {
      show_alert("Software frame buffer: Failed to find available frame");
      return;
    }
    // 4-6.
    const bool made = page != nullptr && paint_text_page(f, index, *page, display_round);
    frame_slot_finish(f.slots, index, made);
  }
  // 7.
  if (grant_lock(f)) yield_thread();
}

void update_display() {
  ProcessFlags& flags = process_flags();
  update_display(g_frames, display_page(), flags.display_round.load(std::memory_order_relaxed));
  // One frame asked for (-1): it is made, and the input statement that
  // asked waits for the 0.
  int32_t one_frame = -1;
  if (flags.auto_display.compare_exchange_strong(one_frame, 0, std::memory_order_relaxed)) process_flags_notify();
}

bool display_lock_request() { return grant_lock(g_frames); }
bool display_lock_waiting() {
  return g_frames.display_lock.load(std::memory_order_acquire) == kDisplayLockGranted;
}

void display_lock_release() {
  Frames& f = g_frames;
  f.refresh.comparison_valid.store(0, std::memory_order_relaxed);
  f.display_lock.store(kDisplayLockFree, std::memory_order_release);
  process_flags_notify();  // the main loop waits for the lock to be free
}

void display_comparison_invalidate() {
  g_frames.refresh.comparison_valid.store(0, std::memory_order_relaxed);
}

CursorRows cursor_rows(int32_t s, int32_t e, int32_t gh) {
  const int32_t b = gh - 1 == 15 ? 14 : gh - 1;  // bottom row; row 15 of a 16-row cell stays clear
  CursorRows rows;
  if (e == 0) {
    rows = s != 0 ? CursorRows{} : CursorRows{0, 0};
  } else if (e < s) {
    rows = {e, gh - 1};
  } else if (s == e) {
    rows = s <= 3 ? CursorRows{s, s} : CursorRows{b, b};
  } else if (s >= 3) {
    const int32_t span = e - s;
    rows = span == 1 ? CursorRows{b - 1, b} : span == 2 ? CursorRows{b - 2, b} : CursorRows{gh - gh / 2, gh - 1};
  } else if (s <= 1) {
    rows = e <= 3 ? CursorRows{s, e} : CursorRows{s, gh - 1};
  } else {  // s == 2
    rows = e == 3 ? CursorRows{2, 3} : e == 4 ? CursorRows{b - 2, b} : CursorRows{2, gh - 1};
  }
  if (rows.first >= gh) return {};
  if (rows.first < 0) rows.first = 0;
  if (rows.last > gh - 1) rows.last = gh - 1;
  return rows;
}

}  // namespace facetor
