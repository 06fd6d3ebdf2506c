// Helpers shared by the display tests: a text page of their own, a record of
// alerts, and a reference painter written apart from the display's own.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/screen_pages.h"
#include "display/screen_refresh.h"
#include "platform/message_box.h"

namespace facetor::testing {

// An 80 by 25 text page (font 16 unless changed) with the 16 text colours,
// every cell a blank in attribute 7, cursor at 1,1 and hidden.
struct TextPage {
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2);
  uint32_t palette[256] = {};
  ScreenPage page{};

  explicit TextPage(int32_t font = 16, int32_t columns = 80, int32_t rows = 25) {
    screen_state_reset();
    std::memcpy(palette, screen_state().default_colours, 16 * sizeof(uint32_t));
    cells.assign(size_t(columns) * rows * 2, 0);
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 7;
    page.valid = 1;
    page.is_text = 1;
    page.width = static_cast<uint16_t>(columns);
    page.height = static_cast<uint16_t>(rows);
    page.font = font;
    page.cells = cells.data();
    page.palette = palette;
    page.cursor_column = 1;
    page.cursor_row = 1;
    page.cursor_start_line = 4;
    page.cursor_end_line = 4;
  }
  void put(int32_t column, int32_t row, uint8_t character, uint8_t attribute) {
    const size_t at = (size_t(row - 1) * page.width + (column - 1)) * 2;
    cells[at] = character;
    cells[at + 1] = attribute;
  }
};

inline std::unique_ptr<Frames> fresh_frames() {
  auto f = std::make_unique<Frames>();
  glyph_tables_load(*f);
  return f;
}

// The newest slot that is ready or shown, as the consumer would find it.
inline const FrameSlot* newest_frame(const Frames& f) {
  const int32_t i = frame_slot_newest_done(f.slots, -1);
  return i < 0 ? nullptr : &f.slots.slots[i];
}

inline uint32_t pixel(const FrameSlot& s, int32_t x, int32_t y) {
  return s.pixels[size_t(y) * s.width + x];
}

// Records every box instead of showing it.
class AlertRecorder : public MessageBoxer {
 public:
  AlertRecorder() { set_message_boxer(this); }
  ~AlertRecorder() override { set_message_boxer(nullptr); }
  BoxAnswer show(std::string_view text, std::string_view caption, BoxButtons, bool) override {
    seen.push_back(std::string(caption) + ": " + std::string(text));
    return BoxAnswer::Ok;
  }
  std::vector<std::string> seen;
};

}  // namespace facetor::testing
