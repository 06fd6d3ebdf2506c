// The look of a message box, computed without a window system: its size, the
// place of its text lines and buttons, and its pixels, drawn with the
// program's own 8 by 16 glyphs so that a box needs no font from anywhere.
// The X11 box shows these pixels; the tests render the same image to compare
// with a grab of the box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

namespace facetor {

inline constexpr int32_t kBoxGlyphWidth = 8;
inline constexpr int32_t kBoxGlyphHeight = 16;
inline constexpr int32_t kBoxMargin = 16;           // around the text and the buttons
inline constexpr int32_t kBoxButtonWidth = 80;
inline constexpr int32_t kBoxButtonHeight = 26;
inline constexpr int32_t kBoxButtonGap = 16;        // between two buttons
inline constexpr int32_t kBoxMaxColumns = 72;       // longer lines are broken
inline constexpr int32_t kBoxMaxLines = 32;         // further lines are not shown
inline constexpr int32_t kBoxMinWidth = 240;

// Colours, 0xAARRGGBB as the frames use them.
inline constexpr uint32_t kBoxBackground = 0xFFAAAAAA;  // light grey
inline constexpr uint32_t kBoxInk = 0xFF000000;
inline constexpr uint32_t kBoxButtonFace = 0xFFFFFFFF;
inline constexpr uint32_t kBoxFocusFace = 0xFF0000AA;   // the focused button: blue
inline constexpr uint32_t kBoxFocusInk = 0xFFFFFFFF;

struct BoxButton {
  BoxAnswer answer;
  const char* label;
  int32_t x, y;  // top left corner in the box
};

struct BoxLayout {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<std::string> lines;  // the text as shown, one entry per row
  int32_t text_x = 0, text_y = 0;  // top left corner of the first line
  std::vector<BoxButton> buttons;  // left to right; the first has the focus at the start
};

// Lines break at each line feed (a CR before it is dropped) and after
// kBoxMaxColumns characters; the buttons are Yes and No, or OK.
BoxLayout message_box_layout(std::string_view text, BoxButtons buttons);

// The button under the point (x, y) of the box, or -1.
int32_t message_box_button_at(const BoxLayout& layout, int32_t x, int32_t y);

// The answer that closing the box gives: No, or OK for an OK box.
BoxAnswer message_box_closed_answer(BoxButtons buttons);

struct BoxImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, row by row from the top left
};

// The box's pixels with the button at index focused drawn as focused.
BoxImage message_box_image(const BoxLayout& layout, int32_t focused);

}  // namespace facetor
