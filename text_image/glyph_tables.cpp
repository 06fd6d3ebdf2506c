/*
 * Turns a font number into a description of where its glyph pixels lie and how large its cell is,
 * choosing between the two tables of the caller's GlyphTables, so the result points into that
 * object and must not outlive it.
 */
#include "text_image/glyph_tables.h"

#include "text_image/glyph_data.h"

namespace facetor {

static_assert(sizeof(generated::kGlyphs8x8) == kGlyphTable8x8Bytes);
static_assert(sizeof(generated::kGlyphs8x16) == kGlyphTable8x16Bytes);
// Holds only while the struct is exactly the two arrays, with no padding or further member.
static_assert(sizeof(GlyphTables) == kGlyphTable8x8Bytes + kGlyphTable8x16Bytes);

const uint8_t* builtin_glyphs_8x8() { return generated::kGlyphs8x8; }
const uint8_t* builtin_glyphs_8x16() { return generated::kGlyphs8x16; }

GlyphSource glyph_source(const GlyphTables& tables, int32_t font) {
  struct FontRow {
    int32_t font;
    bool tall;        // 8 by 16 table, else 8 by 8
    int32_t first_row;
    int32_t height;
    int32_t repeat;
  };
  // font | table | first row | cell height | horizontal repeat
  static constexpr FontRow kFonts[] = {
      {8, false, 0, 8, 1},  {14, true, 1, 14, 1}, {16, true, 0, 16, 1},
      {9, false, 0, 8, 2},  {15, true, 1, 14, 2}, {17, true, 0, 16, 2},
  };
  for (const FontRow& row : kFonts) {
    if (row.font != font) continue;
    GlyphSource source;
    source.table = row.tall ? tables.glyphs_8x16 : tables.glyphs_8x8;
    source.bytes_per_glyph = row.tall ? int32_t{kGlyph8x16Bytes} : int32_t{kGlyph8x8Bytes};
    source.first_row = row.first_row;
    // Font 15 gives 8 * 2 = 16 across; first row 1 and height 14 select rows 1 to 14 of 16.
    source.width = 8 * row.repeat;
    source.height = row.height;
    source.repeat = row.repeat;
    return source;
  }
  return {};
}

}  // namespace facetor
