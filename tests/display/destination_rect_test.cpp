/*
 * Checks where a 640 by 400 frame lands in a window and how rectangles become textured triangles.
 * destination_rect picks the window rectangle, the scale and the kind of bars; map_to_window
 * carries frame pixels through that result. letterbox_bars answers in frame coordinates, so its
 * bars must go through map_to_window before they can be compared with window pixels. Corners are
 * inclusive, so a width is x1 - x0 + 1. The batch tests at the end need no DestinationRect.
 */
#include "display/destination_rect.h"

#include <gtest/gtest.h>

#include "display/quad_batch.h"

namespace facetor {
namespace {

TEST(DestinationRect, FitsTheFrameForEachWindowAndMode) {
  struct Case {
    const char* what;
    int32_t ww, wh, mode, smoothing_flag;
    int32_t x0, y0, x1, y1, letterbox, smoothing;
    float sx, sy;
  };
  // Mode 2 on 1920 by 1080: the height limits the scale to 1080 / 400 = 2.7, the width becomes 640
  // * 2.7 = 1728, and half of the remaining 192 columns puts x0 at 96. On 1280 by 1024 the height
  // is 799 rather than 800, so sy differs slightly from sx. The smoothing flag is reported back
  // only in the rows where the frame is scaled.
  const Case cases[] = {
      {"window of the frame's size", 640, 400, 0, 1, 0, 0, 639, 399, kNoBars, 0, 1.0f, 1.0f},
      {"same size in full screen", 640, 400, 2, 1, 0, 0, 639, 399, kNoBars, 0, 1.0f, 1.0f},
      {"dragged window: unscaled at the top left", 900, 700, 0, 1, 0, 0, 639, 399, kNoBars, 0, 1.0f, 1.0f},
      {"stretched on 1920 by 1080", 1920, 1080, 1, 0, 0, 0, 1919, 1079, kNoBars, 0, 3.0f, 2.7f},
      {"stretched and smoothed", 1920, 1080, 1, 1, 0, 0, 1919, 1079, kNoBars, 1, 3.0f, 2.7f},
      {"square on 1920 by 1080", 1920, 1080, 2, 0, 96, 0, 1823, 1079, kBarsLeftRight, 0, 1728.0f / 640, 2.7f},
      {"square on 1280 by 1024", 1280, 1024, 2, 1, 0, 113, 1279, 911, kBarsTopBottom, 1, 2.0f, 799.0f / 400},
      {"square on 1024 by 768", 1024, 768, 2, 0, 0, 65, 1023, 703, kBarsTopBottom, 0, 1.6f, 639.0f / 400},
      {"square with equal aspects", 1280, 800, 2, 0, 0, 0, 1279, 799, kNoBars, 0, 2.0f, 2.0f},
  };
  for (const Case& c : cases) {
    const DestinationRect d = destination_rect(640, 400, c.ww, c.wh, c.mode, c.smoothing_flag);
    EXPECT_EQ(d.x0, c.x0) << c.what;
    EXPECT_EQ(d.y0, c.y0) << c.what;
    EXPECT_EQ(d.x1, c.x1) << c.what;
    EXPECT_EQ(d.y1, c.y1) << c.what;
    EXPECT_EQ(d.dw, c.x1 - c.x0 + 1) << c.what;
    EXPECT_EQ(d.dh, c.y1 - c.y0 + 1) << c.what;
    EXPECT_EQ(d.letterbox, c.letterbox) << c.what;
    EXPECT_EQ(d.smoothing, c.smoothing) << c.what;
    EXPECT_FLOAT_EQ(d.sx, c.sx) << c.what;
    EXPECT_FLOAT_EQ(d.sy, c.sy) << c.what;
  }
}

// A window of no size falls back to the unscaled frame without bars, and an empty frame gives a
// width of 0, whatever the mode.
TEST(DestinationRect, DegenerateSizesDoNotDivideByZero) {
  for (int32_t mode : {0, 1, 2}) {
    const DestinationRect d = destination_rect(640, 400, 0, 0, mode, 0);
    EXPECT_EQ(d.x1, 639) << mode;
    EXPECT_EQ(d.letterbox, kNoBars) << mode;
    const DestinationRect e = destination_rect(0, 0, 1920, 1080, mode, 0);
    EXPECT_EQ(e.dw, 0) << mode;
  }
}

TEST(DestinationRect, FrameMapsOntoTheRectangleExactly) {
  struct Case { int32_t ww, wh, mode; };
  for (const Case& c : {Case{640, 400, 0}, Case{1920, 1080, 1}, Case{1920, 1080, 2}, Case{1280, 1024, 2},
                        Case{1024, 768, 2}, Case{800, 600, 1}}) {
    const DestinationRect d = destination_rect(640, 400, c.ww, c.wh, c.mode, 0);
    // The far corner must land on the last window pixel that frame pixel 639 covers. For 1920 by
    // 1080 in mode 2 that is 1823, while scaling the corner alone would give 96 + 639 * 2.7, about
    // 1821, and leave a strip uncovered.
    const PixelRect w = map_to_window(d, PixelRect{0, 0, 639, 399});
    EXPECT_EQ(w.x1, d.x0) << c.ww << "x" << c.wh;
    EXPECT_EQ(w.y1, d.y0) << c.ww << "x" << c.wh;
    EXPECT_EQ(w.x2, d.x1) << c.ww << "x" << c.wh;
    EXPECT_EQ(w.y2, d.y1) << c.ww << "x" << c.wh;
  }
}

TEST(DestinationRect, LetterboxBarsCoverTheRestOfTheScreen) {
  struct Case { int32_t ww, wh; };
  // None of these sizes has the frame's 1.6 aspect, so each one must produce bars.
  for (const Case& c : {Case{1920, 1080}, Case{1280, 1024}, Case{1024, 768}, Case{1600, 900}}) {
    const DestinationRect d = destination_rect(640, 400, c.ww, c.wh, 2, 0);
    ASSERT_NE(d.letterbox, kNoBars);
    const LetterboxBars bars = letterbox_bars(d, 640, 400, c.ww, c.wh);
    const PixelRect a = map_to_window(d, bars.first);
    const PixelRect b = map_to_window(d, bars.second);
    if (d.letterbox == kBarsLeftRight) {
      // The bars touch the frame from outside: columns 0 to 639 belong to the frame, so one bar
      // ends at -1 and the other starts at 640.
      EXPECT_EQ(bars.first.x2, -1);
      EXPECT_EQ(bars.second.x1, 640);
      // Bars are whole frame pixels, which rarely match the window's edge after scaling. They may
      // therefore overshoot, and the checks only demand that no gap is left.
      EXPECT_LE(a.x1, 0) << c.ww << "x" << c.wh;          // reaches the left edge
      EXPECT_GE(a.x2, d.x0 - 1) << c.ww << "x" << c.wh;   // meets the frame
      EXPECT_LE(b.x1, d.x1 + 1) << c.ww << "x" << c.wh;
      EXPECT_GE(b.x2, c.ww - 1) << c.ww << "x" << c.wh;   // reaches the right edge
      // The frame fills the window along this axis, so here the match is exact.
      EXPECT_EQ(a.y1, 0);
      EXPECT_EQ(a.y2, c.wh - 1);
    } else {
      EXPECT_EQ(bars.first.y2, -1);
      EXPECT_EQ(bars.second.y1, 400);
      EXPECT_LE(a.y1, 0) << c.ww << "x" << c.wh;
      EXPECT_GE(a.y2, d.y0 - 1) << c.ww << "x" << c.wh;
      EXPECT_LE(b.y1, d.y1 + 1) << c.ww << "x" << c.wh;
      EXPECT_GE(b.y2, c.wh - 1) << c.ww << "x" << c.wh;
      EXPECT_EQ(a.x1, 0);
      EXPECT_EQ(a.x2, c.ww - 1);
    }
  }
  // 1280 by 1024 by the rule: top bar from frame row -57, bottom to row 456.
  const DestinationRect d = destination_rect(640, 400, 1280, 1024, 2, 0);
  // One frame row is 799 / 400 = 1.9975 window rows. The 113 rows above the frame need 56.6 frame
  // rows and the 112 below need 56.1, so both bars take 57: -57 to -1 and 400 to 456.
  const LetterboxBars bars = letterbox_bars(d, 640, 400, 1280, 1024);
  EXPECT_EQ(bars.first.y1, -57);
  EXPECT_EQ(bars.second.y2, 456);
  const LetterboxBars none = letterbox_bars(destination_rect(640, 400, 1920, 1080, 1, 0), 640, 400, 1920, 1080);
  // Without bars both rectangles come back empty, which inclusive corners express as x2 below x1.
  EXPECT_LT(none.first.x2, none.first.x1);
  EXPECT_LT(none.second.x2, none.second.x1);
}

TEST(QuadBatch, TextureSpanKeepsSamplesInsideTheSourceTexels) {
  // The span runs from the near edge of the first texel to the far edge of the last, drawn in by
  // 0.01 texel at both ends: 0 + 0.01 and 639 + 1 - 0.01 = 639.99.
  const TextureSpan t = texture_span(0, 0, 639, 399, 640, 400);
  EXPECT_FLOAT_EQ(t.s1, 0.01f / 640);
  EXPECT_FLOAT_EQ(t.s2, 639.99f / 640);
  EXPECT_FLOAT_EQ(t.t1, 0.01f / 400);
  EXPECT_FLOAT_EQ(t.t2, 399.99f / 400);
  // A padded texture divides by its padded size.
  const TextureSpan p = texture_span(0, 0, 639, 399, 1024, 512);
  EXPECT_FLOAT_EQ(p.s2, 639.99f / 1024);
  EXPECT_FLOAT_EQ(p.t2, 399.99f / 512);
  // Reversed corners mirror: the 0.01 goes with the smaller corner.
  const TextureSpan m = texture_span(9, 0, 0, 0, 10, 1);
  EXPECT_FLOAT_EQ(m.s1, 9.99f / 10);
  EXPECT_FLOAT_EQ(m.s2, 0.01f / 10);
}

TEST(QuadBatch, RectangleBecomesTwoTrianglesCoveringItsLastPixel) {
  QuadBatch batch;
  quad_batch_append(batch, PixelRect{10, 20, 19, 29}, TextureSpan{0.1f, 0.2f, 0.9f, 0.8f});
  ASSERT_EQ(batch.vertex_count(), 6);
  // The inclusive corner 19,29 becomes the edge 20,30. The triangles are top left, top right,
  // bottom left, then bottom left, top right, bottom right; the texture pairs below follow the
  // same order, vertex by vertex.
  const std::vector<int32_t> xy = {10, 20, 20, 20, 10, 30, 10, 30, 20, 20, 20, 30};
  const std::vector<float> st = {0.1f, 0.2f, 0.9f, 0.2f, 0.1f, 0.8f, 0.1f, 0.8f, 0.9f, 0.2f, 0.9f, 0.8f};
  EXPECT_EQ(batch.vertices, xy);
  EXPECT_EQ(batch.texture_coordinates, st);
  // A rectangle with equal corners is one pixel, not nothing, so it still adds six vertices after
  // the first ones.
  quad_batch_append(batch, PixelRect{0, 0, 0, 0}, TextureSpan{});
  EXPECT_EQ(batch.vertex_count(), 12);
  batch.clear();
  EXPECT_TRUE(batch.empty());
}

}  // namespace
}  // namespace facetor
