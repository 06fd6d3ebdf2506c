// The quick reader of plain numbers against the general reader: for every
// text it takes, the same single bit for bit; every other form declined.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "converter/bulk_number.h"
#include "runtime/fpu.h"
#include "runtime/number_text.h"

namespace facetor {
namespace {

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

float general(const std::string& t) {
  return number_to_single(parse_number(reinterpret_cast<const uint8_t*>(t.data()), t.size(), nullptr));
}

bool quick(const std::string& t, float* out) {
  return read_plain_single(reinterpret_cast<const uint8_t*>(t.data()), t.size(), out);
}

class BulkNumber : public ::testing::Test {
 protected:
  void SetUp() override {
    set_extended_precision();
    ASSERT_TRUE(bulk_arithmetic_ready());
  }
  void expect_same(const std::string& t) {
    float q = 12345.0f;
    ASSERT_TRUE(quick(t, &q)) << "declined: " << t;
    const float g = general(t);
    EXPECT_EQ(bits_of(q), bits_of(g)) << t << std::hex << ": quick " << bits_of(q) << ", general " << bits_of(g);
  }
};

TEST_F(BulkNumber, PlainFormsGiveTheGeneralValue) {
  for (const char* t : {"0", "-0", "0.0", "-0.000", "000", "1", "-1", "10", "20", "30", "1.5", "-2.25", ".5", "-.5",
                        "5.", "-5.", "0.1", "123456.7", "16777216", "16777217", "16777219", "-16777217",
                        "0.00000000000000001", "999999999999999999", "123456789012345678",
                        "1.00000005960464477", "1.00000017881393432", "3.40282346638528859", "0.30000001192092896",
                        "1234.567", "-1999.999", "0.000015", "0.00000015"}) {
    SCOPED_TRACE(t);
    expect_same(t);
  }
}

TEST_F(BulkNumber, RandomPlainFormsGiveTheGeneralValue) {
  // Digits of every length up to the limit, the point anywhere, signs, and
  // values near the midpoints between two singles.
  std::mt19937_64 random(42);
  for (int i = 0; i < 200000; ++i) {
    const int count = 1 + static_cast<int>(random() % kPlainDigitsMax);
    std::string digits;
    for (int k = 0; k < count; ++k) digits += static_cast<char>('0' + random() % 10);
    const size_t point = random() % (digits.size() + 2);
    std::string t = digits;
    if (point <= digits.size()) t.insert(point, ".");
    if (random() % 2) t = "-" + t;
    expect_same(t);
  }
  for (int i = 0; i < 100000; ++i) {
    // The midpoint of two neighbouring singles, written with 17 or 18
    // digits: the values where one rounding more or less shows.
    const float f = std::uniform_real_distribution<float>(1.0f, 1000.0f)(random);
    const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 2000.0f))) / 2;
    char text[64];
    std::snprintf(text, sizeof text, "%.15f", mid);  // 16 to 18 digits
    const std::string t = text;
    expect_same(t);
  }
}

TEST_F(BulkNumber, OtherFormsAreDeclined) {
  for (const char* t : {"", "-", ".", "-.", "+5", "1 000", "1\t5", "1E3", "1e3", "1D3", "1d3", "&H1F", "&o17", "12abc",
                        "1.2.3", "--1", "1-2", "1234567890123456789", "0000000000000000001", "0.000000000000000001",
                        "0.000000000000000000", " 1", "1 ", "1,5"}) {
    float q = 7.0f;
    EXPECT_FALSE(quick(t, &q)) << t;
    EXPECT_EQ(q, 7.0f) << t;
  }
}

}  // namespace
}  // namespace facetor
