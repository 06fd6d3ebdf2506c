// The group reader: line ends, trimming, the end of the text, and the faults
// it reports with their lines; every case read in pieces of every size.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/dxf_groups.h"
#include "converter/dxf_values.h"
#include "runtime/number_text.h"

namespace facetor::testing {
namespace {

struct Read {
  std::vector<std::string> groups;  // "code=value@line"
  std::string problem;              // empty when the text ended cleanly
};

Read read_all(const std::string& bytes, size_t piece) {
  MemorySource source(bytes, piece);
  DxfGroupReader reader(source);
  Read out;
  DxfGroup g;
  for (;;) {
    DxfRead r = reader.next(g);
    if (r == DxfRead::kEnd) break;
    if (r == DxfRead::kFault) {
      out.problem = reader.problem();
      break;
    }
    out.groups.push_back(std::to_string(g.code) + "=" + std::string(g.value) + "@" + std::to_string(g.line));
  }
  return out;
}

struct GroupCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> groups;
  std::string problem;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupCases : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupCases, ReadInPiecesOfEverySize) {
  const GroupCase& c = GetParam();
  for (size_t piece = 1; piece <= c.bytes.size() + 1; ++piece) {
    Read r = read_all(c.bytes, piece);
    EXPECT_EQ(r.groups, c.groups) << "pieces of " << piece;
    EXPECT_EQ(r.problem, c.problem) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Text, GroupCases,
    ::testing::Values(
        GroupCase{"Lf", "  0\nSECTION\n  2\nENTITIES\n", {"0=SECTION@2", "2=ENTITIES@4"}, ""},
        GroupCase{"CrLf", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n", {"0=SECTION@2", "2=ENTITIES@4"}, ""},
        GroupCase{"CrAlone", "0\rA\r8\rB", {"0=A@2", "8=B@4"}, ""},
        GroupCase{"LfCrIsOneLineEnd", "0\n\rA\n\r8\n\rB\n\r", {"0=A@2", "8=B@4"}, ""},
        // One partner only: CR LF LF is a line end and an empty line (an
        // empty value here).
        GroupCase{"CrLfLfGivesAnEmptyValue", "1\r\n\n8\nB\n", {"1=@2", "8=B@4"}, ""},
        GroupCase{"SpacesAndTabsTrimmed", " \t10\t \n  1.5  \n", {"10=1.5@2"}, ""},
        GroupCase{"NoFinalLineEnd", "0\nEOF", {"0=EOF@2"}, ""},
        GroupCase{"Byte26EndsTheText", "0\nA\n8\nB\x1a" "9\nC\n", {"0=A@2", "8=B@4"}, ""},
        GroupCase{"Byte26AtALineStart", "0\nA\n\x1a" "8\nB\n", {"0=A@2"}, ""},
        GroupCase{"EmptyLinesAtTheEnd", "0\nA\n\n\r\n  \n", {"0=A@2"}, ""},
        GroupCase{"ByteOrderMark", "\xEF\xBB\xBF  0\nA\n", {"0=A@2"}, ""},
        GroupCase{"NegativeCode", "-3\nX\n", {"-3=X@2"}, ""},
        GroupCase{"CodeNotAWholeNumber", "0\nA\n1O\nB\n", {"0=A@2"},
                  "line 3: the group code \"1O\" is not a whole number"},
        GroupCase{"CodeWithAPoint", "10.0\n1\n", {}, "line 1: the group code \"10.0\" is not a whole number"},
        GroupCase{"EmptyCodeLineInside", "0\nA\n\n8\nB\n", {"0=A@2"},
                  "line 3: the group code is missing (an empty line)"},
        GroupCase{"ValueMissingAtTheEnd", "0\nA\n8\n", {"0=A@2"},
                  "line 3: the file ends after the group code 8, before its value"},
        GroupCase{"BinaryHeader", std::string("AutoCAD Binary DXF\r\n\x1a\0\0\0", 24), {},
                  "a binary DXF file; only DXF files in text form can be read"}));

TEST(DxfGroups, LineLongerThanTheBufferIsKeptWhole) {
  const std::string long_value(700 * 1024, 'x');
  for (size_t piece : {size_t{4096}, size_t{1} << 20}) {
    Read r = read_all("1\r\n" + long_value + "\r\n0\r\nEOF\r\n", piece);
    ASSERT_EQ(r.groups.size(), 2u);
    EXPECT_EQ(r.groups[0], "1=" + long_value + "@2");
    EXPECT_EQ(r.groups[1], "0=EOF@4");
  }
}

// Numbers: what is refused; what is taken has the single that the fixed
// layout's number reading stores for the same text, and the double nearest
// to it.
void expect_read_as_the_runtime_reads(const std::string& text, const DxfReal& v) {
  const long double fixed = parse_number(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr);
  EXPECT_EQ(std::bit_cast<uint32_t>(v.single), std::bit_cast<uint32_t>(number_to_single(fixed))) << text;
  const double nearest = std::strtod(text.c_str(), nullptr);
  EXPECT_EQ(v.wide, nearest == 0 ? 0.0 : nearest) << text;
}

TEST(DxfValues, RealNumbers) {
  struct Case {
    const char* text;
    bool taken;
  } cases[] = {
      {"0", true},      {"-1.5", true},   {"+2.", true},    {".25", true},   {"1e-05", true},
      {"1.5E+3", true}, {"-0.0", true},   {"123456789.123456789", true},    {"1e400", true},
      {"0.1", true},    {"1.0000000596046448", true},  // just above halfway between 1 and the next single
      {"16777217", true}, {"1.00000005960464477539062500", true},  // halfway exactly
      {"", false},      {".", false},     {"-", false},     {"1.2.3", false}, {"1e", false},
      {"1e+", false},   {"abc", false},   {"1,5", false},   {"1 5", false},  {"&H10", false},
      {"1D3", false},   {"inf", false},   {"nan", false},   {"12x", false},
  };
  for (const Case& c : cases) {
    DxfReal v{-7, -7};
    EXPECT_EQ(dxf_real(c.text, v), c.taken) << c.text;
    if (c.taken) expect_read_as_the_runtime_reads(c.text, v);
  }
  DxfReal v;
  ASSERT_TRUE(dxf_real("-12.5", v));
  EXPECT_EQ(v.single, -12.5f);
  EXPECT_EQ(v.wide, -12.5);
}

// Random texts of the forms files hold, and values just beside the halfway
// points between singles, where two roundings in a row can part.
TEST(DxfValues, RealNumbersReadAsTheRuntimeReadsThem) {
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  const char* const signs[] = {"", "-", "+"};
  for (int i = 0; i < 200000; ++i) {
    std::string text = signs[next() % 3];
    const int whole = static_cast<int>(next() % 12);
    const int fraction = static_cast<int>(next() % 22);
    for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + next() % 10);
    if (fraction > 0 || whole == 0) text += '.';
    for (int k = 0; k < fraction || (whole == 0 && k == 0); ++k) text += static_cast<char>('0' + next() % 10);
    if (next() % 4 == 0) text += "e" + std::to_string(static_cast<int>(next() % 80) - 40);
    DxfReal v;
    ASSERT_TRUE(dxf_real(text, v)) << text;
    expect_read_as_the_runtime_reads(text, v);
  }
  for (int i = 0; i < 20000; ++i) {
    // A single, half its last place, and a nudge of the double either way.
    const float base = std::bit_cast<float>(static_cast<uint32_t>(0x3f800000u + next() % 0x01000000u));
    const double half = (static_cast<double>(std::nextafter(base, 2 * base)) + base) / 2;
    for (double q : {half, std::nextafter(half, 0.0), std::nextafter(half, 4.0)}) {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", q);
      DxfReal v;
      ASSERT_TRUE(dxf_real(text, v)) << text;
      expect_read_as_the_runtime_reads(text, v);
    }
  }
}

TEST(DxfValues, WholeNumbers) {
  struct Case {
    const char* text;
    bool taken;
    int64_t value;
  } cases[] = {
      {"0", true, 0},       {"64", true, 64},   {"-4", true, -4},    {"+7", true, 7},
      {"999999999999999999", true, 999999999999999999}, {"1000000000000000000", false, 0},
      {"", false, 0},       {"-", false, 0},    {"1.0", false, 0},   {"1e2", false, 0}, {"12a", false, 0},
  };
  for (const Case& c : cases) {
    int64_t v = -7;
    EXPECT_EQ(dxf_whole_number(c.text, v), c.taken) << c.text;
    if (c.taken) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace facetor::testing
