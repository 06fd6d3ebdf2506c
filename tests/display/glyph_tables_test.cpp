#include "text_image/glyph_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "display/screen_refresh.h"

namespace facetor {
namespace {

const uint8_t* glyph16(uint8_t c) { return builtin_glyphs_8x16() + c * kGlyph8x16Bytes; }
const uint8_t* glyph8(uint8_t c) { return builtin_glyphs_8x8() + c * kGlyph8x8Bytes; }

int ink(const uint8_t* g, size_t n) {
  int count = 0;
  for (size_t i = 0; i < n; ++i) count += g[i] != 0;
  return count;
}

TEST(GlyphTables, HoldOnlyBackgroundAndInkBytes) {
  for (size_t i = 0; i < kGlyphTable8x16Bytes; ++i) ASSERT_TRUE(builtin_glyphs_8x16()[i] == 0 || builtin_glyphs_8x16()[i] == 255) << i;
  for (size_t i = 0; i < kGlyphTable8x8Bytes; ++i) ASSERT_TRUE(builtin_glyphs_8x8()[i] == 0 || builtin_glyphs_8x8()[i] == 255) << i;
}

TEST(GlyphTables, FollowCodePage437) {
  // Blank and NUL are empty, the full block is all ink in both tables.
  for (uint8_t c : {uint8_t{0}, uint8_t{' '}}) {
    EXPECT_EQ(ink(glyph16(c), kGlyph8x16Bytes), 0) << int(c);
    EXPECT_EQ(ink(glyph8(c), kGlyph8x8Bytes), 0) << int(c);
  }
  EXPECT_EQ(ink(glyph16(0xDB), kGlyph8x16Bytes), 128);
  EXPECT_EQ(ink(glyph8(0xDB), kGlyph8x8Bytes), 64);
  // The lower half block 0xDC: the top rows empty, the bottom half full (the
  // 16-row glyph starts one row above the middle).
  EXPECT_EQ(ink(glyph16(0xDC), 56), 0);
  EXPECT_EQ(ink(glyph16(0xDC) + 64, 64), 64);
  EXPECT_EQ(ink(glyph8(0xDC), 32), 0);
  EXPECT_EQ(ink(glyph8(0xDC) + 32, 32), 32);
  // The single vertical line 0xB3 runs through every row of the cell.
  for (int r = 0; r < 16; ++r) EXPECT_GT(ink(glyph16(0xB3) + r * 8, 8), 0) << r;
  for (int r = 0; r < 8; ++r) EXPECT_GT(ink(glyph8(0xB3) + r * 8, 8), 0) << r;
  // Printable letters have ink; the glyphs of 'I' and 'W' differ.
  for (int c = '!'; c <= '~'; ++c) {
    EXPECT_GT(ink(glyph16(uint8_t(c)), kGlyph8x16Bytes), 0) << c;
    EXPECT_GT(ink(glyph8(uint8_t(c)), kGlyph8x8Bytes), 0) << c;
  }
  // Cent, yen and right guillemet (the codes where the Nordic page differs)
  // have ink of their own and are not the Nordic glyphs o-slash, O-slash and
  // the currency sign, which sit at 0x9B, 0x9D and 0xAF there.
  for (uint8_t c : {uint8_t{0x9B}, uint8_t{0x9D}, uint8_t{0xAF}}) {
    EXPECT_GT(ink(glyph8(c), kGlyph8x8Bytes), 0) << int(c);
  }
  // The guillemet is two chevrons pointing right: its leftmost ink in row 1
  // lies left of its leftmost ink in row 3 (a currency sign's does not).
  auto leftmost = [](const uint8_t* row) { for (int x = 0; x < 8; ++x) if (row[x]) return x; return 8; };
  EXPECT_LT(leftmost(glyph8(0xAF) + 8), 8);
  EXPECT_LT(leftmost(glyph8(0xAF) + 8), leftmost(glyph8(0xAF) + 24));
}

TEST(GlyphTables, LoadCopiesTheBuiltInTables) {
  auto f = std::make_unique<Frames>();
  EXPECT_EQ(ink(f->glyphs.glyphs_8x16, kGlyphTable8x16Bytes), 0);
  glyph_tables_load(*f);
  EXPECT_EQ(0, std::memcmp(f->glyphs.glyphs_8x16, builtin_glyphs_8x16(), kGlyphTable8x16Bytes));
  EXPECT_EQ(0, std::memcmp(f->glyphs.glyphs_8x8, builtin_glyphs_8x8(), kGlyphTable8x8Bytes));
}

TEST(GlyphTables, FontsMapToTablesRowsAndWidths) {
  auto f = std::make_unique<Frames>();
  struct Case { int32_t font; const uint8_t* table; int32_t bytes, first_row, width, height, repeat; };
  const Case cases[] = {
      {8, f->glyphs.glyphs_8x8, 64, 0, 8, 8, 1},    {9, f->glyphs.glyphs_8x8, 64, 0, 16, 8, 2},
      {14, f->glyphs.glyphs_8x16, 128, 1, 8, 14, 1}, {15, f->glyphs.glyphs_8x16, 128, 1, 16, 14, 2},
      {16, f->glyphs.glyphs_8x16, 128, 0, 8, 16, 1}, {17, f->glyphs.glyphs_8x16, 128, 0, 16, 16, 2},
  };
  for (const Case& c : cases) {
    const GlyphSource s = glyph_source(f->glyphs, c.font);
    EXPECT_EQ(s.table, c.table) << c.font;
    EXPECT_EQ(s.bytes_per_glyph, c.bytes) << c.font;
    EXPECT_EQ(s.first_row, c.first_row) << c.font;
    EXPECT_EQ(s.width, c.width) << c.font;
    EXPECT_EQ(s.height, c.height) << c.font;
    EXPECT_EQ(s.repeat, c.repeat) << c.font;
  }
  for (int32_t font : {0, 7, 10, 13, 18, -1, 1000}) EXPECT_EQ(glyph_source(f->glyphs, font).table, nullptr) << font;
}

}  // namespace
}  // namespace facetor
