// The built-in glyph tables: 256 glyphs of code page 437 each, 8 by 8 and
// 8 by 16, one byte per pixel (0 background, anything else ink), rows from
// the top. The glyph of code c starts at c * 64 (8 by 8) or c * 128 (8 by 16).
#pragma once

#include <cstddef>
#include <cstdint>

namespace facetor {

inline constexpr size_t kGlyphCount = 256;
inline constexpr size_t kGlyph8x8Bytes = 8 * 8;
inline constexpr size_t kGlyph8x16Bytes = 8 * 16;
inline constexpr size_t kGlyphTable8x8Bytes = kGlyphCount * kGlyph8x8Bytes;    // 16,384
inline constexpr size_t kGlyphTable8x16Bytes = kGlyphCount * kGlyph8x16Bytes;  // 32,768

// The working copies the display paints from (filled by glyph_tables_load).
struct GlyphTables {
  uint8_t glyphs_8x8[kGlyphTable8x8Bytes];
  uint8_t glyphs_8x16[kGlyphTable8x16Bytes];
};

// The tables as built into the program.
const uint8_t* builtin_glyphs_8x8();
const uint8_t* builtin_glyphs_8x16();

// Where the pixels of one font's glyphs come from.
struct GlyphSource {
  const uint8_t* table = nullptr;  // nullptr: the font has no glyphs
  int32_t bytes_per_glyph = 0;     // 64 or 128
  int32_t first_row = 0;           // rows skipped at the top of every glyph
  int32_t width = 0;               // cell size in pixels
  int32_t height = 0;
  int32_t repeat = 1;              // 2: each glyph pixel drawn twice side by side
};

// Fonts 8, 14 and 16 (and their double-width forms 9, 15 and 17); any other
// font number gives a source with no table.
GlyphSource glyph_source(const GlyphTables& tables, int32_t font);

}  // namespace facetor
