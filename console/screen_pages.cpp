/*
 * Keeps a table of page records addressed by slot number, and hands out, fills, copies and
 * releases those slots. Public calls take a screen page number or a negative handle, which one
 * resolver turns into a slot, and 0 means failure throughout because slot 0 is reserved. The
 * current pages are stored as slots, with pointers derived from them, so a change of slot or a
 * growth of the table must be followed by re-pointing. Ownership bits on each record decide which
 * buffers are deleted with it. The state must be reset, then the text mode set, before page
 * numbers resolve.
 */
#include "console/screen_pages.h"

#include <cstring>
#include <new>

#include "console/low_memory.h"
#include "runtime/errors.h"
#include "runtime/never_destroyed.h"

namespace facetor {

namespace {

// Each new record starts with this font, pixel pages included, until page_set_font changes it.
constexpr int32_t kTextFont = 16;
constexpr uint32_t kTrueColourMode = 32;

// The 16 text colours, 0xAARRGGBB.
constexpr uint32_t kTextColours[16] = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA,
    0xFFAA5500, 0xFFAAAAAA, 0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
    0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};

// Never destroyed: other threads may read the display page while the
// process exits.
ScreenState& state_record() {
  static NeverDestroyed<ScreenState> state;
  return *state;
}

// Re-points the cached current-page references into the table.
void repoint_current_pages() {
  // Slots survive a growth of the table but addresses do not, so this runs after each resize and
  // each change of a current slot. Slot 0 gives nullptr, which is how "no current page" looks to
  // callers. The display pointer alone goes through shared_store because another thread loads it.
  ScreenState& s = state_record();
  auto at = [&](uint32_t slot) -> ScreenPage* {
    return slot != 0 && slot < s.pages.size() ? &s.pages[slot] : nullptr;
  };
  s.write_page = at(s.write_slot);
  s.read_page = at(s.read_slot);
  shared_store(s.display_page, at(s.display_slot));
}

// A handle's slot when the handle names a page in use, else 0.
uint32_t handle_slot(int32_t handle) {
  const ScreenState& s = state_record();
  // Widened before negating, since the lowest int32_t has no positive counterpart. Handle -2 gives
  // slot 2; 0 and positive handles give slot <= 0 and are refused.
  const int64_t slot = -static_cast<int64_t>(handle);
  if (slot <= 0 || slot >= s.slots_handed_out) return 0;
  // Catches slots that were released, and reserved slot 1, whose record never becomes valid.
  if (s.pages[static_cast<size_t>(slot)].valid != 1) return 0;
  return static_cast<uint32_t>(slot);
}

// Rows of a page in its own units: text rows, or pixel rows per glyph.
int32_t page_rows(const ScreenPage& p) {
  // A text page's height is already in rows. A pixel page 480 high with a 16-pixel font has 480 /
  // 16 = 30 rows, and a partial row at the bottom is dropped. An unknown font has height 0, so the
  // check also prevents a division by zero.
  if (p.is_text) return p.height;
  const int32_t glyph = font_glyph_height(p.font);
  return glyph > 0 ? p.height / glyph : p.height;
}

// Plain stores, for cells that no other thread is reading yet. Cells that may be on display need
// cells_fill_blank.
void fill_blank(uint8_t* cells, size_t count, uint8_t attribute) {
  for (size_t i = 0; i < count; ++i) {
    cells[2 * i] = 32;
    cells[2 * i + 1] = attribute;
  }
}

}  // namespace

ScreenState& screen_state() { return state_record(); }

void screen_state_reset() {
  ScreenState& s = state_record();
  // Images made before are given back; screen pages' cells live in the text
  // memory and belong to nobody.
  for (ScreenPage& p : s.pages) {
    if (!p.valid) continue;
    // Pages that borrow page 0's palette lack kOwnsPalette, so the shared array is deleted once,
    // through its owner.
    if (p.ownership & kOwnsCells) delete[] p.cells;
    if (p.ownership & kOwnsPalette) delete[] p.palette;
  }
  s.pages.assign(kPageTableStep, ScreenPage{});
  s.slots_handed_out = 2;  // slots 0 and 1 are reserved and stay invalid
  s.free_slots.clear();
  s.free_slots.reserve(kFreeSlotStep);
  s.page_map.clear();
  s.write_slot = s.read_slot = s.display_slot = 0;
  // With the three slots at 0 this sets the cached pointers to nullptr, so none is left aimed at a
  // discarded record.
  repoint_current_pages();
  std::memset(s.default_colours, 0, sizeof s.default_colours);
  std::memcpy(s.default_colours, kTextColours, sizeof kTextColours);
  std::memset(s.font_width, 0, sizeof s.font_width);
  std::memset(s.font_height, 0, sizeof s.font_height);
  // Fonts 9, 15 and 17 are the double-width partners of 8, 14 and 16: the same height, 16 pixels
  // wide instead of 8. Numbers not set here keep size 0, which callers take as unknown.
  s.font_width[8] = 8, s.font_height[8] = 8;
  s.font_width[14] = 8, s.font_height[14] = 14;
  s.font_width[16] = 8, s.font_height[16] = 16;
  s.font_width[9] = 16, s.font_height[9] = 8;
  s.font_width[15] = 16, s.font_height[15] = 14;
  s.font_width[17] = 16, s.font_height[17] = 16;
}

int32_t font_glyph_width(int32_t font) {
  return font >= 0 && font < 32 ? state_record().font_width[font] : 0;
}
int32_t font_glyph_height(int32_t font) {
  return font >= 0 && font < 32 ? state_record().font_height[font] : 0;
}

ScreenPage* page_at_slot(uint32_t slot) {
  ScreenState& s = state_record();
  // Tests the count handed out, not the table's size. A slot that was released still gives a
  // pointer, to a zeroed record, so callers must look at valid.
  return slot < s.slots_handed_out ? &s.pages[slot] : nullptr;
}

// Reuses the most recently released slot first and takes a fresh one only when none is waiting.
// Growing the table moves the records, so a ScreenPage pointer or reference obtained before this
// call must be looked up again afterwards.
uint32_t page_slot_new() {
  ScreenState& s = state_record();
  uint32_t slot;
  if (!s.free_slots.empty()) {
    slot = s.free_slots.back();
    s.free_slots.pop_back();
  } else {
    // With 4096 slots handed out the table is full: it grows to 8192 and the new slot is 4096.
    if (s.slots_handed_out >= s.pages.size()) {
      try {
        s.pages.resize(s.pages.size() + kPageTableStep, ScreenPage{});
      } catch (const std::bad_alloc&) {
        raise_error(kErrOutOfMemoryPageTable);
      }
      repoint_current_pages();
    }
    slot = s.slots_handed_out++;
  }
  // Zeroed on both paths, so callers may rely on each field they do not set being 0.
  s.pages[slot] = ScreenPage{};
  s.pages[slot].valid = 1;
  return slot;
}

// Clears the record and stacks the slot for reuse. It deletes no buffers: the caller must release
// owned cells and palette first, or their addresses are lost with the record.
void page_slot_free(uint32_t slot) {
  ScreenState& s = state_record();
  s.pages[slot] = ScreenPage{};
  if (s.free_slots.size() == s.free_slots.capacity()) {
    try {
      // Room grows by a fixed step here, so the push_back below finds space without reallocating.
      s.free_slots.reserve(s.free_slots.capacity() + kFreeSlotStep);
    } catch (const std::bad_alloc&) {
      raise_error(kErrOutOfMemoryFreeSlots);
    }
  }
  s.free_slots.push_back(slot);
}

// Takes a slot and fills in the defaults for the mode. The cells stay the caller's: kOwnsCells is
// not set, and a failure here does not delete them. Returns 0 for an empty size or when the
// palette cannot be allocated.
uint32_t page_record_init(uint8_t* cells, int32_t width, int32_t height, int32_t mode) {
  // 1. No page without cells to show.
  if (width < 1 || height < 1) return 0;
  // 2-3.
  const uint32_t slot = page_slot_new();
  ScreenPage* p = &state_record().pages[slot];
  p->cells = cells;
  p->width = static_cast<uint16_t>(width);
  p->height = static_cast<uint16_t>(height);
  p->mode_number = static_cast<uint16_t>(mode);
  p->bytes_per_cell = 1;
  p->bits_per_cell = 8;
  p->font = kTextFont;
  p->foreground = 15;
  p->print_mode = 3;
  p->draw_angle = 0.0f;
  p->draw_scale = 1.0f;
  // 4. The text mode; pixel modes keep the 8-bit palette defaults above and
  // true colour gets 4 bytes and opaque white on black.
  if (mode == 0) {
    p->bits_per_cell = 16;
    p->bytes_per_cell = 2;
    p->foreground = 7;
    p->is_text = 1;
    p->cursor_visible = 0;
    p->cursor_start_line = 4;
    p->cursor_end_line = 4;
  } else if (static_cast<uint32_t>(mode) == kTrueColourMode) {
    p->bits_per_cell = 32;
    p->bytes_per_cell = 4;
    p->foreground = 0xFFFFFFFF;
    p->background = 0xFF000000;
  }
  // 5.
  p->draw_colour = p->foreground;
  // 6. The palette, its first 16 entries the text colours.
  if (static_cast<uint32_t>(mode) != kTrueColourMode) {
    // The trailing () zeroes the entries, so colours 16 to 255 start as 0 after the first 16 are
    // copied in.
    uint32_t* palette = new (std::nothrow) uint32_t[kPaletteEntries]();
    if (palette == nullptr) {
      page_slot_free(slot);
      return 0;
    }
    std::memcpy(palette, state_record().default_colours, 16 * sizeof(uint32_t));
    p->palette = palette;
    p->ownership |= kOwnsPalette;
    p->transparent_colour = -1;
  }
  // 7.
  p->mask = p->bits_per_cell > 31 ? 0xFFFFFFFFu : (1u << p->bits_per_cell) - 1;
  // 8. The view leaves out the last row.
  p->cursor_column = 1;
  p->cursor_row = 1;
  p->view_top = 1;
  const int32_t rows = page_rows(*p);
  // 25 rows give a view of 1 to 24. A page of one row would give 0, so the bottom is held at 1 and
  // never lies above the top.
  p->view_bottom = static_cast<int16_t>(rows - 1 > 1 ? rows - 1 : 1);
  return slot;
}

uint32_t page_create(int32_t width, int32_t height, int32_t mode) {
  // The record comes first, with no cells, because the buffer's size depends on the cell width
  // that the mode selects.
  const uint32_t slot = page_record_init(nullptr, width, height, mode);
  if (slot == 0) return 0;
  ScreenPage* p = &state_record().pages[slot];
  const size_t count = static_cast<size_t>(p->width) * p->height;
  uint8_t* cells;
  if (p->is_text) {
    cells = new (std::nothrow) uint8_t[count * 2];
    // A text cell of two zero bytes would be character 0 in black on black, so text gets spaces
    // with attribute 7 while pixels start at 0.
    if (cells != nullptr) fill_blank(cells, count, 7);
  } else {
    cells = new (std::nothrow) uint8_t[count * p->bytes_per_cell]();
  }
  if (cells == nullptr) {
    // page_slot_free would only wipe the pointer, so the palette made by page_record_init has to
    // go first.
    if (p->ownership & kOwnsPalette) delete[] p->palette;
    page_slot_free(slot);
    return 0;
  }
  p->cells = cells;
  p->ownership |= kOwnsCells;
  return slot;
}

// Changing the font changes how many rows a pixel page holds, so the cursor and view start over.
// At 480 pixels high, font 16 gives 30 rows and a view of 1 to 29, font 8 gives 60 and 1 to 59.
void page_set_font(int32_t font, uint32_t slot) {
  ScreenPage* p = &state_record().pages[slot];
  p->font = font;
  p->cursor_column = 1;
  p->cursor_row = 1;
  p->view_top = 1;
  const int32_t rows = page_rows(*p);
  p->view_bottom = static_cast<int16_t>(rows - 1 > 1 ? rows - 1 : 1);
}

void set_text_mode() {
  ScreenState& s = state_record();
  // 1-2. 80 by 25 with font 16: 4096 bytes a page, 65536 / 4096 = 16, at most 8.
  constexpr int32_t kColumns = 80, kRows = 25, kPages = 8;
  // 3.
  if (s.page_map.size() < kPages) s.page_map.resize(kPages, 0);
  // 4.
  for (int32_t n = 0; n < kPages; ++n) {
    // A page fills 80 * 25 * 2 = 4000 bytes of its 4096-byte slice. Page 1 starts at offset 4096
    // and page 7 ends within the first 32768 bytes.
    const uint32_t slot = page_record_init(text_memory() + n * kTextPageBytes, kColumns, kRows, 0);
    // Without its pages nothing could print: out of memory at start-up.
    if (slot == 0) raise_error(kErrOutOfMemoryGeneral);
    page_set_font(kTextFont, slot);
    s.pages[slot].ownership |= kIsScreenPage;
    s.page_map[static_cast<size_t>(n)] = slot;
  }
  // 5.
  fill_blank(text_memory(), kTextMemorySize / 2, 7);
  // 6.
  s.display_slot = s.write_slot = s.read_slot = s.page_map[0];
  repoint_current_pages();
  // 7.
  if (s.write_page != nullptr) {
    s.write_page->draw_angle = 0.0f;
    s.write_page->draw_scale = 1.0f;
  }
}

uint32_t screen_page_slot(int32_t number) {
  if (number < 0) return handle_slot(number);
  ScreenState& s = state_record();
  const size_t index = static_cast<size_t>(number);
  // Asking for page 9 extends the map to ten entries; page 8 stays 0 and is made when it is first
  // asked for.
  if (s.page_map.size() < index + 1) s.page_map.resize(index + 1, 0);
  if (s.page_map[index] != 0) return s.page_map[index];
  if (s.page_map.empty() || s.page_map[0] == 0) return 0;  // no text mode yet
  // A copy, not a reference: page_create may grow the table and move page 0's record while its
  // sizes are still being passed on.
  const ScreenPage first = s.pages[s.page_map[0]];
  const uint32_t slot = page_create(first.width, first.height, first.mode_number);
  if (slot == 0) return 0;
  ScreenPage* p = &s.pages[slot];
  if (first.mode_number != kTrueColourMode) {
    // The new page drops its own palette and borrows page 0's, so both show the same colours.
    // Clearing the ownership bit keeps the borrowed array from being deleted twice.
    if (p->ownership & kOwnsPalette) delete[] p->palette;
    p->ownership &= ~kOwnsPalette;
    p->palette = s.pages[s.page_map[0]].palette;
  }
  p->ownership |= kIsScreenPage;
  page_set_font(first.font, slot);
  s.page_map[index] = slot;
  return slot;
}

int32_t write_page_handle() { return -static_cast<int32_t>(state_record().write_slot); }
int32_t read_page_handle() { return -static_cast<int32_t>(state_record().read_slot); }
int32_t display_page_handle() { return -static_cast<int32_t>(state_record().display_slot); }

// Copies the record whole, then replaces its buffers with new ones. The result -1 cannot be
// mistaken for a handle, because slot 1 is never given out.
int32_t image_copy(int32_t page) {
  if (error_pending()) return 0;
  // 1.
  const uint32_t source = screen_page_slot(page);
  if (source == 0) {
    raise_error(kErrInvalidHandle);
    return 0;
  }
  // 2. The table may move while the slot is taken: look the source up after.
  const uint32_t slot = page_slot_new();
  ScreenState& s = state_record();
  const ScreenPage& from = s.pages[source];
  ScreenPage* to = &s.pages[slot];
  *to = from;
  // The copied pointers still refer to the source's buffers. Without clearing these bits the image
  // would claim memory it does not own until its own copies are made.
  to->ownership &= ~(kOwnsCells | kOwnsPalette);
  // 3.
  const size_t bytes = static_cast<size_t>(from.width) * from.height * from.bytes_per_cell;
  to->cells = new (std::nothrow) uint8_t[bytes];
  if (to->cells == nullptr) {
    page_slot_free(slot);
    return -1;
  }
  std::memcpy(to->cells, from.cells, bytes);
  to->ownership |= kOwnsCells;
  // 4.
  if (from.palette != nullptr) {
    to->palette = new (std::nothrow) uint32_t[kPaletteEntries];
    if (to->palette == nullptr) {
      delete[] to->cells;
      page_slot_free(slot);
      return -1;
    }
    std::memcpy(to->palette, from.palette, kPaletteEntries * sizeof(uint32_t));
    to->ownership |= kOwnsPalette;
  }
  // 5.
  to->ownership &= ~kIsScreenPage;
  // The image no longer counts as a screen page, even when copied from one; otherwise image_free
  // would refuse it.
  return -static_cast<int32_t>(slot);
}

void image_free(int32_t handle) {
  if (error_pending()) return;
  if (handle >= 0) {
    raise_error(kErrIllegalFunctionCall);
    return;
  }
  const uint32_t slot = handle_slot(handle);
  if (slot == 0) {
    raise_error(kErrInvalidHandle);
    return;
  }
  ScreenState& s = state_record();
  ScreenPage& p = s.pages[slot];
  // Screen pages stay for good, since page_map would go on naming a released slot.
  if (p.ownership & kIsScreenPage) {
    raise_error(kErrIllegalFunctionCall);
    return;
  }
  // Writing and reading fall back to the displayed page, and the pointers are moved before the
  // cells they lead to are deleted.
  if (s.write_slot == slot) s.write_slot = s.display_slot;
  if (s.read_slot == slot) s.read_slot = s.display_slot;
  repoint_current_pages();
  if (p.ownership & kOwnsCells) delete[] p.cells;
  if (p.ownership & kOwnsPalette) delete[] p.palette;
  page_slot_free(slot);
}

void page_copy(int32_t source, int32_t destination) {
  if (error_pending()) return;
  // Both numbers are resolved before any reference is taken, as either call may create a page and
  // move the table.
  const uint32_t from_slot = screen_page_slot(source);
  const uint32_t to_slot = screen_page_slot(destination);
  if (from_slot == 0 || to_slot == 0) {
    raise_error(kErrIllegalFunctionCall);
    return;
  }
  if (from_slot == to_slot) return;
  ScreenState& s = state_record();
  const ScreenPage& from = s.pages[from_slot];
  ScreenPage& to = s.pages[to_slot];
  // Equal cell sizes keep text (2 bytes), palette (1) and true-colour (4) pages apart. For
  // one-byte cells the destination's mask must also cover the source's, so that each colour index
  // fits.
  const bool alike = from.bytes_per_cell == to.bytes_per_cell && from.height == to.height &&
                     from.width == to.width && (from.bytes_per_cell != 1 || to.mask >= from.mask);
  if (!alike) {
    raise_error(kErrIllegalFunctionCall);
    return;
  }
  cells_copy(to.cells, from.cells,
             static_cast<size_t>(from.width) * from.height * from.bytes_per_cell);
}

void set_write_page(int32_t page) {
  if (error_pending()) return;
  const uint32_t slot = screen_page_slot(page);
  if (slot == 0) {
    raise_error(kErrInvalidHandle);
    return;
  }
  // The slot is the lasting record of the choice; the pointer that write_page returns changes only
  // with the re-pointing.
  state_record().write_slot = slot;
  repoint_current_pages();
}

void set_read_page(int32_t page) {
  if (error_pending()) return;
  const uint32_t slot = screen_page_slot(page);
  if (slot == 0) {
    raise_error(kErrInvalidHandle);
    return;
  }
  state_record().read_slot = slot;
  repoint_current_pages();
}

// The full height is allowed, so on a 25-row page 1 to 25 takes in the last row that the default
// view leaves out. Bad bounds raise the error before anything is changed.
void view_print(int32_t top, int32_t bottom) {
  if (error_pending()) return;
  ScreenPage* p = write_page();
  if (p == nullptr) return;
  const int32_t rows = page_rows(*p);
  if (top <= 0 || top > rows || bottom < top || bottom > rows) {
    raise_error(kErrIllegalFunctionCall);
    return;
  }
  p->view_top = static_cast<int16_t>(top);
  p->view_bottom = static_cast<int16_t>(bottom);
  shared_store(p->cursor_row, static_cast<int16_t>(top));
  shared_store(p->cursor_column, int16_t{1});
  // The cursor has left the last column, so the mark that a print just filled it no longer
  // applies.
  p->hold = 0;
}

void cells_fill_blank(uint8_t* cells, size_t count, uint8_t attribute) {
  for (size_t i = 0; i < count; ++i) {
    shared_store(cells[2 * i], uint8_t{32});
    shared_store(cells[2 * i + 1], attribute);
  }
}

void cells_copy(uint8_t* to, const uint8_t* from, size_t bytes) {
  // The direction keeps overlapping ranges intact. Moving 4 bytes up by 2, a forward loop would
  // overwrite from[2] with from[0] before reading it; going from the end, from[2] and from[3] are
  // read first. Moving down needs the forward loop for the same reason.
  if (to < from) {
    for (size_t i = 0; i < bytes; ++i) shared_store(to[i], shared_load(from[i]));
  } else {
    for (size_t i = bytes; i-- > 0;) shared_store(to[i], shared_load(from[i]));
  }
}

}  // namespace facetor
