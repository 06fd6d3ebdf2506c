// Reading numbers from text: the scan's cases, radix numbers and their
// overflow error, long texts, the exact shortcut against strtold, and the
// rounding to single precision.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

#include "runtime/number_text.h"
#include "runtime_fixture.h"

namespace facetor {
namespace {

long double parse(const std::string& s, bool* overflow = nullptr) {
  return parse_number(reinterpret_cast<const uint8_t*>(s.data()), s.size(), overflow);
}

// The 80 bits of an extended value, sign and exponent word first.
std::string hex_bits(long double v) {
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &v, 10);
  uint64_t significand;
  uint16_t top;
  // An x87 value is stored low end first: eight bytes of significand, then two with sign and
  // exponent. 1.0L gives 0x3fff:8000000000000000.
  std::memcpy(&significand, raw, 8);
  std::memcpy(&top, raw + 8, 2);
  char buf[64];
  std::snprintf(buf, sizeof buf, "0x%04x:%016llx (%La)", top, static_cast<unsigned long long>(significand), v);
  return buf;
}

bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// The scan skips blanks even inside a number, so "12.5 3" is 12.53 and "1 E 3" is 1000. The first
// character that cannot continue the number ends it: "3E2.5" is 300 and "1E2E3" is 100. A second
// sign leaves no digits, so "--1" is 0.
TEST(NumberParse, ScanCasesGiveTheirValues) {
  struct Case {
    const char* text;
    long double value;
  } cases[] = {
      {"", 0},          {"abc", 0},       {"12abc", 12},    {"1,5", 1},       {"1.2.3", 1.2L},
      {"1-2", 1},       {"--1", 0},       {"-+5", 0},       {"+5", 5},        {"1 000", 1000},
      {"- 5", -5},      {"1 E 3", 1000},  {"00012", 12},    {".5", 0.5L},     {"5.", 5},
      {"0.05", 0.05L},  {"10.0", 10},     {"1E1", 10},      {"1d1", 10},      {"1e", 1},
      {"e5", 0},        {"1500", 1500},   {"1.5E3", 1500},  {"-0", 0},        {"-0.0", 0},
      {"\t-12.5", -12.5L},                {"1E-2", 0.01L},  {"1e+2", 100},    {"1D-0", 1},
      {"12.5E", 12.5L}, {"3E2.5", 300},   {"1E2E3", 100},   {"-.25", -0.25L}, {".", 0},
      {"-", 0},         {"1E0000000000000000000000000003", 1000},
      {"0.000000000000000000000000000000000000001", 1E-39L},
      {"1234.567", 1234.567L},            {"-0.0000001", -1E-7L},
      {"18446744073709551615", 18446744073709551615.0L},  // 20 digits: rounded, not wrapped
      {"9999999999999999999", 9999999999999999999.0L},    // 19 digits: exact
      {"  12.5  ", 12.5L},                {"12.5 x", 12.5L},                  {"12.5 3", 12.53L},
      {"+.", 0},        {"0000000000000000000012.5", 12.5L},                   {"-12.50", -12.5L},
  };
  for (const Case& c : cases) {
    long double got = parse(c.text);
    EXPECT_TRUE(same_bits(got, c.value)) << '"' << c.text << "\" gave " << hex_bits(got) << " expected "
                                         << hex_bits(c.value);
  }
}

TEST(NumberParse, ZeroWithoutDigitsIsPositive) {
  // With no digit other than zero the minus is dropped. A comparison with == would accept -0,
  // hence signbit.
  for (const char* text : {"-0", "-0.000", "-", "-E5"}) EXPECT_FALSE(std::signbit(parse(text))) << text;
}

TEST(NumberParse, TrailingBlanksAreIgnored) {
  std::string text = " 10" + std::string(78, ' ');
  EXPECT_EQ(parse(text), 10.0L);
}

TEST(NumberParseDifferential, TrailingBlanksOfEveryLengthAgreeWithTheReference) {
  // Spaces and tabs in every mix and length after texts of each shape, read
  // by the fast reader and by the reference scan, which looks at every byte.
  const char* heads[] = {"10",   "-0.5",   "3.25",  ".125",  "1E5",    "12 3", "&H1F",   "&o17",
                         "&H",   "&H ",    "",      "-",     "7.",     "1D-3", "0.1\t2", "x",
                         "&HFFFFFFFFFFFFFFFFF", "123456789012345678901", "+4.0000001"};
  std::mt19937 rng(80);
  // With 91 lengths and three mixes each head gives 273 texts. Some heads stop in the middle of a
  // form, such as "&H", "-" and "", so the blanks follow an unfinished number too.
  for (const char* head : heads) {
    for (int blanks = 0; blanks <= 90; ++blanks) {
      for (int mix = 0; mix < 3; ++mix) {
        std::string text = head;
        for (int i = 0; i < blanks; ++i) {
          // Mix 0 is all spaces, mix 1 all tabs, mix 2 about a quarter tabs. The generator is
          // drawn only for mix 2, and its fixed seed repeats the same texts in each run.
          const bool tab = mix == 1 || (mix == 2 && rng() % 4 == 0);
          text += tab ? '\t' : ' ';
        }
        const auto* p = reinterpret_cast<const uint8_t*>(text.data());
        bool fast_overflow = false;
        bool slow_overflow = false;
        const long double fast = parse_number(p, text.size(), &fast_overflow);
        const long double slow = parse_number_reference(p, text.size(), &slow_overflow);
        ASSERT_TRUE(same_bits(fast, slow))
            << "\"" << head << "\" + " << blanks << " blanks: " << hex_bits(fast) << " / " << hex_bits(slow);
        ASSERT_EQ(fast_overflow, slow_overflow) << head << " + " << blanks;
      }
    }
  }
}

// The digits fill a signed 64-bit integer, so sixteen F digits set all bits and give -1. Leading
// zeros take no room. Unlike in a decimal number, a blank ends the digits, so "&H1 F" is 1, and a
// sign in front leaves "-&H10" at 0.
TEST(NumberParse, RadixNumbers) {
  struct Case {
    const char* text;
    long double value;
  } cases[] = {
      {"&H1F", 31},    {"&h1f", 31},    {"&o17", 15},     {"&O17", 15},      {"&H", 0},
      {"&H1", 1},      {"&Z1", 0},      {"&H1 F", 1},     {"  &H10", 16},    {"-&H10", 0},
      {"&O8", 0},      {"&O78", 7},     {"&HFG", 15},     {"&", 0},          {"&B101", 0},
      {"&HFFFFFFFFFFFFFFFF", -1},       {"&H7FFFFFFFFFFFFFFF", 9223372036854775807.0L},
      {"&H0000000000000000000001", 1},  {"&O1777777777777777777777", -1},
      {"&O777777777777777777777", 9223372036854775807.0L},
  };
  for (const Case& c : cases) {
    bool overflow = true;
    long double got = parse(c.text, &overflow);
    EXPECT_FALSE(overflow) << c.text;
    EXPECT_TRUE(same_bits(got, c.value)) << '"' << c.text << "\" gave " << hex_bits(got);
  }
}

TEST(NumberParse, RadixNumbersBeyondSixtyFourBitsOverflow) {
  // The limit counts bits, not digits: octal 2 followed by 21 zeros is 2 * 8^21 = 2^64, one past
  // the largest pattern, although 1 followed by 21 sevens fits.
  for (const char* text : {"&H10000000000000000", "&HFFFFFFFFFFFFFFFFF", "&O2000000000000000000000",
                           "&O17777777777777777777777", "&o10000000000000000000000"}) {
    bool overflow = false;
    EXPECT_EQ(parse(text, &overflow), 0.0L) << text;
    EXPECT_TRUE(overflow) << text;
  }
}

TEST(NumberParse, LongTextsStayInsideTheirStores) {
  // More significant digits than the store keeps: the first 256 are used.
  std::string ones(300, '1');
  // Digits beyond the store still raise the exponent: 300 ones must be near 1.11E+299, not
  // 1.11E+255.
  long double many = parse(ones);
  EXPECT_NEAR(static_cast<double>(many / 1.111111111111111111e299L), 1.0, 1e-15);
  std::string fraction = "0." + std::string(100000, '0') + "1";
  EXPECT_EQ(parse(fraction), 0.0L);
  std::string digits = "1." + std::string(5000, '3');
  EXPECT_NEAR(static_cast<double>(parse(digits)), 4.0 / 3.0, 1e-15);
  EXPECT_TRUE(std::isinf(parse(std::string(100000, '9'))));
  // The exponent's digits must not wrap a counter, or a huge exponent could turn into a small or
  // negative one and give a finite number.
  EXPECT_TRUE(std::isinf(parse("1E999999999999999999")));
  EXPECT_EQ(parse("1E-999999999999999999"), 0.0L);
  std::string hex = "&H" + std::string(5000, 'F');
  bool overflow = false;
  EXPECT_EQ(parse(hex, &overflow), 0.0L);
  EXPECT_TRUE(overflow);
}

TEST(NumberParse, ScanReadsOnlyTheGivenBytes) {
  // The bytes after the length are never looked at.
  const char text[] = "12345";
  EXPECT_EQ(parse_number(reinterpret_cast<const uint8_t*>(text), 2, nullptr), 12.0L);
  EXPECT_EQ(parse_number(reinterpret_cast<const uint8_t*>(text), 0, nullptr), 0.0L);
  const char radix[] = "&H1F";
  // Length 2 ends after &H and leaves no radix digit; length 3 admits the 1 but not the F.
  EXPECT_EQ(parse_number(reinterpret_cast<const uint8_t*>(radix), 2, nullptr), 0.0L);
  EXPECT_EQ(parse_number(reinterpret_cast<const uint8_t*>(radix), 3, nullptr), 1.0L);
}

// A number text of the kinds a DXF file or a person writes, with an exponent
// of up to four digits now and then.
std::string random_number_text(std::mt19937_64& rng) {
  std::string s;
  if (rng() % 3 == 0) s += '-';
  // Up to 21 digits, more than 64 bits can hold, so both exact and rounded numbers occur. With 0
  // here and no fraction the text can have no digits at all.
  int whole = static_cast<int>(rng() % 22);
  if (rng() % 5 == 0) s += std::string(rng() % 3, '0');
  for (int i = 0; i < whole; ++i) s += static_cast<char>('0' + rng() % 10);
  if (rng() % 4 != 0) {
    s += '.';
    int fraction = static_cast<int>(rng() % 22);
    if (rng() % 4 == 0) s += std::string(rng() % 8, '0');
    for (int i = 0; i < fraction; ++i) s += static_cast<char>('0' + rng() % 10);
  }
  if (rng() % 3 == 0) {
    s += "EeDd"[rng() % 4];
    if (rng() & 1) s += (rng() & 1) ? '-' : '+';
    int digits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < digits; ++i) s += static_cast<char>('0' + rng() % 10);
  }
  return s;
}

TEST(NumberParseDifferential, AgreesWithStrtoldBitForBit) {
  std::mt19937_64 rng(424242);
  int failures = 0;
  std::string report;
  for (int i = 0; i < 300000; ++i) {
    // Even rounds take short numbers of at most eight digits, such as 12345.678; odd rounds take
    // the wider kinds.
    std::string text = i % 2 ? random_number_text(rng) : std::to_string(rng() % 100000) + "." +
                                                             std::to_string(rng() % 1000);
    // strtold does not know D as an exponent letter and would stop there, so its copy of the text
    // has E instead.
    std::string library = text;
    for (char& c : library) {
      if (c == 'D' || c == 'd') c = 'E';
    }
    long double expected = std::strtold(library.c_str(), nullptr);
    // Only the part before the exponent letter is searched, or the 5 in "-0.0E5" would count as a
    // significant digit. Without a letter find_first_of gives npos and substr keeps the whole
    // text. strtold itself gives -0 for such a text.
    if (text.substr(0, text.find_first_of("EeDd")).find_first_of("123456789") == std::string::npos) {
      expected = 0;  // no significant digit gives a plain zero, whatever the sign
    }
    long double got = parse(text);
    long double slow = parse_number_reference(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr);
    if (!same_bits(got, expected) || !same_bits(slow, expected)) {
      if (++failures <= 10) {
        report += '"' + text + "\": " + hex_bits(got) + " / " + hex_bits(slow) + " expected " +
                  hex_bits(expected) + "\n";
      }
    }
  }
  EXPECT_EQ(failures, 0) << report;
}

#if defined(__x86_64__) || defined(__i386__)
TEST(NumberParseDifferential, ShortcutStepsAsideWhenTheUnitRoundsDifferently) {
  // The control word outlives the test, so it is saved here and put back after each text.
  fpu_control_t saved;
  _FPU_GETCW(saved);
  // The mask 0x0F00 clears the precision and rounding fields before the new bits go in. The first
  // mode thus rounds to nearest with a 53-bit significand, the second rounds up with a 64-bit one.
  struct Mode {
    fpu_control_t bits;
    const char* name;
  } modes[] = {
      {static_cast<fpu_control_t>((saved & ~0x0F00) | _FPU_DOUBLE), "double precision"},
      {static_cast<fpu_control_t>((saved & ~0x0F00) | _FPU_EXTENDED | _FPU_RC_UP), "rounding up"},
  };
  const char* texts[] = {"1234.567", "0.1", "-12.345678901234567", "3.3333333333333333333E-7"};
  for (const Mode& m : modes) {
    for (const char* text : texts) {
      fpu_control_t cw = m.bits;
      _FPU_SETCW(cw);
      long double got = parse(text);
      // strtold runs under the same control word as parse, so both results answer to the same
      // rounding direction.
      long double expected = std::strtold(text, nullptr);
      // Restored before the comparison, so the test library and the message run with the ordinary
      // setting.
      _FPU_SETCW(saved);
      EXPECT_TRUE(same_bits(got, expected)) << m.name << " \"" << text << "\": " << hex_bits(got) << " expected "
                                            << hex_bits(expected);
    }
  }
}
#endif

// A single has 24 significant bits, so 1 + 2^-24 is half-way and goes to the even 1. Adding 2^-60
// breaks the tie upwards; going through double first would lose that bit and give 1. 2^-150 is
// half the least subnormal and becomes 0, while 3 * 2^-150 lies between one and two units and goes
// to two.
TEST(NumberToSingle, RoundsToNearestEvenAndOverflowsToInfinity) {
  struct Case {
    long double value;
    float single;
  } cases[] = {
      {1.0L + 0x1p-24L, 1.0f},                 // tie: to even
      {1.0L + 0x3p-24L, 1.0f + 0x1p-22f},      // tie: to even, upwards
      {1.0L + 0x1p-24L + 0x1p-60L, 1.0f + 0x1p-23f},
      {0x1p-150L, 0.0f},                       // tie below the least subnormal
      {0x3p-150L, 0x1p-148f},
      {0x1.fffffep127L, FLT_MAX},
      {0x1.fffffefp127L, FLT_MAX},
      {0x1.ffffffp127L, HUGE_VALF},            // half-way to 2^128
      {-0x1.ffffffp127L, -HUGE_VALF},
      {1E4000L, HUGE_VALF},
      {-1E4000L, -HUGE_VALF},
      {12.5L, 12.5f},
  };
  for (const Case& c : cases) {
    float got = number_to_single(c.value);
    EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(c.single)) << hex_bits(c.value);
  }
  EXPECT_TRUE(std::isnan(number_to_single(std::numeric_limits<long double>::quiet_NaN())));
}

class TextToNumber : public testing::RuntimeTest {};

TEST_F(TextToNumber, ReadsAValueWithoutConsumingIt) {
  uint32_t mark = temporary_mark();
  StringValue* v = testing::heap_temp(" -12.5 ");
  EXPECT_EQ(text_to_number(v), -12.5L);
  EXPECT_EQ(testing::bytes_of(v), " -12.5 ");
  // The one above mark is the heap_temp itself: text_to_number has neither released its argument
  // nor registered a temporary of its own.
  EXPECT_EQ(temporary_mark(), mark + 1);
  EXPECT_EQ(text_to_number(string_empty_shared()), 0.0L);
  EXPECT_EQ(error_state().pending_error.load(), 0u);
}

TEST_F(TextToNumber, RadixOverflowRaisesErrorSix) {
  // Seventeen hexadecimal digits starting with 1 need 65 bits. text_to_number takes no overflow
  // flag, so the overflow shows in the pending error, with 0 as the value.
  StringValue* v = testing::heap_temp("&H" + std::string(17, '1'));
  EXPECT_EQ(text_to_number(v), 0.0L);
  EXPECT_EQ(error_state().pending_error.load(), 6u);
}

TEST_F(TextToNumber, PendingErrorDoesNotChangeTheResult) {
  // The error is pending before the calls; both must still read their text, and neither may clear
  // or replace it.
  raise_error(53);
  EXPECT_EQ(text_to_number(testing::heap_temp("&H1F")), 31.0L);
  EXPECT_EQ(text_to_number(testing::heap_temp("2.5")), 2.5L);
  EXPECT_EQ(error_state().pending_error.load(), 53u);
}

}  // namespace
}  // namespace facetor
