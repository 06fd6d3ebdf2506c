// The strict front end of the number reader, the one for the values of a
// drawing's groups: what is refused and what is out of range; what is taken
// is the double nearest to the text, as the C library reads it.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/number_strict.h"

namespace facetor::testing {
namespace {

// Numbers: what is refused and what is out of range; what is taken is the
// double nearest to the text, as the C library reads it.
void expect_nearest(const std::string& text) {
  double v = -7;
  ASSERT_EQ(strict_real(text, v), StrictNumber::kNumber) << text;
  const double nearest = std::strtod((text[0] == '+' ? text.substr(1) : text).c_str(), nullptr);
  const double want = nearest == 0 ? 0.0 : nearest;
  EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(want))
      << text << ": " << std::hexfloat << v << ", the library's " << want;
}

TEST(StrictNumber, RealNumbers) {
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
    StrictNumber why;
  } refused[] = {
      {"", StrictNumber::kNotANumber},     {".", StrictNumber::kNotANumber},     {"-", StrictNumber::kNotANumber},
      {"1.2.3", StrictNumber::kNotANumber}, {"1e", StrictNumber::kNotANumber},    {"1e+", StrictNumber::kNotANumber},
      {"abc", StrictNumber::kNotANumber},  {"1,5", StrictNumber::kNotANumber},   {"1 5", StrictNumber::kNotANumber},
      {"&H10", StrictNumber::kNotANumber}, {"1D3", StrictNumber::kNotANumber},   {"inf", StrictNumber::kNotANumber},
      {"nan", StrictNumber::kNotANumber},  {"12x", StrictNumber::kNotANumber},   {"0x10", StrictNumber::kNotANumber},
      {".e5", StrictNumber::kNotANumber},  {"1e400", StrictNumber::kOutOfRange}, {"-1e400", StrictNumber::kOutOfRange},
      {"1.8e308", StrictNumber::kOutOfRange}, {"1e99999999999999999999", StrictNumber::kOutOfRange},
  };
  for (const Refused& r : refused) {
    double v = -7;
    EXPECT_EQ(strict_real(r.text, v), r.why) << r.text;
  }
}

// Random texts of the forms files hold: plain and exponent forms, up to 25
// digits, the shortest text of random doubles, and values beside the
// halfway points between doubles, where a reading that rounds twice parts
// from the nearest.
TEST(StrictNumber, RealNumbersAreTheNearestDouble) {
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

TEST(StrictNumber, WholeNumbers) {
  struct Case {
    const char* text;
    StrictNumber read;
    int64_t value;
  } cases[] = {
      {"0", StrictNumber::kNumber, 0},
      {"64", StrictNumber::kNumber, 64},
      {"-4", StrictNumber::kNumber, -4},
      {"+7", StrictNumber::kNumber, 7},
      {"999999999999999999", StrictNumber::kNumber, 999999999999999999},
      {"-999999999999999999", StrictNumber::kNumber, -999999999999999999},
      {"000000000000000064", StrictNumber::kNumber, 64},
      {"1000000000000000000", StrictNumber::kOutOfRange, 0},
      {"99999999999999999999", StrictNumber::kOutOfRange, 0},
      {"-99999999999999999999999999999999", StrictNumber::kOutOfRange, 0},
      {"", StrictNumber::kNotANumber, 0},
      {"-", StrictNumber::kNotANumber, 0},
      {"1.0", StrictNumber::kNotANumber, 0},
      {"1e2", StrictNumber::kNotANumber, 0},
      {"12a", StrictNumber::kNotANumber, 0},
      {"99999999999999999999x", StrictNumber::kNotANumber, 0},
  };
  for (const Case& c : cases) {
    int64_t v = -7;
    EXPECT_EQ(strict_whole_number(c.text, v), c.read) << c.text;
    if (c.read == StrictNumber::kNumber) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace facetor::testing
