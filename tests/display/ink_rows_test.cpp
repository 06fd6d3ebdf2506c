/*
 * Checks the two steps that find the parts of a picture worth drawing. row_ink_span reduces a row
 * of pixels to its first and last coloured columns, and for_each_ink_rect joins neighbouring rows
 * that have such spans into rectangles. Bounds are inclusive in both, and the second step gets
 * handwritten spans here, so a fault in one does not hide in the other.
 */
#include "display/ink_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace facetor {
namespace {

constexpr uint32_t kBlack = 0xFF000000u;

TEST(RowInkSpan, ColumnsFromTheFirstToTheLastColouredPixel) {
  struct Case {
    std::vector<std::pair<int32_t, uint32_t>> pixels;  // column, pixel over black
    int32_t first, last;                               // last < first: no ink
  };
  // Only the colour bits decide: 0x00000100 counts although its alpha is zero. Black between two
  // coloured pixels stays inside the span, as in 3 to 200.
  const Case cases[] = {
      {{}, 0, -1},
      {{{5, 0x00000000u}, {9, 0x7F000000u}}, 0, -1},  // alpha alone is no ink
      {{{0, 0xFF000001u}}, 0, 0},
      {{{639, 0x00000100u}}, 639, 639},
      {{{3, 0xFF010000u}, {200, 0xFFAAAAAAu}}, 3, 200},
      {{{0, 0xFFFFFFFFu}, {639, 0xFF0000AAu}}, 0, 639},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> row(640, kBlack);
    for (const auto& [x, p] : c.pixels) row[static_cast<size_t>(x)] = p;
    const InkSpan span = row_ink_span(row.data(), 640);
    if (c.last < c.first) {
      EXPECT_TRUE(span.empty()) << span.first << ".." << span.last;
    } else {
      EXPECT_EQ(span.first, c.first);
      EXPECT_EQ(span.last, c.last);
    }
  }
}

TEST(ForEachInkRect, RunsOfRowsWithTheColumnsOfAllTheirInk) {
  struct Case {
    std::vector<InkSpan> rows;
    std::vector<std::array<int32_t, 4>> rects;  // x1, y1, x2, y2
  };
  const InkSpan none;
  // In the fourth case rows 1 and 2 join, and their spans 4 to 9 and 1 to 3 widen to columns 1 to
  // 9. The empty row 3 ends that run, so row 4 gets its own rectangle. A run that reaches the last
  // row must be reported too.
  const Case cases[] = {
      {{}, {}},
      {{none, none}, {}},
      {{{2, 5}}, {{2, 0, 5, 0}}},
      {{none, {4, 9}, {1, 3}, none, {7, 7}}, {{1, 1, 9, 2}, {7, 4, 7, 4}}},
      {{{0, 639}, {10, 20}, {600, 639}}, {{0, 0, 639, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<std::array<int32_t, 4>> seen;
    for_each_ink_rect(c.rows.data(), static_cast<int32_t>(c.rows.size()),
                      [&seen](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
                        seen.push_back({x1, y1, x2, y2});
                      });
    EXPECT_EQ(seen, c.rects);
  }
}

}  // namespace
}  // namespace facetor
