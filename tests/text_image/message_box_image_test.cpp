/*
 * Checks a message box from its text to its pixels without showing one. The text and the button
 * set go through message_box_layout, and the resulting layout feeds both the hit test and
 * message_box_image, which also takes the index of the focused button. Expected places and sizes
 * are worked out from the kBox constants and the layout's own fields, and expected ink from the
 * built-in glyph table, so the drawing tests rely on the geometry that the layout tests check.
 */
#include "text_image/message_box_image.h"

#include <gtest/gtest.h>

#include <string>

#include "text_image/glyph_tables.h"

namespace facetor {
namespace {

TEST(MessageBoxLayout, BreaksTheTextIntoRows) {
  const std::string long_line(kBoxMaxColumns + 5, 'x');
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"line feeds", "Line:71\nFile not found\nContinue?", {"Line:71", "File not found", "Continue?"}},
      {"a CR before the LF is dropped", "one\r\ntwo", {"one", "two"}},
      {"an empty line stays a row", "a\n\nb", {"a", "", "b"}},
      {"no text: one empty row", "", {""}},
      {"a long line is cut", long_line,
       {std::string(kBoxMaxColumns, 'x'), std::string(5, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole vectors are compared, so a missing or an extra row fails as well as a wrong one.
    EXPECT_EQ(message_box_layout(c.text, BoxButtons::Ok).lines, c.rows);
  }
  // Ten rows more than the limit: the layout must stop at exactly kBoxMaxLines. Only the number of
  // rows is checked here.
  std::string many;
  for (int i = 0; i < kBoxMaxLines + 10; ++i) many += "row\n";
  EXPECT_EQ(message_box_layout(many, BoxButtons::Ok).lines.size(), static_cast<size_t>(kBoxMaxLines));
}

TEST(MessageBoxLayout, SizesTheBoxAndCentresTheButtons) {
  const BoxLayout yes_no = message_box_layout("Line:71\nFile not found\nContinue?", BoxButtons::YesNo);
  // Asserted, not expected: the lines below index both buttons and would read past the end of a
  // shorter vector.
  ASSERT_EQ(yes_no.buttons.size(), 2u);
  EXPECT_EQ(yes_no.buttons[0].answer, BoxAnswer::Yes);
  EXPECT_STREQ(yes_no.buttons[0].label, "Yes");
  EXPECT_EQ(yes_no.buttons[1].answer, BoxAnswer::No);
  EXPECT_STREQ(yes_no.buttons[1].label, "No");
  // A short text: the smallest width; three rows of text above the buttons.
  EXPECT_EQ(yes_no.width, kBoxMinWidth);
  // Three margins remain after the subtraction, besides the three text rows and one button height.
  EXPECT_EQ(yes_no.height, 4 * kBoxMargin + 3 * kBoxGlyphHeight + kBoxButtonHeight - kBoxMargin);
  const int32_t left_gap = yes_no.buttons[0].x;
  const int32_t right_gap = yes_no.width - (yes_no.buttons[1].x + kBoxButtonWidth);
  // The two gaps must match exactly, so the width left over beside the pair of buttons has to be
  // even.
  EXPECT_EQ(left_gap, right_gap);
  EXPECT_EQ(yes_no.buttons[1].x - yes_no.buttons[0].x, kBoxButtonWidth + kBoxButtonGap);
  EXPECT_GE(yes_no.buttons[0].y, yes_no.text_y + 3 * kBoxGlyphHeight);

  // Sixty characters are enough to pass the smallest width and still fit on one row, so the width
  // follows from the text alone.
  const BoxLayout ok = message_box_layout(std::string(60, 'w'), BoxButtons::Ok);
  ASSERT_EQ(ok.buttons.size(), 1u);
  EXPECT_EQ(ok.buttons[0].answer, BoxAnswer::Ok);
  // A wide text sets the width.
  EXPECT_EQ(ok.width, 60 * kBoxGlyphWidth + 2 * kBoxMargin);
  EXPECT_EQ(ok.buttons[0].x, (ok.width - kBoxButtonWidth) / 2);
}

TEST(MessageBoxLayout, FindsTheButtonUnderAPoint) {
  const BoxLayout layout = message_box_layout("Continue?", BoxButtons::YesNo);
  const BoxButton& yes = layout.buttons[0];
  const BoxButton& no = layout.buttons[1];
  struct Case {
    int32_t x, y, button;
  };
  // A button covers its left and top edges but not x + width or y + height: the last pixel inside
  // is at width - 1, height - 1, and one step further gives -1. The index returned is the place in
  // layout.buttons.
  const Case cases[] = {
      {yes.x, yes.y, 0},
      {yes.x + kBoxButtonWidth - 1, yes.y + kBoxButtonHeight - 1, 0},
      {yes.x - 1, yes.y, -1},
      {yes.x + kBoxButtonWidth, yes.y, -1},  // the gap between the two
      {yes.x, yes.y + kBoxButtonHeight, -1},
      {no.x, no.y, 1},
      {no.x + kBoxButtonWidth - 1, no.y, 1},
      {layout.text_x, layout.text_y, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_box_button_at(layout, c.x, c.y), c.button) << c.x << "," << c.y;
  }
}

// Closing the box without choosing counts as a refusal when there is a choice, and as the sole
// answer when there is none.
TEST(MessageBoxLayout, AClosedBoxAnswersNoOrOk) {
  EXPECT_EQ(message_box_closed_answer(BoxButtons::YesNo), BoxAnswer::No);
  EXPECT_EQ(message_box_closed_answer(BoxButtons::Ok), BoxAnswer::Ok);
}

// Pixels are stored row by row from the top left. Nothing is checked against the image's bounds,
// so callers keep x and y inside it.
uint32_t pixel(const BoxImage& image, int32_t x, int32_t y) {
  return image.pixels[static_cast<size_t>(y) * image.width + x];
}

// The text is drawn glyph by glyph from the built-in 8 by 16 table: ink
// where the glyph has it, the box's background elsewhere.
TEST(MessageBoxImage, DrawsTheTextWithTheBuiltInGlyphs) {
  // Two letters, then a control code and a byte above 127, which must be drawn as glyphs like the
  // letters.
  const std::string text = "Az\x01\xdb";
  // The second row has six characters against four in the first, so it is the longest; the
  // background check to the right of the text relies on that.
  const BoxLayout layout = message_box_layout(text + "\nsecond", BoxButtons::Ok);
  const BoxImage image = message_box_image(layout, 0);
  ASSERT_EQ(image.width, layout.width);
  ASSERT_EQ(image.height, layout.height);
  ASSERT_EQ(image.pixels.size(), static_cast<size_t>(image.width) * image.height);
  const uint8_t* glyphs = builtin_glyphs_8x16();
  int inked = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast matters where char is signed: \xdb would be -37 and point before the table, while
    // as uint8_t it is glyph 219.
    const uint8_t* glyph = glyphs + static_cast<uint8_t>(text[i]) * kGlyph8x16Bytes;
    for (int32_t row = 0; row < kBoxGlyphHeight; ++row) {
      for (int32_t col = 0; col < kBoxGlyphWidth; ++col) {
        // The table is read as one byte for each pixel, not one bit.
        const bool ink = glyph[row * kBoxGlyphWidth + col] != 0;
        inked += ink;
        ASSERT_EQ(pixel(image, layout.text_x + static_cast<int32_t>(i) * kBoxGlyphWidth + col,
                        layout.text_y + row),
                  ink ? kBoxInk : kBoxBackground)
            << "character " << i << " row " << row << " column " << col;
      }
    }
  }
  // Without this, a table of blank glyphs would match a box with no text drawn.
  EXPECT_GT(inked, 0);
  // Right of the longest row and below the last one: background only.
  EXPECT_EQ(pixel(image, layout.text_x + 6 * kBoxGlyphWidth, layout.text_y), kBoxBackground);
  EXPECT_EQ(pixel(image, 0, 0), kBoxBackground);
}

// The focused button has the focus face and ink, the other the plain face;
// both have a black frame. Moving the focus changes nothing else.
TEST(MessageBoxImage, ShowsWhichButtonHasTheFocus) {
  // Both images come from one layout, so the same coordinates can be compared between them.
  const BoxLayout layout = message_box_layout("Continue?", BoxButtons::YesNo);
  const BoxImage yes_focused = message_box_image(layout, 0);
  const BoxImage no_focused = message_box_image(layout, 1);
  for (int focused = 0; focused < 2; ++focused) {
    const BoxImage& image = focused == 0 ? yes_focused : no_focused;
    for (int b = 0; b < 2; ++b) {
      const BoxButton& button = layout.buttons[static_cast<size_t>(b)];
      SCOPED_TRACE(button.label);
      EXPECT_EQ(pixel(image, button.x, button.y), kBoxInk);
      EXPECT_EQ(pixel(image, button.x + kBoxButtonWidth - 1, button.y + kBoxButtonHeight - 1), kBoxInk);
      // Two pixels in from the corner lies inside the frame and away from the centred label, so it
      // shows the bare face.
      EXPECT_EQ(pixel(image, button.x + 2, button.y + 2), b == focused ? kBoxFocusFace : kBoxButtonFace);
    }
  }
  // Outside the two buttons the images agree.
  int differing_outside = 0;
  for (int32_t y = 0; y < layout.height; ++y) {
    for (int32_t x = 0; x < layout.width; ++x) {
      if (message_box_button_at(layout, x, y) >= 0) continue;
      differing_outside += pixel(yes_focused, x, y) != pixel(no_focused, x, y);
    }
  }
  EXPECT_EQ(differing_outside, 0);
  // The label "No" in the focused face uses the focus ink.
  const BoxButton& no = layout.buttons[1];
  // The 2 is the length of "No"; the label is centred as a whole, and only its first letter is
  // compared.
  const int32_t label_x = no.x + (kBoxButtonWidth - 2 * kBoxGlyphWidth) / 2;
  const int32_t label_y = no.y + (kBoxButtonHeight - kBoxGlyphHeight) / 2;
  const uint8_t* n_glyph = builtin_glyphs_8x16() + static_cast<uint8_t>('N') * kGlyph8x16Bytes;
  for (int32_t row = 0; row < kBoxGlyphHeight; ++row) {
    for (int32_t col = 0; col < kBoxGlyphWidth; ++col) {
      const bool ink = n_glyph[row * kBoxGlyphWidth + col] != 0;
      ASSERT_EQ(pixel(no_focused, label_x + col, label_y + row), ink ? kBoxFocusInk : kBoxFocusFace);
      // The same glyph without the focus: the shape stays, and only the two colours change.
      ASSERT_EQ(pixel(yes_focused, label_x + col, label_y + row), ink ? kBoxInk : kBoxButtonFace);
    }
  }
}

}  // namespace
}  // namespace facetor
