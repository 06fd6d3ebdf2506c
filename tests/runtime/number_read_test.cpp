// The quick reader of the usual number forms against the full scan's slow
// reference (the library's conversion of the rebuilt digits): for every text
// it takes, the same extended value bit for bit, and so the same single;
// every other form declined and left to the scan. The forms are the ones
// writers of drawings use: short decimals, integers, the shortest text that
// reads back to a double, 16 and 17 digits with exponents in both cases.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "runtime/fpu.h"
#include "runtime/number_read.h"
#include "runtime/number_text.h"

namespace facetor {
namespace {

bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

std::string hex_bits(long double v) {
  uint64_t significand;
  uint16_t top;
  std::memcpy(&significand, &v, 8);
  std::memcpy(&top, reinterpret_cast<const char*>(&v) + 8, 2);
  char buf[80];
  std::snprintf(buf, sizeof buf, "0x%04x:%016llx (%La)", top, static_cast<unsigned long long>(significand), v);
  return buf;
}

const uint8_t* bytes_of(const std::string& t) { return reinterpret_cast<const uint8_t*>(t.data()); }

class NumberRead : public ::testing::Test {
 protected:
  void SetUp() override {
    set_extended_precision();
    ASSERT_TRUE(fpu_extended_and_to_nearest());
  }
  // The quick reader takes t and gives the reference's value.
  static void expect_taken(const std::string& t) {
    long double quick = 12345;
    ASSERT_TRUE(read_number_quick(bytes_of(t), t.size(), &quick)) << "declined: " << t;
    const long double reference = parse_number_reference(bytes_of(t), t.size(), nullptr);
    ASSERT_TRUE(same_bits(quick, reference)) << t << ": quick " << hex_bits(quick) << ", reference "
                                             << hex_bits(reference);
    // The general reader gives it too, and the single follows.
    const long double general = parse_number(bytes_of(t), t.size(), nullptr);
    ASSERT_TRUE(same_bits(general, reference)) << t;
    const float a = number_to_single(quick);
    const float b = number_to_single(reference);
    ASSERT_EQ(std::memcmp(&a, &b, 4), 0) << t;
  }
};

TEST_F(NumberRead, WritersFormsAreTakenExactly) {
  for (const char* t :
       {"0", "-0", "0.0", "-0.000", "000", "1", "-1", "10", "20", "30", "+5", "+0.5", "1.5", "-2.25", ".5", "-.5", "5.",
        "-5.", "0.1", "123456.7", "16777216", "16777217", "-16777217", "1500", "1500.000",
        // the shortest round-trip text of a double
        "156.17205473264644", "1e-05", "-0.0001234", "1e+20", "2.5e-07", "-1925.0", "0.30000000000000004",
        "4123456.789",
        // sixteen digits and exponents in both cases, D as well as E
        "1.234567890123456E+03", "-4.500000000000000E-07", "9.999999999999999e+02", "1.000000000000000E+00",
        "1.0D2", "1d-2", "2.5E+0009", "7E0", "-3.25e-0",
        // nineteen significant digits, leading zeros not counted
        "1234567890123456789", "0000000000000000001", "0.000000000000000001", "0.000000000000000000",
        "1.000000059604644775", "3.402823466385288598e38", "0.3000000119209289551"}) {
    SCOPED_TRACE(t);
    expect_taken(t);
  }
}

TEST_F(NumberRead, OtherFormsAreDeclinedAndLeftToTheScan) {
  // Blanks, legacy separators, radix numbers, text after the number, more
  // digits than 64 bits hold, scales beyond 10^27, bare letters and signs.
  for (const char* t : {"", "-", "+", ".", "-.", "1 000", "1\t5", " 1", "1 ", "1,5", "&H1F", "&o17", "12abc", "1.2.3",
                        "--1", "1-2", "1e", "1e+", "E5", "e5", "1E00005", "12345678901234567890", "1e28", "1e-28",
                        "1.0e-30", "0.1e-27", "1x", "-&H10", "1.7976931348623157e+308", "5e-324"}) {
    long double q = 7;
    EXPECT_FALSE(read_number_quick(bytes_of(t), std::strlen(t), &q)) << t;
    EXPECT_EQ(q, 7.0L) << t;
  }
}

TEST_F(NumberRead, RandomTextsOfEveryFormAgreeWithTheReference) {
  // Digits of every length up to the limit, the point anywhere, signs, the
  // exponent letters in every case, exponents across the exact range, and
  // the texts a double's shortest and 17-digit forms give.
  std::mt19937_64 random(42);
  const char letters[] = {'E', 'e', 'D', 'd'};
  int taken = 0;
  for (int i = 0; i < 200000; ++i) {
    const int count = 1 + static_cast<int>(random() % kQuickDigitsMax);
    std::string digits;
    for (int k = 0; k < count; ++k) digits += static_cast<char>('0' + random() % 10);
    const size_t point = random() % (digits.size() + 2);
    std::string t = digits;
    if (point <= digits.size()) t.insert(point, ".");
    if (random() % 3 == 0) t = (random() % 2 ? "-" : "+") + t;
    if (random() % 2) {
      const int e = static_cast<int>(random() % 41) - 20;
      t += letters[random() % 4];
      if (e < 0 || random() % 2) t += e < 0 ? "-" : "+";
      t += std::to_string(std::abs(e));
    }
    long double q;
    if (!read_number_quick(bytes_of(t), t.size(), &q)) continue;
    ++taken;
    expect_taken(t);
  }
  EXPECT_GT(taken, 150000) << "the quick reader declined most of the usual forms";
  for (int i = 0; i < 100000; ++i) {
    // Doubles of the magnitudes a drawing holds (1e-10 to 1e12, where 17
    // digits keep the scale within 10^27), in the forms of their writers,
    // and midpoints of two singles, where one rounding more or less shows.
    const double x = (random() % 2 ? 1 : -1) *
                     std::pow(10.0, std::uniform_real_distribution<double>(-10, 12)(random));
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", x);
    expect_taken(text);
    std::snprintf(text, sizeof text, "%.15E", x);
    expect_taken(text);
    const float f = std::uniform_real_distribution<float>(1.0f, 1000.0f)(random);
    const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 2000.0f))) / 2;
    std::snprintf(text, sizeof text, "%.15f", mid);
    expect_taken(text);
  }
}

TEST_F(NumberRead, SinglesBeyondTheRangeBecomeInfinities) {
  struct Case {
    const char* text;
    float single;
  } cases[] = {{"3.4028235e38", FLT_MAX},  {"3.40282356e38", FLT_MAX},   {"3.4028236e38", HUGE_VALF},
               {"-3.4028236e38", -HUGE_VALF}, {"1e27", 1e27f},          {"1.5e-45", 1.4e-45f}};
  for (const Case& c : cases) {
    const std::string t = c.text;
    EXPECT_EQ(number_to_single(parse_number(bytes_of(t), t.size(), nullptr)), c.single) << t;
  }
}

}  // namespace
}  // namespace facetor
