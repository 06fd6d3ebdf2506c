// The group reader: line ends, trimming, the end of the text, the longest
// line, stop requests, and the faults it reports with their lines; every
// case read in pieces of every size.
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

#include "converter/drawing/dxf_groups.h"
#include "tests/support/stopping_source.h"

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

}  // namespace
}  // namespace facetor::testing
