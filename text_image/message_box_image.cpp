/*
 * Breaks a text into rows, sizes a box around them and places its buttons, then paints that layout
 * into a pixel buffer. The layout comes first: painting and hit testing both read its coordinates,
 * so the picture and the clickable areas agree. Painting goes from back to front, since later
 * fills and glyphs overwrite earlier pixels.
 */
#include "text_image/message_box_image.h"

#include <algorithm>

#include "text_image/glyph_tables.h"

namespace facetor {

namespace {

// Empty text gives one empty row, and a text ending in a line feed gives an empty last row. A line
// of 150 characters becomes rows of 72, 72 and 6.
void split_lines(std::string_view text, std::vector<std::string>& lines) {
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A long line is cut into rows of kBoxMaxColumns; an empty one stays a row.
    do {
      // Checked before every row, so the pieces of a cut line count towards the limit too.
      if (lines.size() >= static_cast<size_t>(kBoxMaxLines)) return;
      const size_t n = std::min(line.size(), static_cast<size_t>(kBoxMaxColumns));
      lines.emplace_back(line.substr(0, n));
      line.remove_prefix(n);
    } while (!line.empty());
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

// The rectangle is clipped to the image, so one partly or wholly outside writes nothing out of
// bounds.
void fill(BoxImage& image, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  for (int32_t row = std::max(y, 0); row < std::min(y + h, image.height); ++row) {
    uint32_t* p = image.pixels.data() + static_cast<size_t>(row) * image.width;
    for (int32_t col = std::max(x, 0); col < std::min(x + w, image.width); ++col) p[col] = colour;
  }
}

// Ink where the glyph has it; the background stays as it is.
void draw_text(BoxImage& image, int32_t x, int32_t y, std::string_view text, uint32_t ink) {
  const uint8_t* glyphs = builtin_glyphs_8x16();
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast to uint8_t keeps codes above 127 from becoming negative offsets where char is
    // signed.
    const uint8_t* glyph = glyphs + static_cast<size_t>(static_cast<uint8_t>(text[i])) * kGlyph8x16Bytes;
    const int32_t left = x + static_cast<int32_t>(i) * kBoxGlyphWidth;
    for (int32_t row = 0; row < kBoxGlyphHeight; ++row) {
      const int32_t py = y + row;
      if (py < 0 || py >= image.height) continue;
      for (int32_t col = 0; col < kBoxGlyphWidth; ++col) {
        const int32_t px = left + col;
        if (px < 0 || px >= image.width) continue;
        if (glyph[row * kBoxGlyphWidth + col] != 0) {
          image.pixels[static_cast<size_t>(py) * image.width + px] = ink;
        }
      }
    }
  }
}

}  // namespace

BoxLayout message_box_layout(std::string_view text, BoxButtons buttons) {
  BoxLayout layout;
  split_lines(text, layout.lines);
  size_t columns = 0;
  for (const std::string& line : layout.lines) columns = std::max(columns, line.size());
  const int32_t text_width = static_cast<int32_t>(columns) * kBoxGlyphWidth;
  const int32_t text_height = static_cast<int32_t>(layout.lines.size()) * kBoxGlyphHeight;

  if (buttons == BoxButtons::YesNo) {
    layout.buttons = {{BoxAnswer::Yes, "Yes", 0, 0}, {BoxAnswer::No, "No", 0, 0}};
  } else {
    layout.buttons = {{BoxAnswer::Ok, "OK", 0, 0}};
  }
  const auto count = static_cast<int32_t>(layout.buttons.size());
  // Yes and No take 2 * 80 + 16 = 176 pixels, 208 with margins, so a short text gets the minimum
  // width of 240.
  const int32_t row_width = count * kBoxButtonWidth + (count - 1) * kBoxButtonGap;

  layout.width = std::max({text_width + 2 * kBoxMargin, row_width + 2 * kBoxMargin, kBoxMinWidth});
  layout.height = kBoxMargin + text_height + kBoxMargin + kBoxButtonHeight + kBoxMargin;
  layout.text_x = kBoxMargin;
  layout.text_y = kBoxMargin;
  // The buttons are centred in a row below the text.
  int32_t x = (layout.width - row_width) / 2;
  // With one text line the height is 16 + 16 + 16 + 26 + 16 = 90, which puts the buttons at y =
  // 48; in a 240-wide box Yes and No start at x = 32 and 128.
  const int32_t y = layout.height - kBoxMargin - kBoxButtonHeight;
  for (BoxButton& b : layout.buttons) {
    b.x = x;
    b.y = y;
    x += kBoxButtonWidth + kBoxButtonGap;
  }
  return layout;
}

// Right and bottom edges are exclusive, and a point in the gap between buttons gives -1.
int32_t message_box_button_at(const BoxLayout& layout, int32_t x, int32_t y) {
  for (size_t i = 0; i < layout.buttons.size(); ++i) {
    const BoxButton& b = layout.buttons[i];
    if (x >= b.x && x < b.x + kBoxButtonWidth && y >= b.y && y < b.y + kBoxButtonHeight) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

BoxAnswer message_box_closed_answer(BoxButtons buttons) {
  return buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
}

// An index that matches no button, such as -1, leaves all of them drawn unfocused.
BoxImage message_box_image(const BoxLayout& layout, int32_t focused) {
  BoxImage image;
  image.width = layout.width;
  image.height = layout.height;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height, kBoxBackground);
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    draw_text(image, layout.text_x, layout.text_y + static_cast<int32_t>(i) * kBoxGlyphHeight,
              layout.lines[i], kBoxInk);
  }
  for (size_t i = 0; i < layout.buttons.size(); ++i) {
    const BoxButton& b = layout.buttons[i];
    const bool has_focus = static_cast<int32_t>(i) == focused;
    // A one-pixel black frame around the face; the label centred on it.
    fill(image, b.x, b.y, kBoxButtonWidth, kBoxButtonHeight, kBoxInk);
    fill(image, b.x + 1, b.y + 1, kBoxButtonWidth - 2, kBoxButtonHeight - 2,
         has_focus ? kBoxFocusFace : kBoxButtonFace);
    const std::string_view label(b.label);
    const int32_t label_width = static_cast<int32_t>(label.size()) * kBoxGlyphWidth;
    // "Yes" is 24 pixels wide, so it starts (80 - 24) / 2 = 28 pixels into the button and 5 down.
    draw_text(image, b.x + (kBoxButtonWidth - label_width) / 2,
              b.y + (kBoxButtonHeight - kBoxGlyphHeight) / 2, label,
              has_focus ? kBoxFocusInk : kBoxInk);
  }
  return image;
}

}  // namespace facetor
