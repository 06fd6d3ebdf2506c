/*
 * Places a frame in a window and converts between their coordinates. destination_rect works out
 * the window rectangle and its scale, which the other two functions take as input. letterbox_bars
 * divides by that scale to express the bars in frame units, and map_to_window multiplies by it to
 * return to window pixels.
 */
#include "display/destination_rect.h"

#include <cmath>

namespace facetor {

DestinationRect destination_rect(int32_t fw, int32_t fh, int32_t ww, int32_t wh,
                                 int32_t full_screen_mode, int32_t smoothing_flag) {
  DestinationRect d;
  // 1.
  const bool stretch = full_screen_mode == 1 || full_screen_mode == 2;
  const bool square = full_screen_mode == 2;
  d.smoothing = stretch ? smoothing_flag : 0;
  d.letterbox = kNoBars;
  // 2.
  if (fw == ww && fh == wh) {
    d.x0 = 0, d.y0 = 0, d.x1 = fw - 1, d.y1 = fh - 1;
    d.dw = fw, d.dh = fh;
    d.sx = d.sy = 1.0f;
    d.smoothing = 0;
    return d;
  }
  // 3. The aspects are held in single precision; the products and quotients
  // below are taken wider, so 1280 / 1.60000002f truncates to 799, not 800.
  const float window_aspect = wh != 0 ? static_cast<float>(ww) / static_cast<float>(wh) : 0.0f;
  // A zero size gives aspect 0; the unscaled branch below catches it before the aspect can become
  // a divisor.
  const float frame_aspect = fh != 0 ? static_cast<float>(fw) / static_cast<float>(fh) : 0.0f;
  if (!stretch || fw <= 0 || fh <= 0 || ww <= 0 || wh <= 0) {
    // 4. Unscaled at the top left (also any degenerate size).
    d.x0 = 0, d.y0 = 0, d.x1 = fw - 1, d.y1 = fh - 1;
  } else if (!square || window_aspect == frame_aspect) {
    // 5.
    d.x0 = 0, d.y0 = 0, d.x1 = ww - 1, d.y1 = wh - 1;
  } else if (window_aspect > frame_aspect) {
    // 6. Bars left and right.
    const int32_t dw = static_cast<int32_t>(static_cast<double>(wh) * static_cast<double>(frame_aspect));
    // An 800 by 600 frame in a 1920 by 1080 window gives dw 1440, x0 = 960 - 720 = 240 and x1 =
    // 1679.
    d.x0 = ww / 2 - dw / 2;
    d.x1 = d.x0 + dw - 1;
    d.y0 = 0, d.y1 = wh - 1;
    d.letterbox = kBarsLeftRight;
  } else {
    // 7. Bars top and bottom.
    const int32_t dh = static_cast<int32_t>(static_cast<double>(ww) / static_cast<double>(frame_aspect));
    // A 1280 by 800 frame in a 1280 by 1024 window gives dh 799, y0 = 512 - 399 = 113 and y1 =
    // 911.
    d.y0 = wh / 2 - dh / 2;
    d.y1 = d.y0 + dh - 1;
    d.x0 = 0, d.x1 = ww - 1;
    d.letterbox = kBarsTopBottom;
  }
  // 8.
  d.dw = d.x1 - d.x0 + 1;
  d.dh = d.y1 - d.y0 + 1;
  d.sx = fw != 0 ? static_cast<float>(d.dw) / static_cast<float>(fw) : 1.0f;
  d.sy = fh != 0 ? static_cast<float>(d.dh) / static_cast<float>(fh) : 1.0f;
  return d;
}

LetterboxBars letterbox_bars(const DestinationRect& d, int32_t fw, int32_t fh, int32_t ww, int32_t wh) {
  LetterboxBars bars;
  const double sx = d.sx, sy = d.sy;
  if (d.letterbox == kBarsLeftRight && sx > 0) {
    // The extra unit carries the bar past the window edge, so rounding leaves no strip there. With
    // x0 240 and sx 1.8, x1 is -134, which maps back to window column -1.
    bars.first = {static_cast<int32_t>(-d.x0 / sx - 1), 0, -1, fh - 1};
    bars.second = {fw, 0, static_cast<int32_t>((ww - d.x0 - 1) / sx + 1), fh - 1};
  } else if (d.letterbox == kBarsTopBottom && sy > 0) {
    bars.first = {0, static_cast<int32_t>(-d.y0 / sy - 1), fw - 1, -1};
    bars.second = {0, fh, fw - 1, static_cast<int32_t>((wh - d.y0 - 1) / sy + 1)};
  }
  return bars;
}

PixelRect map_to_window(const DestinationRect& d, const PixelRect& f) {
  const double sx = d.sx, sy = d.sy;
  PixelRect w;
  w.x1 = static_cast<int32_t>(std::nearbyint(f.x1 * sx)) + d.x0;
  w.y1 = static_cast<int32_t>(std::nearbyint(f.y1 * sy)) + d.y0;
  // One frame pixel at scale 1.8 gives 1.8 + 0.99 = 2.79, so 2 window pixels; an exact 2 stays 2.
  const int32_t width = static_cast<int32_t>((f.x2 - f.x1 + 1) * sx + 0.99);
  const int32_t height = static_cast<int32_t>((f.y2 - f.y1 + 1) * sy + 0.99);
  w.x2 = w.x1 + width - 1;
  w.y2 = w.y1 + height - 1;
  return w;
}

}  // namespace facetor
