// The group reader: line ends, trimming, the end of the text, the longest
// line, stop requests, and the faults it reports with their lines; every
// case read in pieces of every size. The number values of groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/dxf_groups.h"
#include "converter/dxf_values.h"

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
        GroupCase{"CodeOfTwentyDigits", "0\nA\n99999999999999999999\nB\n", {"0=A@2"},
                  "line 3: the group code \"99999999999999999999\" is beyond the range of group codes"},
        GroupCase{"CodeBeyondThirtyTwoBits", "4294967296\nB\n", {},
                  "line 1: the group code \"4294967296\" is beyond the range of group codes"},
        GroupCase{"EmptyCodeLineInside", "0\nA\n\n8\nB\n", {"0=A@2"},
                  "line 3: the group code is missing (an empty line)"},
        GroupCase{"ValueMissingAtTheEnd", "0\nA\n8\n", {"0=A@2"},
                  "line 3: the file ends after the group code 8, before its value"},
        GroupCase{"BinaryHeader", std::string("AutoCAD Binary DXF\r\n\x1a\0\0\0", 24), {},
                  "a binary DXF file; only DXF files in text form can be read"}));

// A line may hold 2049 bytes; one more is a fault that names the line,
// found at the 2050th byte whatever comes after it.
TEST(DxfGroups, LinesLongerThanTheFormatAllowsAreRefused) {
  const std::string longest(kLongestDxfLine, 'x');
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
    Read r = read_all("1\r\n" + longest + "\r\n0\r\nEOF\r\n", piece);
    ASSERT_EQ(r.groups.size(), 2u) << piece;
    EXPECT_EQ(r.groups[0], "1=" + longest + "@2");
    EXPECT_EQ(r.problem, "");
    const std::pair<std::string, int> too_long[] = {
        {"1\r\n" + longest + "x\r\n0\r\nEOF\r\n", 2},  // a value
        {"0\nA\n" + longest + "x\n1\n", 3},              // a code
        {"0\nA\n1\n" + longest + "xx", 4},                // the last line, without its end
        {"  " + longest + "\n", 1},                        // blanks count
    };
    for (const auto& [text, line] : too_long) {
      r = read_all(text, piece);
      EXPECT_EQ(r.problem, "line " + std::to_string(line) + ": longer than 2049 bytes, the most a line of a DXF file holds")
          << "line " << line << " in pieces of " << piece;
    }
  }
}

// A source of bytes without end (a device of zeros, a line that never
// ends): it serves `limit` bytes, then fails.
class EndlessSource : public ByteSource {
 public:
  EndlessSource(uint8_t byte, size_t limit) : byte_(byte), limit_(limit) {}
  ptrdiff_t read(uint8_t* into, size_t n) override {
    if (served_ >= limit_) return kFailed;
    n = std::min(n, limit_ - served_);
    std::memset(into, byte_, n);
    served_ += n;
    return static_cast<ptrdiff_t>(n);
  }
  std::string problem() const override { return "the endless source gave up"; }
  size_t served() const { return served_; }

 private:
  uint8_t byte_;
  size_t limit_;
  size_t served_ = 0;
};

TEST(DxfGroups, AnEndlessLineEndsInAFaultAfterABoundedRead) {
  for (uint8_t byte : {uint8_t{0}, uint8_t{'7'}, uint8_t{' '}}) {
    EndlessSource source(byte, size_t{64} << 20);
    DxfGroupReader reader(source);
    DxfGroup g;
    ASSERT_EQ(reader.next(g), DxfRead::kFault);
    EXPECT_EQ(reader.problem(), "line 1: longer than 2049 bytes, the most a line of a DXF file holds");
    EXPECT_LE(source.served(), size_t{1} << 20) << "read far beyond the longest line";
  }
}

// Hands out the bytes, then reports a stop request; counts the reads after it.
class StoppingSource : public MemorySource {
 public:
  StoppingSource(std::string bytes, size_t piece) : MemorySource(std::move(bytes), piece) {}
  ptrdiff_t read(uint8_t* into, size_t n) override {
    if (stopped_) {
      ++reads_after_stop_;
      return kStopped;
    }
    const ptrdiff_t got = MemorySource::read(into, n);
    if (got == 0) {
      stopped_ = true;
      return kStopped;
    }
    return got;
  }
  int reads_after_stop() const { return reads_after_stop_; }

 private:
  bool stopped_ = false;
  int reads_after_stop_ = 0;
};

TEST(DxfGroups, AStopRequestEndsTheReadingAtOnce) {
  // The stop comes at the end of a line, inside one, after a code, and
  // before the partner of a line end.
  for (const std::string text : {"0\nA\n", "0\nA\n8\nBB", "0\nA\n8\n", "0\r\nA\r"}) {
    for (size_t piece = 1; piece <= text.size(); ++piece) {
      StoppingSource source(text, piece);
      DxfGroupReader reader(source);
      DxfGroup g;
      DxfRead r;
      while ((r = reader.next(g)) == DxfRead::kGroup) {
      }
      EXPECT_EQ(r, DxfRead::kStopped) << text << " in pieces of " << piece;
      EXPECT_EQ(reader.next(g), DxfRead::kStopped);
      EXPECT_EQ(source.reads_after_stop(), 0) << text << " in pieces of " << piece;
    }
  }
}

// Numbers: what is refused and what is out of range; what is taken is the
// double nearest to the text, as the C library reads it.
void expect_nearest(const std::string& text) {
  double v = -7;
  ASSERT_EQ(dxf_real(text, v), DxfNumber::kNumber) << text;
  const double nearest = std::strtod((text[0] == '+' ? text.substr(1) : text).c_str(), nullptr);
  const double want = nearest == 0 ? 0.0 : nearest;
  EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(want))
      << text << ": " << std::hexfloat << v << ", the library's " << want;
}

TEST(DxfValues, RealNumbers) {
  for (const char* text : {"0", "-1.5", "+2.", ".25", "1e-05", "1.5E+3", "-0.0", "-0", "123456789.123456789", "0.1",
                           "1.0000000596046448", "16777217", "9007199254740993", "4123456.789", "156.17205473264644",
                           "1e22", "1e23", "123456789012345678901234567890", "0.000000000000000000000000001",
                           "1e-320", "4.9406564584124654e-324", "2e-324", "1e-400", "-1e-400",
                           "1.7976931348623157e308", "00000000000000000000001.5", "1.00000000000000000000001",
                           "9007199254740992.0000000001"}) {
    expect_nearest(text);
  }
  struct Refused {
    const char* text;
    DxfNumber why;
  } refused[] = {
      {"", DxfNumber::kNotANumber},     {".", DxfNumber::kNotANumber},     {"-", DxfNumber::kNotANumber},
      {"1.2.3", DxfNumber::kNotANumber}, {"1e", DxfNumber::kNotANumber},    {"1e+", DxfNumber::kNotANumber},
      {"abc", DxfNumber::kNotANumber},  {"1,5", DxfNumber::kNotANumber},   {"1 5", DxfNumber::kNotANumber},
      {"&H10", DxfNumber::kNotANumber}, {"1D3", DxfNumber::kNotANumber},   {"inf", DxfNumber::kNotANumber},
      {"nan", DxfNumber::kNotANumber},  {"12x", DxfNumber::kNotANumber},   {"0x10", DxfNumber::kNotANumber},
      {".e5", DxfNumber::kNotANumber},  {"1e400", DxfNumber::kOutOfRange}, {"-1e400", DxfNumber::kOutOfRange},
      {"1.8e308", DxfNumber::kOutOfRange}, {"1e99999999999999999999", DxfNumber::kOutOfRange},
  };
  for (const Refused& r : refused) {
    double v = -7;
    EXPECT_EQ(dxf_real(r.text, v), r.why) << r.text;
  }
}

// Random texts of the forms files hold: plain and exponent forms, up to 25
// digits, the shortest text of random doubles, and values beside the
// halfway points between doubles, where a reading that rounds twice parts
// from the nearest.
TEST(DxfValues, RealNumbersAreTheNearestDouble) {
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  const char* const signs[] = {"", "-", "+"};
  for (int i = 0; i < 200000; ++i) {
    std::string text = signs[next() % 3];
    const int whole = static_cast<int>(next() % 14);
    const int fraction = static_cast<int>(next() % 24);
    for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + next() % 10);
    if (fraction > 0 || whole == 0) text += '.';
    for (int k = 0; k < fraction || (whole == 0 && k == 0); ++k) text += static_cast<char>('0' + next() % 10);
    if (next() % 4 == 0) text += (next() % 2 ? "e" : "E") + std::to_string(static_cast<int>(next() % 80) - 40);
    expect_nearest(text);
  }
  // Whole numbers of 16 to 19 digits, where every odd one from 2^53 to 2^54
  // lies halfway between two doubles (ties go to the even one), and their
  // tenths to 10^-22 parts.
  for (int i = 0; i < 100000; ++i) {
    const uint64_t n = (uint64_t{next()} << 32 | next()) >> (next() % 11);
    const std::string digits = std::to_string(n < (uint64_t{1} << 53) ? n + (uint64_t{1} << 53) : n);
    expect_nearest(digits);
    const int point = static_cast<int>(next() % 22);
    expect_nearest(digits + "e-" + std::to_string(point));
    if (static_cast<size_t>(point) < digits.size()) {
      expect_nearest(digits.substr(0, digits.size() - static_cast<size_t>(point)) + "." +
                     digits.substr(digits.size() - static_cast<size_t>(point)));
    }
  }
  for (int i = 0; i < 100000; ++i) {
    const double d = std::bit_cast<double>((uint64_t{next()} << 32 | next()) & 0x7FEFFFFFFFFFFFFFull);
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, d);
    expect_nearest(std::string(text, r.ptr));
    // Halfway to the next double, and one digit either side of it.
    const double up = std::nextafter(d, INFINITY);
    std::snprintf(text, sizeof text, "%.25Le", (static_cast<long double>(d) + up) / 2);
    expect_nearest(text);
  }
}

TEST(DxfValues, WholeNumbers) {
  struct Case {
    const char* text;
    DxfNumber read;
    int64_t value;
  } cases[] = {
      {"0", DxfNumber::kNumber, 0},
      {"64", DxfNumber::kNumber, 64},
      {"-4", DxfNumber::kNumber, -4},
      {"+7", DxfNumber::kNumber, 7},
      {"999999999999999999", DxfNumber::kNumber, 999999999999999999},
      {"-999999999999999999", DxfNumber::kNumber, -999999999999999999},
      {"000000000000000064", DxfNumber::kNumber, 64},
      {"1000000000000000000", DxfNumber::kOutOfRange, 0},
      {"99999999999999999999", DxfNumber::kOutOfRange, 0},
      {"-99999999999999999999999999999999", DxfNumber::kOutOfRange, 0},
      {"", DxfNumber::kNotANumber, 0},
      {"-", DxfNumber::kNotANumber, 0},
      {"1.0", DxfNumber::kNotANumber, 0},
      {"1e2", DxfNumber::kNotANumber, 0},
      {"12a", DxfNumber::kNotANumber, 0},
      {"99999999999999999999x", DxfNumber::kNotANumber, 0},
  };
  for (const Case& c : cases) {
    int64_t v = -7;
    EXPECT_EQ(dxf_whole_number(c.text, v), c.read) << c.text;
    if (c.read == DxfNumber::kNumber) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace facetor::testing
