// The fixture writer writes what its mixes promise: every number text of a
// generated file is classified on its own (read back with the C library),
// and each mix must hold the forms it names, in the share it names, and no
// others; the line ends are the ones asked for; the same style gives the
// same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/dxf_fixture.h"

namespace facetor::testing {
namespace {

// The value lines of the corners of a generated file, in order.
std::vector<std::string> corner_numbers(const std::string& text, std::string_view end) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t to = text.find(end, at);
    lines.push_back(text.substr(at, to - at));
    at = to + end.size();
  }
  std::vector<std::string> numbers;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& code = lines[i];
    if (code.size() == 3 && code[0] == ' ' && code[1] >= '1' && code[1] <= '3' && code[2] >= '0' && code[2] <= '3') {
      numbers.push_back(lines[++i]);
    }
  }
  return numbers;
}

enum class Form { kInteger, kShortDecimal, kLongMantissa, kExponent, kOther };

// The digits of the mantissa from its first to its last nonzero digit.
size_t significant_digits(const std::string& t) {
  std::string digits;
  for (char c : t) {
    if (c == 'e' || c == 'E') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? 0 : digits.find_last_not_of('0') - first + 1;
}

// The form of a number text: digits with an optional "-", point and
// exponent, as strtod reads it whole; anything else is another form.
Form form_of(const std::string& t) {
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  if (t.empty() || *end != '\0' || t.find_first_of(" ,&dDxX") != std::string::npos) return Form::kOther;
  if (t.find_first_of("eE") != std::string::npos) return Form::kExponent;
  if (t.find('.') == std::string::npos) return Form::kInteger;
  return significant_digits(t) >= 16 ? Form::kLongMantissa : Form::kShortDecimal;
}

// The share of each form among the numbers.
std::vector<double> shares(const std::vector<std::string>& numbers) {
  std::vector<size_t> count(5, 0);
  for (const auto& n : numbers) ++count[static_cast<int>(form_of(n))];
  std::vector<double> share;
  for (size_t c : count) share.push_back(static_cast<double>(c) / static_cast<double>(numbers.size()));
  return share;
}

std::vector<std::string> numbers_of(NumberMix mix, std::string_view end = "\r\n") {
  DxfStyle style;
  style.mix = mix;
  style.line_end = end;
  return corner_numbers(dxf_text(3000, style), end);
}

TEST(DxfFixture, EachMixHoldsTheFormsItNames) {
  struct Case {
    NumberMix mix;
    // Least and most share of integers, short decimals, long mantissas,
    // exponent forms and other forms.
    double least[5];
    double most[5];
  };
  const Case cases[] = {
      {NumberMix::kPlain, {0, 0.99, 0, 0, 0}, {0, 1, 0, 0, 0}},
      {NumberMix::kShortest, {0, 0.10, 0.65, 0.03, 0}, {0, 0.25, 0.85, 0.15, 0}},
      {NumberMix::kCad, {0, 0.05, 0.35, 0.35, 0}, {0, 0.20, 0.55, 0.55, 0}},
      {NumberMix::kIntegers, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
      {NumberMix::kReal, {0.20, 0.20, 0.27, 0.14, 0}, {0.30, 0.32, 0.40, 0.20, 0}},
      {NumberMix::kLegacy, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 1}},
  };
  const char* names[] = {"integers", "short decimals", "long mantissas", "exponent forms", "other forms"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mix ") + kNumberMixNames[static_cast<int>(c.mix)].name);
    const std::vector<std::string> numbers = numbers_of(c.mix);
    ASSERT_EQ(numbers.size(), 3000u * 12);
    const std::vector<double> share = shares(numbers);
    for (int f = 0; f < 5; ++f) {
      EXPECT_GE(share[f], c.least[f]) << names[f];
      EXPECT_LE(share[f], c.most[f]) << names[f];
    }
  }
}

TEST(DxfFixture, ShortestTextsAreTheShortestRoundTripInPlainOrExponentLayout) {
  for (const std::string& t : numbers_of(NumberMix::kShortest)) {
    SCOPED_TRACE(t);
    const double v = std::strtod(t.c_str(), nullptr);
    char shortest[40];
    const auto r = std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::scientific);
    const std::string s(shortest, r.ptr);
    const int exponent = std::atoi(s.c_str() + s.find('e') + 1);
    EXPECT_EQ(significant_digits(t), significant_digits(s));
    EXPECT_EQ(t.find('e') != std::string::npos, exponent < -4 || exponent >= 16);
    if (t.find('e') == std::string::npos) {
      EXPECT_NE(t.find('.'), std::string::npos) << "a whole number keeps \".0\"";
    }
  }
}

TEST(DxfFixture, CadTextsHaveSixteenDigitsAndTheExponentFormOutsideAThousandth) {
  bool upper = false;
  bool lower = false;
  for (const std::string& t : numbers_of(NumberMix::kCad)) {
    SCOPED_TRACE(t);
    const double a = std::fabs(std::strtod(t.c_str(), nullptr));
    EXPECT_LE(significant_digits(t), 16u);
    EXPECT_EQ(t.find_first_of("eE") != std::string::npos, a != 0 && (a >= 1e3 || a < 1e-3));
    upper = upper || t.find('E') != std::string::npos;
    lower = lower || t.find('e') != std::string::npos;
  }
  EXPECT_TRUE(upper && lower) << "both letter cases";
}

TEST(DxfFixture, LineEndsAndRepeatability) {
  for (NumberMix mix : {NumberMix::kPlain, NumberMix::kReal, NumberMix::kLegacy}) {
    DxfStyle lf;
    lf.mix = mix;
    lf.line_end = "\n";
    const std::string text = dxf_text(500, lf);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    DxfStyle crlf = lf;
    crlf.line_end = "\r\n";
    const std::string dos = dxf_text(500, crlf);
    size_t lf_count = 0;
    for (size_t i = 0; i < dos.size(); ++i) {
      if (dos[i] == '\n') {
        ++lf_count;
        ASSERT_TRUE(i > 0 && dos[i - 1] == '\r') << "a bare LF at byte " << i;
      }
    }
    EXPECT_EQ(lf_count, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    EXPECT_EQ(dxf_text(500, crlf), dos) << "the same style gives the same bytes";
    crlf.seed = 1;
    EXPECT_NE(dxf_text(500, crlf), dos) << "another seed gives another file";
  }
}

TEST(DxfFixture, HeaderGroupsComeBetweenTheNameAndTheCorners) {
  DxfStyle style;
  style.header_groups = true;
  style.line_end = "\n";
  const std::string text = dxf_text(2, style);
  EXPECT_NE(text.find("  0\n3DFACE\n  5\n30\n100\nAcDbEntity\n  8\n0\n 62\n     1\n100\nAcDbFace\n 10\n"),
            std::string::npos);
  EXPECT_NE(text.find("  0\n3DFACE\n  5\n31\n"), std::string::npos) << "a handle of its own for each face";
}

}  // namespace
}  // namespace facetor::testing
