// The two front ends of the number reader side by side, form by form: the
// routine's (parse_number: blanks skipped, the number at the start of the
// text, "," "D" "&H" "&O" read, anything else ending the number, a text
// without digits 0) and the strict one of the drawing values (strict_real
// and strict_whole_number: the whole text one plain decimal number, else
// refused). Where both read a text, both give the nearest value of their
// format to the same decimal; this table is the documented difference of
// the two rules.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/decimal_text.h"
#include "runtime/fpu.h"
#include "runtime/number_strict.h"
#include "runtime/number_text.h"

namespace facetor::testing {
namespace {

constexpr StrictNumber kYes = StrictNumber::kNumber;
constexpr StrictNumber kNo = StrictNumber::kNotANumber;
constexpr StrictNumber kRange = StrictNumber::kOutOfRange;

// %La writes a long double in hexadecimal without rounding, so two values that differ only in the
// last bit stay distinct in a failure message.
std::string hex_of(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%La", v);
  return buf;
}

// An x87 extended value has ten bytes; the rest of a long double is padding with no set content,
// so it is left out. Unlike ==, this tells -0 from +0, which the table needs: "-0.0" must give +0
// and "-1e-5000" must give -0.
bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// A row gives one text and what both readers must make of it. "1 000" is 1000 to the routine,
// which skips the blank, and is refused by the strict reader. "2.5e-7" is read by both, but
// rounded to a 64-bit significand on one side and a 53-bit one on the other.
struct Form {
  const char* what;
  const char* text;
  // The routine's front end: the extended value, and whether a radix
  // number overflowed (the routine then raises error 6).
  long double routine;
  // True only in the row whose seventeen hexadecimal digits, a 1 and sixteen F, need 65 bits; the
  // value expected there is 0.
  bool radix_overflow;
  // The strict real: status, the double (when read) and the decimal text
  // it carries to the OBJ file (nullptr: none).
  StrictNumber real;
  // Compared by bits, and only when the status is kYes; the 0 in other rows is a filler. A value
  // too small for a double is still read, as 0: "1e-400" is kYes with 0.0, while "1e400" is
  // kRange.
  double real_value;
  // The carried text need not repeat the input: "1.5E+3" carries 1500 and "1e00005" carries 1e+05.
  // Null with kYes means the double was read but no decimal goes with it: "0.10000000000000001"
  // reads as 0.1, whose shortest form has fewer digits than the text.
  const char* decimal;
  // The strict whole number: status and value (when read).
  StrictNumber whole;
  // A point or an exponent rules a text out even when its value is whole, so "1.5E+3" and "5." are
  // kNo. Eighteen digits are read and nineteen are not: 1234567890123456789 would fit an int64_t
  // and is still kRange. 999999999999999999 comes back exactly here, while its double is 1e18.
  int64_t whole_value;
};

// clang-format off
const Form kForms[] = {
  // what                        text                       routine                     ovf    real    value                     decimal                whole   value
  {"plain",                      "12.5",                    12.5L,                      false, kYes,   12.5,                     "12.5",                kNo,    0},
  {"plain negative",             "-0.25",                   -0.25L,                     false, kYes,   -0.25,                    "-0.25",               kNo,    0},
  {"minus zero",                 "-0.0",                    0.0L,                       false, kYes,   0.0,                      "0",                   kNo,    0},
  {"exponent E+",                "1.5E+3",                  1500.0L,                    false, kYes,   1500.0,                   "1500",                kNo,    0},
  {"exponent e-",                "2.5e-7",                  2.5e-7L,                    false, kYes,   2.5e-7,                   "2.5e-07",             kNo,    0},
  {"exponent without sign",      "-4E2",                    -400.0L,                    false, kYes,   -400.0,                   "-400",                kNo,    0},
  {"exponent of 4 digits",       "1e-0005",                 1e-5L,                      false, kYes,   1e-5,                     "1e-05",               kNo,    0},
  {"exponent of 5 digits",       "1e00005",                 1e5L,                       false, kYes,   1e5,                      "1e+05",               kNo,    0},
  {"15 digits",                  "123456.789012345",        123456.789012345L,          false, kYes,   123456.789012345,         "123456.789012345",    kNo,    0},
  {"16 digits, shortest",        "156.1720547326464",       156.1720547326464L,         false, kYes,   156.1720547326464,        "156.1720547326464",   kNo,    0},
  {"17 digits, shortest",        "0.30000000000000004",     0.30000000000000004L,       false, kYes,   0.30000000000000004,      "0.30000000000000004", kNo,    0},
  {"17 digits, not shortest",    "0.10000000000000001",     0.10000000000000001L,       false, kYes,   0.1,                      nullptr,               kNo,    0},
  {"19 digits",                  "1.234567890123456789",    1.234567890123456789L,      false, kYes,   1.234567890123456789,     nullptr,               kNo,    0},
  {"25 digits",                  "1.000000000000000000000001", 1.000000000000000000000001L, false, kYes, 1.0,                   nullptr,               kNo,    0},
  {"leading point",              ".5",                      0.5L,                       false, kYes,   0.5,                      "0.5",                 kNo,    0},
  {"leading point, negative",    "-.5",                     -0.5L,                      false, kYes,   -0.5,                     "-0.5",                kNo,    0},
  {"trailing point",             "5.",                      5.0L,                       false, kYes,   5.0,                      "5",                   kNo,    0},
  {"point alone",                ".",                       0.0L,                       false, kNo,    0,                        nullptr,               kNo,    0},
  {"leading plus",               "+7.25",                   7.25L,                      false, kYes,   7.25,                     "7.25",                kNo,    0},
  {"integer",                    "42",                      42.0L,                      false, kYes,   42.0,                     "42",                  kYes,   42},
  {"integer, signs",             "-17",                     -17.0L,                     false, kYes,   -17.0,                    "-17",                 kYes,   -17},
  {"integer, plus",              "+8",                      8.0L,                       false, kYes,   8.0,                      "8",                   kYes,   8},
  {"integer, leading zeros",     "007",                     7.0L,                       false, kYes,   7.0,                      "7",                   kYes,   7},
  {"18-digit whole number",      "999999999999999999",      999999999999999999.0L,      false, kYes,   1e18,                     nullptr,               kYes,   999999999999999999},
  {"19-digit whole number",      "1234567890123456789",     1234567890123456789.0L,     false, kYes,   1234567890123456789.0,    nullptr,               kRange, 0},
  {"22-digit whole number",      "1000000000000000000000",  1e21L,                      false, kYes,   1e21,                     nullptr,               kRange, 0},
  {"comma",                      "1,5",                     1.0L,                       false, kNo,    0,                        nullptr,               kNo,    0},
  {"D exponent",                 "1D2",                     100.0L,                     false, kNo,    0,                        nullptr,               kNo,    0},
  {"d exponent",                 "2.5d-1",                  0.25L,                      false, kNo,    0,                        nullptr,               kNo,    0},
  {"hexadecimal",                "&H10",                    16.0L,                      false, kNo,    0,                        nullptr,               kNo,    0},
  {"octal",                      "&O17",                    15.0L,                      false, kNo,    0,                        nullptr,               kNo,    0},
  {"hexadecimal beyond 64 bits", "&H1FFFFFFFFFFFFFFFF",     0.0L,                       true,  kNo,    0,                        nullptr,               kNo,    0},
  {"C hexadecimal",              "0x10",                    0.0L,                       false, kNo,    0,                        nullptr,               kNo,    0},
  {"blanks around",              " 12 ",                    12.0L,                      false, kNo,    0,                        nullptr,               kNo,    0},
  {"tab before",                 "\t-3",                    -3.0L,                      false, kNo,    0,                        nullptr,               kNo,    0},
  {"blank inside",               "1 000",                   1000.0L,                    false, kNo,    0,                        nullptr,               kNo,    0},
  {"empty",                      "",                        0.0L,                       false, kNo,    0,                        nullptr,               kNo,    0},
  {"sign alone",                 "-",                       0.0L,                       false, kNo,    0,                        nullptr,               kNo,    0},
  {"exponent without digits",    "1e",                      1.0L,                       false, kNo,    0,                        nullptr,               kNo,    0},
  {"text after",                 "12abc",                   12.0L,                      false, kNo,    0,                        nullptr,               kNo,    0},
  {"two points",                 "1.2.3",                   1.2L,                       false, kNo,    0,                        nullptr,               kNo,    0},
  {"beyond a double",            "1e400",                   1e400L,                     false, kRange, 0,                        nullptr,               kNo,    0},
  {"beyond a double, negative",  "-1.8e308",                -1.8e308L,                  false, kRange, 0,                        nullptr,               kNo,    0},
  {"beyond the extended range",  "1e5000",                  HUGE_VALL,                  false, kRange, 0,                        nullptr,               kNo,    0},
  {"below a double",             "1e-400",                  1e-400L,                    false, kYes,   0.0,                      nullptr,               kNo,    0},
  {"subnormal double",           "5e-324",                  5e-324L,                    false, kYes,   5e-324,                   nullptr,               kNo,    0},
  {"below the extended range",   "-1e-5000",                -0.0L,                      false, kYes,   0.0,                      nullptr,               kNo,    0},
  {"inf text",                   "inf",                     0.0L,                       false, kNo,    0,                        nullptr,               kNo,    0},
  {"INF text, negative",         "-INF",                    0.0L,                       false, kNo,    0,                        nullptr,               kNo,    0},
  {"nan text",                   "nan",                     0.0L,                       false, kNo,    0,                        nullptr,               kNo,    0},
};
// clang-format on

class NumberForms : public ::testing::Test {
 protected:
  // The x87 unit as the routine sets it.
  void SetUp() override {
    // The x87 control word sets the precision and rounding of extended arithmetic, so it must be
    // right before parse_number computes anything. The fixture runs this before each test body.
    set_extended_precision();
    // A fatal failure in SetUp keeps the test body from running, so no row is compared under the
    // wrong rounding.
    ASSERT_TRUE(fpu_extended_and_to_nearest());
  }
};

// Each row sends one text through parse_number, strict_real and strict_whole_number in turn.
// Failed expectations do not stop the loop, so one run can report several rows.
TEST_F(NumberForms, EachFrontEndGivesItsRulesValue) {
  for (const Form& f : kForms) {
    // The trace names the row in a failure further down, which the source line alone cannot do
    // because all rows share it.
    SCOPED_TRACE(std::string(f.what) + ": \"" + f.text + "\"");
    const std::string text = f.text;
    // The flag starts as the opposite of the expected one, so a call that leaves it unwritten
    // fails in rows of either kind.
    bool overflow = !f.radix_overflow;
    const long double routine = parse_number(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &overflow);
    EXPECT_TRUE(same_bits(routine, f.routine)) << "routine " << hex_of(routine) << ", want " << hex_of(f.routine);
    EXPECT_EQ(overflow, f.radix_overflow);

    // -7 is no row's value, so the comparison below catches a kYes that left value unwritten.
    double value = -7;
    DecimalText decimal = 12345;
    // A wrong status does not end the row; the branch below follows the expected status, not the
    // returned one.
    EXPECT_EQ(strict_real(text, value, decimal), f.real);
    if (f.real == kYes) {
      // Comparing as integers keeps -0.0 apart from 0.0: "-0.0" and "-1e-5000" must both give the
      // double +0, though the routine keeps the minus for the second.
      EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(f.real_value))
          << "strict " << std::hexfloat << value << ", want " << f.real_value;
      // A null column demands kNoDecimal, so an extra decimal fails just as a lost one does:
      // "5e-324" is read without one.
      if (f.decimal == nullptr) {
        EXPECT_EQ(decimal, kNoDecimal);
      } else {
        // The assertion ends the test on failure, so put_decimal is not called with kNoDecimal.
        ASSERT_NE(decimal, kNoDecimal);
        char out[64];
        // put_decimal fills out before the string is built from it, and its result marks where the
        // text ends.
        EXPECT_EQ(std::string(out, put_decimal(out, decimal)), f.decimal);
      }
    } else {
      // Refused and out-of-range texts alike must replace the start value with kNoDecimal, so that
      // no old decimal is left behind.
      EXPECT_EQ(decimal, kNoDecimal);
    }

    int64_t whole = -7;
    EXPECT_EQ(strict_whole_number(text, whole), f.whole);
    // For kNo and kRange the status is the whole result, and what is left in whole is not checked.
    if (f.whole == kYes) {
      EXPECT_EQ(whole, f.whole_value);
    }
  }
}

}  // namespace
}  // namespace facetor::testing
