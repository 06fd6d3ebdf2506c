/*
 * Paints text through the display's own drawing code, without a running system. It fills a cell
 * buffer, describes it in a ScreenPage, runs one display update on a private Frames object and
 * copies out the newest finished frame. The screen state is reset on each call, before its default
 * colours are read.
 */
#include "display/screen_image.h"

#include <cstring>
#include <memory>

#include "console/screen_pages.h"
#include "display/screen_refresh.h"

namespace facetor {

TextScreenImage render_text_screen(const std::vector<std::string>& rows, int32_t cursor_column,
                                   int32_t cursor_row) {
  constexpr int32_t kColumns = 80, kRows = 25;
  // The text colours as the screen set-up makes them.
  screen_state_reset();
  // Entries past the 16 copied colours stay zero.
  uint32_t palette[kPaletteSize] = {};
  std::memcpy(palette, screen_state().default_colours, 16 * sizeof(uint32_t));

  uint8_t cells[kColumns * kRows * 2];
  for (int32_t i = 0; i < kColumns * kRows; ++i) cells[2 * i] = ' ', cells[2 * i + 1] = 7;
  for (size_t y = 0; y < rows.size() && y < size_t{kRows}; ++y) {
    for (size_t x = 0; x < rows[y].size() && x < size_t{kColumns}; ++x) {
      // Only the character byte changes; the attribute after it stays 7. Row 1, column 2 (from 0)
      // is byte (80 + 2) * 2 = 164.
      cells[(y * kColumns + x) * 2] = static_cast<uint8_t>(rows[y][x]);
    }
  }
  ScreenPage page{};
  page.valid = 1;
  page.is_text = 1;
  page.width = kColumns;
  page.height = kRows;
  page.bytes_per_cell = 2;
  page.bits_per_cell = 16;
  page.font = 16;
  // The page points at this function's local arrays, so it must not be used after the return.
  page.cells = cells;
  page.palette = palette;
  page.cursor_column = static_cast<int16_t>(cursor_column);
  page.cursor_row = static_cast<int16_t>(cursor_row);
  page.cursor_visible = cursor_column > 0 && cursor_row > 0 ? 1 : 0;
  page.cursor_start_line = 4;
  page.cursor_end_line = 4;

  auto f = std::make_unique<Frames>();
  glyph_tables_load(*f);
  update_display(*f, &page, 8);  // display round 8: blink phase 1
  TextScreenImage image;
  const int32_t index = frame_slot_newest_done(f->slots, -1);
  // With no finished frame the caller gets a 0 by 0 image without pixels.
  if (index < 0) return image;
  const FrameSlot& slot = f->slots.slots[index];
  image.width = slot.width;
  image.height = slot.height;
  // Copied, because the frames are freed when f goes out of scope.
  image.pixels.assign(slot.pixels.get(), slot.pixels.get() + size_t(slot.width) * slot.height);
  return image;
}

}  // namespace facetor
