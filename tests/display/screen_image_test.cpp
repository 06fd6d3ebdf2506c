/*
 * Checks the 640 by 400 picture of a text screen, painted without a window. render_text_screen is
 * compared pixel by pixel with the built-in glyph table; the render-screen program is then run on
 * a text file, and its PPM output is compared with what the function paints. The program must
 * already be built in FACETOR_BINARY_DIR.
 */
#include "display/screen_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"
#include "text_image/glyph_tables.h"

namespace facetor {
namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kLightGrey = 0xFFAAAAAAu;

// The expected pixel of a light grey on black screen, from the glyph table.
uint32_t expected(const std::vector<std::string>& rows, int32_t x, int32_t y) {
  const size_t row = size_t(y / 16), column = size_t(x / 8);
  // Cells past the given text count as blanks. The cast keeps codes such as 0xDB from becoming
  // negative table indexes.
  const uint8_t c = row < rows.size() && column < rows[row].size() ? uint8_t(rows[row][column]) : ' ';
  // A glyph has 128 bytes, one per pixel, 8 to a row. Pixel 17,35 is in text row 2, column 2, and
  // reads byte 3 * 8 + 1 of its glyph.
  return builtin_glyphs_8x16()[c * 128 + (y % 16) * 8 + x % 8] ? kLightGrey : kBlack;
}

TEST(ScreenImage, PaintsTheRowsInTheirCells) {
  // The 90 letters overrun the 80 columns and must be cut off, not wrapped: the empty row after
  // them has to stay black.
  const std::vector<std::string> rows = {" ", "Software by someone", std::string(90, 'W'), "",
                                         "? faces.dxf", std::string("\x01\xDB\xB0", 3)};
  const TextScreenImage image = render_text_screen(rows, 0, 0);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 400);
  for (int32_t y = 0; y < 400; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      ASSERT_EQ(image.pixels[size_t(y) * 640 + x], expected(rows, x, y)) << x << "," << y;
    }
  }
}

TEST(ScreenImage, DrawsTheCursorOnRowFourteenOfItsCell) {
  // Cursor positions count from 1, so column 3 covers pixels 16 to 23.
  const TextScreenImage image = render_text_screen({"? "}, 3, 1);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 16; x < 24; ++x) {
      EXPECT_EQ(image.pixels[size_t(y) * 640 + x], y == 14 ? kLightGrey : kBlack) << x << "," << y;
    }
  }
}

TEST(RenderScreenTool, WritesThePictureAsPpmAndPng) {
  const std::string dir = std::string(FACETOR_BINARY_DIR) + "/render_screen_test";
  const std::string tool = std::string(FACETOR_BINARY_DIR) + "/render-screen";
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  {
    std::ofstream rows(dir + "/rows.txt", std::ios::binary);
    // The line ends are mixed on purpose: the carriage return must not become a character cell,
    // and the empty line must keep its row.
    rows << "Hello\r\n\nPress any key\n";
  }
  ASSERT_EQ(std::system((tool + " --cursor 2,2 " + dir + "/rows.txt " + dir + "/out.ppm").c_str()), 0);
  const std::string ppm = testing::read_file(dir + "/out.ppm");
  const std::string header = "P6\n640 400\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 640u * 400u * 3u);
  ASSERT_EQ(ppm.substr(0, header.size()), header);
  const TextScreenImage image = render_text_screen({"Hello", "", "Press any key"}, 2, 2);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // The pixel holds red, green and blue from bit 16 downwards; PPM stores them in that order and
    // has no alpha.
    const uint32_t p = image.pixels[i];
    const char* rgb = ppm.data() + header.size() + i * 3;
    ASSERT_EQ(uint8_t(rgb[0]), (p >> 16) & 0xFF) << i;
    ASSERT_EQ(uint8_t(rgb[1]), (p >> 8) & 0xFF) << i;
    ASSERT_EQ(uint8_t(rgb[2]), p & 0xFF) << i;
  }
  ASSERT_EQ(std::system((tool + " " + dir + "/rows.txt " + dir + "/out.png").c_str()), 0);
  const std::string png = testing::read_file(dir + "/out.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Bad arguments are refused.
  EXPECT_NE(std::system((tool + " --cursor 0,0 " + dir + "/rows.txt " + dir + "/x.ppm 2>/dev/null").c_str()), 0);
  // A missing input must also end in a nonzero status; the error text is discarded to keep the
  // test output readable.
  EXPECT_NE(std::system((tool + " " + dir + "/missing.txt " + dir + "/x.ppm 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace facetor
