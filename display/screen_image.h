// The image of a text screen as the display paints it, made without the
// running system: for the screen renderer tool and for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace facetor {

struct TextScreenImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, row by row from the top left
};

// Paints an 80 by 25 text screen (font 16, the 16 text colours, attribute 7)
// whose rows 1, 2, ... hold the bytes of rows[0], rows[1], ... as character
// codes (cut at 80 columns; missing rows and columns are blanks). A cursor
// column and row (1-based) of 0 means no cursor; otherwise the cursor is
// drawn as the display shows it while its blink phase is 1.
TextScreenImage render_text_screen(const std::vector<std::string>& rows, int32_t cursor_column,
                                   int32_t cursor_row);

}  // namespace facetor
