// Text forms of numbers: the worked results, the layout thresholds from both
// sides, the digits stage, and the temporaries made by the wrappers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/number_text.h"
#include "runtime_fixture.h"

namespace facetor {
namespace {

// The formatter returns the text length, so no terminating zero is relied on. Arguments are
// evaluated before the constructor runs, so buf is filled before it is copied.
std::string single_text(float v) {
  char buf[kNumberTextCapacity];
  return std::string(buf, static_cast<size_t>(format_single(v, buf)));
}
std::string double_text(double v) {
  char buf[kNumberTextCapacity];
  return std::string(buf, static_cast<size_t>(format_double(v, buf)));
}
std::string i32_text(int32_t v) {
  char buf[kNumberTextCapacity];
  return std::string(buf, static_cast<size_t>(format_i32(v, buf)));
}

// A value that is not negative gets a blank where the minus would stand. The least int32_t has a
// magnitude that does not fit the type, so negating it first would overflow.
TEST(NumberFormat, IntegersShowAllDigitsAfterTheSignPosition) {
  struct Case {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, " 0"},       {-5, "-5"},       {7, " 7"},       {10, " 10"},     {-99, "-99"},
      {100, " 100"},   {123456789, " 123456789"},         {2147483647, " 2147483647"},
      {-2147483647 - 1, "-2147483648"},                   {1000000000, " 1000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(i32_text(c.value), c.text) << c.value;
}

// At most seven digits are kept. 12345678 has exponent 7, past the plain limit of 6, and becomes
// 1.234568E+07. 0.000015 gives -5 - 2 = -7 and stays plain, while 0.00000015 gives -7 - 2 = -9 and
// takes an exponent.
TEST(NumberFormat, SinglesMatchTheWorkedResults) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, " 1"},
      {-0.5f, "-.5"},
      {0.1f, " .1"},
      {123456.7f, " 123456.7"},
      {1000000.0f, " 1000000"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {0.0001f, " .0001"},
      {0.0000001f, " .0000001"},
      {0.000015f, " .000015"},
      {0.00000015f, " 1.5E-07"},
      {-0.0000000001f, "-1E-10"},
      {3.4E+38f, " 3.4E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {-0.0f, " 0"},
      {0.0f, " 0"},
      {9999999.0f, " 9999999"},
      {-0.25f, "-.25"},
      {12.5f, " 12.5"},
      {1234.567f, " 1234.567"},
      {FLT_MAX, " 3.402823E+38"},
      {FLT_MIN, " 1.175494E-38"},
  };
  for (const Case& c : cases) EXPECT_EQ(single_text(c.value), c.text) << std::hexfloat << c.value;
}

// At most sixteen digits are kept, but a sixteenth digit 9 here leads to a second rounding at
// fifteen: tenth + 0.7 gives 7999999999999999, which becomes 8 and prints " .8". The sixteen
// threes of 1.0 / 3.0 stay as they are.
TEST(NumberFormat, DoublesMatchTheWorkedResults) {
  volatile double tenth = 0.1;  // keeps the sums from being folded differently
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.0, " 1"},
      {4.0, " 4"},
      {7.0, " 7"},
      {1000000000000000.0, " 1000000000000000"},
      {10000000000000000.0, " 1D+16"},
      {0.1, " .1"},
      {tenth + 0.2, " .3"},
      {tenth + 0.7, " .8"},
      {0.7999999999999999, " .8"},
      {1.0 / 3.0, " .3333333333333333"},
      {0.000025, " .000025"},
      {1E-20, " 1D-20"},
      {1E+300, " 1D+300"},
      {1.234567890123457E+17, " 1.234567890123457D+17"},
      {-0.0, " 0"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::denorm_min(), " 4.940656458412465D-324"},
      {DBL_MAX, " 1.797693134862316D+308"},
  };
  for (const Case& c : cases) EXPECT_EQ(double_text(c.value), c.text) << std::hexfloat << c.value;
}

TEST(NumberFormat, SixteenDigitWholeNumberEndingInNineKeepsItsDigits) {
  // The 15-digit form decides the layout, but plain text is the whole number.
  EXPECT_EQ(double_text(1234567890123459.0), " 1234567890123459");
  EXPECT_EQ(double_text(-1000000000000009.0), "-1000000000000009");
  // Half-way fractions of such numbers round to even.
  EXPECT_EQ(double_text(1234567890123458.5), " 1234567890123458");
  // Doubles between 2^50 and 2^51 are 0.25 apart, so these fractions are stored exactly. The tie
  // at 459.5 goes to the even 460; 459.25 is no tie.
  EXPECT_EQ(double_text(1234567890123459.5), " 1234567890123460");
  EXPECT_EQ(double_text(1234567890123459.25), " 1234567890123459");
}

TEST(NumberFormat, InfinitiesAndNanKeepTheSignPosition) {
  const float kInfF = std::numeric_limits<float>::infinity();
  const double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(single_text(kInfF), " INF");
  EXPECT_EQ(single_text(-kInfF), "-INF");
  EXPECT_EQ(single_text(std::numeric_limits<float>::quiet_NaN()), " NAN");
  // The minus must come from the sign bit, because a NaN compares false with zero and a test such
  // as v < 0 would miss it.
  EXPECT_EQ(single_text(-std::numeric_limits<float>::quiet_NaN()), "-NAN");
  EXPECT_EQ(double_text(kInf), " INF");
  EXPECT_EQ(double_text(-kInf), "-INF");
  EXPECT_EQ(double_text(std::numeric_limits<double>::quiet_NaN()), " NAN");
}

// --- layout thresholds, each from both sides --------------------------------

TEST(NumberLayout, SinglePlainUpToExponentSix) {
  EXPECT_TRUE(single_is_plain(6, 7));
  EXPECT_FALSE(single_is_plain(7, 1));
  EXPECT_EQ(single_text(9999999.0f), " 9999999");
  EXPECT_EQ(single_text(10000000.0f), " 1E+07");
  EXPECT_EQ(single_text(-1000000.0f), "-1000000");
}

TEST(NumberLayout, SinglePlainWhileLastDigitIsAtMostEightPlacesDown) {
  EXPECT_TRUE(single_is_plain(-7, 1));   // e - n = -8
  EXPECT_FALSE(single_is_plain(-7, 2));  // e - n = -9
  // The last digit sits at decimal place n - 1 - e, so e - n = -8 means seven decimals: (-2, 6) is
  // .0123456. A seventh digit gives -9 and the exponent layout.
  EXPECT_TRUE(single_is_plain(-2, 6));
  EXPECT_FALSE(single_is_plain(-2, 7));
  EXPECT_EQ(single_text(0.0000001f), " .0000001");
  EXPECT_EQ(single_text(0.00000015f), " 1.5E-07");
  EXPECT_EQ(single_text(0.0123456f), " .0123456");
  EXPECT_EQ(single_text(0.01234567f), " 1.234567E-02");
}

TEST(NumberLayout, DoublePlainUpToExponentFifteen) {
  EXPECT_TRUE(double_is_plain(15, 16));
  EXPECT_FALSE(double_is_plain(16, 1));
  // Doubles above 2^53 are 2 apart, so this is the neighbour just below 1E16 and the two inputs
  // meet the limit from both sides.
  EXPECT_EQ(double_text(9999999999999998.0), " 9999999999999998");
  EXPECT_EQ(double_text(1E16), " 1D+16");
}

TEST(NumberLayout, DoublePlainWhileLastDigitIsAtMostSeventeenPlacesDown) {
  EXPECT_TRUE(double_is_plain(-16, 1));   // e - n = -17
  EXPECT_FALSE(double_is_plain(-16, 2));  // e - n = -18
  EXPECT_EQ(double_text(1E-16), " .0000000000000001");
  EXPECT_EQ(double_text(1.5E-16), " 1.5D-16");
  EXPECT_EQ(double_text(0.1234567890123456), " .1234567890123456");
  EXPECT_EQ(double_text(0.01234567890123456), " 1.234567890123456D-02");
}

TEST(NumberLayout, ExponentHasThreeDigitsBeyondNinetyNine) {
  EXPECT_FALSE(exponent_has_three_digits(99));
  EXPECT_TRUE(exponent_has_three_digits(100));
  EXPECT_FALSE(exponent_has_three_digits(-99));
  EXPECT_TRUE(exponent_has_three_digits(-100));
  EXPECT_EQ(double_text(1E99), " 1D+99");
  EXPECT_EQ(double_text(1E100), " 1D+100");
  EXPECT_EQ(double_text(-1E-99), "-1D-99");
  EXPECT_EQ(double_text(1E-100), " 1D-100");
  // The nearest single to 1E-45 is the least subnormal, so its digits are printed. Exponents below
  // ten are padded to two digits.
  EXPECT_EQ(single_text(1E-45f), " 1.401298E-45");
  EXPECT_EQ(single_text(1E-9f), " 1E-09");
}

TEST(NumberLayout, LeadingZeroDroppedOnlyBelowOne) {
  EXPECT_TRUE(plain_drops_leading_zero(-1));
  EXPECT_FALSE(plain_drops_leading_zero(0));
  // Both literals round to seven nines. A final 9 brings no second rounding for singles, unlike
  // the double below, which goes up to 1.
  EXPECT_EQ(single_text(0.9999999f), " .9999999");
  EXPECT_EQ(single_text(0.99999994f), " .9999999");
  EXPECT_EQ(double_text(1.0 - 0x1p-53), " 1");  // 15 nines and a 9: re-rounded up to one
  EXPECT_EQ(single_text(1.5f), " 1.5");
  EXPECT_EQ(double_text(-0.5), "-.5");
}

TEST(NumberLayout, LayoutsWorkFromDigitsAlone) {
  struct Case {
    // The fields are digits, count and exponent, and the value is digits * 10^(exponent - count +
    // 1): {15, 2, 3} is 15 * 10^2 = 1500.
    DecimalDigits digits;
    bool negative;
    const char* plain;
    const char* exponent;
  } cases[] = {
      {{15, 2, 0}, false, " 1.5", " 1.5E+00"},
      {{15, 2, 3}, true, "-1500", "-1.5E+03"},
      {{15, 2, -3}, false, " .0015", " 1.5E-03"},
      {{1, 1, -1}, false, " .1", " 1E-01"},
      {{1234567, 7, 6}, false, " 1234567", " 1.234567E+06"},
      {{1234567, 7, 2}, false, " 123.4567", " 1.234567E+02"},
      {{3, 1, 308}, false, nullptr, " 3E+308"},
  };
  for (const Case& c : cases) {
    char buf[kNumberTextCapacity * 16];
    if (c.plain != nullptr) {
      // The layouts run without the threshold checks here. buf is reused, and the returned length
      // cuts off what a longer text left behind.
      EXPECT_EQ(std::string(buf, static_cast<size_t>(layout_plain(c.negative, c.digits, buf))), c.plain);
    }
    EXPECT_EQ(std::string(buf, static_cast<size_t>(layout_exponent(c.negative, c.digits, 'E', buf))),
              c.exponent);
  }
}

TEST(NumberDigits, RoundToSevenAndSixteenDigitsTiesToEven) {
  // 1234568.5 and 1234567.5 are exact singles half-way at seven digits.
  DecimalDigits up = single_digits(1234567.5f);
  // 1234567 is odd, so the tie goes up to 1234568; 1234568 is even, so 1234568.5 goes down to the
  // same digits.
  EXPECT_EQ(up.digits, 1234568u);
  DecimalDigits down = single_digits(1234568.5f);
  EXPECT_EQ(down.digits, 1234568u);
  EXPECT_EQ(down.exponent, 6);
  // Singles from 2^23 to 2^24 are 1 apart, so this literal is already 10000000 when it is passed.
  // Its trailing zeros are trimmed, leaving digit 1, count 1 and exponent 7.
  DecimalDigits carry = single_digits(9999999.5f);  // rounds to 1E+07
  EXPECT_EQ(carry.digits, 1u);
  EXPECT_EQ(carry.count, 1);
  EXPECT_EQ(carry.exponent, 7);

  bool rerounded = false;
  DecimalDigits d = double_digits(0.7999999999999999, &rerounded);
  EXPECT_TRUE(rerounded);
  EXPECT_EQ(d.digits, 8u);
  EXPECT_EQ(d.exponent, -1);
  // The nearest double lies just below 1E-20, so its sixteen digits are nines with exponent -21
  // until the second rounding carries to -20.
  d = double_digits(1E-20, &rerounded);
  EXPECT_TRUE(rerounded);
  EXPECT_EQ(d.exponent, -20);
  // The flag is still true from the call before, so the false below shows that it is written on
  // both outcomes.
  d = double_digits(0.1, &rerounded);
  EXPECT_FALSE(rerounded);
  EXPECT_EQ(d.digits, 1u);
  EXPECT_EQ(d.count, 1);
}

// --- the temporaries --------------------------------------------------------

class NumberTextValues : public testing::RuntimeTest {};

TEST_F(NumberTextValues, EachConversionGivesARegisteredTemporary) {
  uint32_t mark = temporary_mark();
  StringValue* a = i32_to_text(-42);
  StringValue* b = single_to_text(0.5f);
  StringValue* c = double_to_text(1E16);
  EXPECT_EQ(testing::bytes_of(a), "-42");
  EXPECT_EQ(testing::bytes_of(b), " .5");
  EXPECT_EQ(testing::bytes_of(c), " 1D+16");
  for (StringValue* v : {a, b, c}) {
    EXPECT_EQ(v->temporary, 1);
    EXPECT_NE(v->temp_index, 0u);
  }
  EXPECT_EQ(temporary_mark(), mark + 3);
  // The release must follow the last read of a, b and c, because it takes back the temporaries
  // registered after mark.
  release_temporaries(mark, 0);
  EXPECT_EQ(temporary_mark(), mark);
}

TEST_F(NumberTextValues, ZeroOfEitherSignIsTheSameText) {
  EXPECT_EQ(testing::bytes_of(i32_to_text(0)), " 0");
  // -0.0f equals 0.0f but has its sign bit set, so a sign taken from that bit alone would print
  // "-0".
  EXPECT_EQ(testing::bytes_of(single_to_text(-0.0f)), " 0");
  EXPECT_EQ(testing::bytes_of(double_to_text(-0.0)), " 0");
}

}  // namespace
}  // namespace facetor
