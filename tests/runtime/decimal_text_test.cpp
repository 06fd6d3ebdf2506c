// The decimals carried from a drawing's number text to the OBJ file's text:
// for every text the reader gives a decimal for, the text written from it is
// std::to_chars' text of the double read (the shortest text of that double);
// where std::to_chars would write something else, no decimal is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <random>
#include <string>

#include "runtime/decimal_text.h"
#include "runtime/number_strict.h"

namespace facetor::testing {
namespace {

std::string library_text(double v) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v + 0.0);
  return std::string(text, r.ptr);
}

std::string decimal_text(DecimalText d) {
  char text[64];
  return std::string(text, put_decimal(text, d));
}

// Reads the text; when it gives a decimal, that decimal's text must be the
// library's text of the double.
bool check_text(const std::string& text, bool* gave) {
  double v;
  uint64_t d;
  if (strict_real(text, v, d) != StrictNumber::kNumber) {
    ADD_FAILURE() << text << " was not read";
    return false;
  }
  *gave = d != kNoDecimal;
  if (d == kNoDecimal) return true;
  const std::string want = library_text(v);
  const std::string got = decimal_text(d);
  if (got != want) {
    ADD_FAILURE() << text << " (" << std::hexfloat << v << std::defaultfloat << "): the decimal gives " << got
                  << ", the library " << want;
    return false;
  }
  // The negation, as Y up writes the drawing's y.
  if (decimal_text(decimal_negated(d)) != library_text(-v)) {
    ADD_FAILURE() << text << ": the negated decimal gives " << decimal_text(decimal_negated(d));
    return false;
  }
  return true;
}

TEST(DecimalText, RandomTextsOfEveryFormGiveTheLibrarysText) {
  std::mt19937_64 random(11);
  int given = 0;
  int failures = 0;
  for (int i = 0; i < 400000 && failures < 10; ++i) {
    // A sign, whole digits, a point and fraction digits (either may be
    // missing, not both), trailing zeros, an exponent in either case.
    std::string text = random() % 2 ? "-" : random() % 8 == 0 ? "+" : "";
    const int whole = static_cast<int>(random() % 10);
    const int fraction = static_cast<int>(random() % 12);
    for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + random() % 10);
    if (fraction != 0 || random() % 2 == 0 || whole == 0) {
      text += '.';
      for (int k = 0; k < fraction; ++k) text += static_cast<char>('0' + random() % 10);
      if (whole == 0 && fraction == 0) text += '5';
      if (random() % 4 == 0) text += "000";
    }
    if (random() % 3 == 0) {
      text += random() % 2 ? "e" : "E";
      const int e = static_cast<int>(random() % 25);
      text += random() % 2 ? "-" + std::to_string(e) : (random() % 2 ? "+" : "") + std::to_string(e);
    }
    bool gave = false;
    if (!check_text(text, &gave)) ++failures;
    if (gave) ++given;
  }
  EXPECT_GT(given, 100000) << "too few texts gave a decimal";
}

// The shortest text of a double read back gives its decimal (where the
// last digit's power of ten is negative), and so does no text of 16 or 17
// digits that is not the shortest: a digit off, or one digit more.
TEST(DecimalText, TextsOfSixteenAndSeventeenDigitsGiveADecimalOnlyWhenShortest) {
  std::mt19937_64 random(12);
  int shortest = 0;
  int given = 0;
  int failures = 0;
  for (int i = 0; i < 300000 && failures < 10; ++i) {
    const double v = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 50) - 70) *
                     (random() % 2 ? -1 : 1);
    const std::string text = library_text(v);
    const size_t e = text.find('e');
    std::string digits = text.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    digits.erase(0, digits.find_first_not_of('0'));
    if (digits.size() < 16 || text.find('.') == std::string::npos) continue;
    ++shortest;
    bool gave = false;
    if (!check_text(text, &gave)) ++failures;
    if (gave) ++given;
    // One more digit, or the last one changed: still the same double
    // perhaps, never a decimal that differs from the library's text.
    for (const std::string& other : {text.substr(0, e) + "1" + (e == std::string::npos ? "" : text.substr(e)),
                                    text.substr(0, e == std::string::npos ? text.size() - 1 : e - 1) +
                                        static_cast<char>('0' + (text[(e == std::string::npos ? text.size() : e) - 1] -
                                                                 '0' + 1) % 10) +
                                        (e == std::string::npos ? "" : text.substr(e))}) {
      if (!check_text(other, &gave)) ++failures;
    }
  }
  EXPECT_GT(shortest, 100000);
  EXPECT_GT(given, shortest * 9 / 10) << "the shortest texts of doubles mostly give their decimal";
}

// Each threshold of the two layouts from both sides: the plain form while it
// is not longer than the exponent form, and whole numbers past 15 digits.
TEST(DecimalText, EachLayoutThresholdFromBothSides) {
  const char* const kTexts[] = {
      "0.0001", "0.00001", "0.00012", "0.000012", "0.0001234", "0.00001234",  // small: plain to exponent
      "1e15", "1e16", "123e13", "123e14", "1234567e9", "12345678901e5",         // large whole numbers
      "100000", "1000000", "120000", "1200000", "999999999999999", "9999999999999990",
      "1.5", "-0", "0", "-0.0", "+3.25", ".5", "5.", "1e-22", "1e22", "9.99999999999999e21"};
  for (const char* text : kTexts) {
    bool gave = false;
    EXPECT_TRUE(check_text(text, &gave));
  }
  // Whole numbers whose plain text would need more than 15 digits are left
  // to the library, which writes their exact value.
  double v;
  uint64_t d;
  ASSERT_EQ(strict_real("123456789012345e3", v, d), StrictNumber::kNumber);
  EXPECT_EQ(d, kNoDecimal);
  ASSERT_EQ(strict_real("12345678901234567", v, d), StrictNumber::kNumber);
  EXPECT_EQ(d, kNoDecimal) << "whole numbers of 16 digits and more give no decimal";
  ASSERT_EQ(strict_real("-0.0", v, d), StrictNumber::kNumber);
  EXPECT_EQ(decimal_text(d), "0");
}

}  // namespace
}  // namespace facetor::testing
