// Where a frame goes in the window: the destination rectangle, the letterbox
// bars and the mapping of frame coordinates to window pixels. Pure functions
// of the sizes and the full-screen mode, shared by the drawing and the tests.
#pragma once

#include <cstdint>

namespace facetor {

// Letterbox axes.
inline constexpr int32_t kNoBars = 0;
inline constexpr int32_t kBarsLeftRight = 1;
inline constexpr int32_t kBarsTopBottom = 2;

struct DestinationRect {
  // Corners in window pixels, inclusive, origin at the top left.
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t dw = 0, dh = 0;      // x1 - x0 + 1, y1 - y0 + 1
  float sx = 1.0f, sy = 1.0f;  // dw / fw, dh / fh
  int32_t letterbox = kNoBars;
  int32_t smoothing = 0;
};

// frame (fw, fh), window (ww, wh), full-screen mode 0 windowed, 1 stretched,
// 2 square pixels; smoothing_flag applies in full screen only.
DestinationRect destination_rect(int32_t fw, int32_t fh, int32_t ww, int32_t wh,
                                 int32_t full_screen_mode, int32_t smoothing_flag);

// A rectangle in frame or window coordinates, corners inclusive.
struct PixelRect {
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
};

// The two letterbox bars in frame coordinates (both empty, x2 < x1, when the
// rectangle has no bars).
struct LetterboxBars {
  PixelRect first;   // left or top
  PixelRect second;  // right or bottom
};
LetterboxBars letterbox_bars(const DestinationRect& d, int32_t fw, int32_t fh, int32_t ww, int32_t wh);

// Maps a rectangle in frame coordinates (x1 <= x2, y1 <= y2) to window pixels
// through the destination rectangle: the start rounded to nearest (ties to
// even), the size scaled and nudged up by 0.99 before truncation.
PixelRect map_to_window(const DestinationRect& d, const PixelRect& frame);

}  // namespace facetor
