// The line forms of the OBJ text where the conversions' fixtures do not reach
// them: the routine's numbers laid out in place for the values no drawing of
// the fixtures holds (minus zero, NaN with and without its sign, the
// infinities, the exponent forms, the extreme integers), the fast path's
// digit counters across their carries, vertex lines mixing carried decimals
// and doubles, and face lines of many corners written piece by piece.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "converter/drawing/obj_materials.h"
#include "converter/text/obj_text.h"
#include "runtime/number_text.h"

namespace facetor::testing {
namespace {

using namespace obj_text;

// The text form with its leading blank trimmed off: what the routine's
// print of a trimmed number text gives.
template <typename Number, int (*format)(Number, char*)>
std::string trimmed_form(Number x) {
  char text[kNumberTextCapacity];
  const int n = format(x, text);
  int start = 0;
  while (start < n && text[start] == ' ') ++start;
  return std::string(text + start, static_cast<size_t>(n - start));
}

// Lays the number out after a blank separator and checks that the blank is
// left as it was and nothing is written before it.
template <typename Number>
std::string laid_out(Number x, char* (*put)(char*, Number)) {
  char text[2 + kNumberTextCapacity + 8];
  std::memset(text, '~', sizeof text);
  text[1] = ' ';
  char* end = put(text + 2, x);
  EXPECT_EQ(text[0], '~');
  EXPECT_EQ(text[1], ' ');
  return std::string(text + 2, end);
}

TEST(ObjText, RoutineNumbersAreTheirTextFormsWithoutTheSignBlank) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // value, the text expected
  const struct {
    float x;
    const char* text;
  } singles[] = {
      {0.0f, "0"},        {-0.0f, "0"},       {1.5f, "1.5"},        {-2.0f, "-2"},
      {1e20f, "1E+20"},   {-1e-20f, "-1E-20"}, {123456789.0f, "1.234568E+08"},
      {inf, "INF"},       {-inf, "-INF"},     {nan, "NAN"},         {-nan, "-NAN"},
      {std::numeric_limits<float>::max(), "3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), "1.401298E-45"},
  };
  for (const auto& c : singles) {
    EXPECT_EQ(laid_out<float>(c.x, put_single), c.text) << c.text;
    EXPECT_EQ(laid_out<float>(c.x, put_single), (trimmed_form<float, format_single>(c.x))) << c.text;
  }
  for (double x : {0.0, -0.0, 1.0, 6442450941.0, -3.0, 1e15, 1e20, -1e-300, 0.1,
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(laid_out<double>(x, put_double), (trimmed_form<double, format_double>(x))) << x;
  }
  for (int32_t x : {0, 1, -1, 2147483647, -2147483647 - 1}) {
    EXPECT_EQ(laid_out<int32_t>(x, put_i32), (trimmed_form<int32_t, format_i32>(x))) << x;
  }
  char line[kVertexLineRoom];
  EXPECT_EQ(std::string(line, put_vertex_line(line, -0.0f, -1e20f, nan)), "v 0 -1E+20 NAN\r\n");
  char face[kRoutineFaceRoom];
  EXPECT_EQ(std::string(face, put_face_text(face, 1.0, 2.0, 3.0)), "f 1 2 3");
}

TEST(ObjText, DigitCountersCarryAsTheNumbersDo) {
  for (uint64_t first : {uint64_t{1}, uint64_t{7}, uint64_t{97}, uint64_t{9999997}, uint64_t{99999999999997}}) {
    DecimalCounter a(first), b(first + 1), c(first + 2);
    for (uint64_t v = first; v < first + 12; v += 3) {
      char text[kCountedFaceLineRoom];
      const std::string expected =
          "f " + std::to_string(v) + " " + std::to_string(v + 1) + " " + std::to_string(v + 2) + "\r\n";
      EXPECT_EQ(std::string(text, put_face_line(text, a, b, c)), expected);
      a.add(3);
      b.add(3);
      c.add(3);
    }
  }
}

TEST(ObjText, VertexLinesMixCarriedDecimalsAndShortestDoubles) {
  auto bits = [](double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  // 12.50 as the drawing wrote it, carried as 125 times 10^-1.
  const uint64_t twelve_and_a_half = (uint64_t{kDecimalExponentBias - 1} << kDecimalDigitBits) | 125;
  const uint64_t values[3] = {twelve_and_a_half, bits(-0.0), decimal_negated(twelve_and_a_half)};
  char line[kLineRoom];
  EXPECT_EQ(std::string(line, put_vertex_line(line, values, 0b101)), "v 12.5 0 -12.5\r\n");
  EXPECT_EQ(std::string(line, put_vertex_line(line, 1e20, 1e-5, 0.1 + 0.2)), "v 1e+20 1e-05 0.30000000000000004\r\n");
}

// Gives exactly the room asked for, in a fresh block each time, and takes
// what was written; fails from the given call of room() on.
struct TightOut {
  std::string text;
  std::vector<char> block;
  size_t asked = 0;
  int calls = 0;
  int fail_at = 0;  // 0: never
  char* room(size_t n) {
    if (++calls == fail_at) return nullptr;
    block.assign(n, '\0');
    asked = n;
    return block.data();
  }
  void advance(char* end) {
    const size_t used = static_cast<size_t>(end - block.data());
    EXPECT_LE(used, asked);
    text.append(block.data(), used);
  }
};

TEST(ObjText, FaceLinesOfManyCornersComeOutWholeInPieces) {
  for (uint32_t n : {3u, 4u, 5u, 8u, 9u, 13u}) {
    std::vector<uint8_t> packed(n * sizeof(uint32_t) + 1);
    std::string expected = "f";
    const int64_t base = 4294967000;  // past 32 bits once added
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t number = 1000 * k + 1;
      std::memcpy(packed.data() + 1 + k * sizeof number, &number, sizeof number);  // unaligned
      expected += " " + std::to_string(base + number);
    }
    expected += "\r\n";
    TightOut out;
    ASSERT_TRUE(write_face_line(out, base, packed.data() + 1, n));
    EXPECT_EQ(out.text, expected) << n << " corners";
    EXPECT_EQ(out.calls, static_cast<int>((n + kNumbersAPiece - 1) / kNumbersAPiece));
    // A room refused at any piece is a failure, never a line cut short
    // reported as written.
    for (int fail_at = 1; fail_at <= out.calls; ++fail_at) {
      TightOut failing;
      failing.fail_at = fail_at;
      EXPECT_FALSE(write_face_line(failing, base, packed.data() + 1, n)) << n << " corners, piece " << fail_at;
    }
  }
}

TEST(ObjText, CountGroupAndMaterialLines) {
  char text[kCountLinesRoom];
  EXPECT_EQ(std::string(text, put_count_lines(text, 0, 2147483647)),
            "# 0 vertices\r\n# 0 normals \r\n# 2147483647 elements \r\n");
  const std::string group = obj_group_name("Floor 2\t#%\\\xC3\xA9");
  EXPECT_EQ(group, "Floor%202%09%23%25%5C%C3%A9");
  std::vector<char> line(group_line_room(group));
  EXPECT_EQ(std::string(line.data(), put_group_line(line.data(), group)), "g " + group + "\r\n");
  char material[kMaterialLineRoom];
  EXPECT_EQ(std::string(material, put_material_line(material, kTrueColour | 0xFF8000)), "usemtl rgb_ff8000\r\n");
  EXPECT_EQ(std::string(material, put_material_line(material, 255)), "usemtl aci_255\r\n");
  EXPECT_EQ(obj_material_library_line("a b.mtl"), "mtllib a b.mtl\r\n");
  EXPECT_EQ(obj_header(), std::string(kObjHeaderHead) + FACETOR_AUTHOR + kObjHeaderTail);
}

}  // namespace
}  // namespace facetor::testing
