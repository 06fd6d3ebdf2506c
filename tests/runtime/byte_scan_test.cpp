#include "runtime/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace facetor {
namespace {

// Every scan is checked against the plain byte loop over every length up to
// a few of the widest steps, every place of the byte looked for (or none),
// and several alignments. The run sits between guard bytes that would be
// found if a load reached outside it.

constexpr size_t kLongest = 150;
constexpr size_t kGuard = 64;

struct GuardedRun {
  std::vector<uint8_t> store;
  uint8_t* p;
  GuardedRun(size_t offset, size_t n, uint8_t fill, uint8_t guard) : store(kGuard + offset + n + kGuard, guard) {
    p = store.data() + kGuard + offset;
    for (size_t i = 0; i < n; ++i) p[i] = fill;
  }
};

bool model_contains_either(const uint8_t* p, size_t n, uint8_t a, uint8_t b) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] == a || p[i] == b) return true;
  return false;
}

size_t model_first_of(const uint8_t* p, size_t n, uint8_t a, uint8_t b, uint8_t c) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] == a || p[i] == b || p[i] == c) return i;
  return n;
}

size_t model_leading(const uint8_t* p, size_t n, uint8_t a) {
  size_t k = 0;
  while (k < n && p[k] == a) ++k;
  return k;
}

size_t model_before_trailing(const uint8_t* p, size_t n, uint8_t a, uint8_t b) {
  while (n > 0 && (p[n - 1] == a || p[n - 1] == b)) --n;
  return n;
}

TEST(ByteScanTest, ContainsEitherAtEveryPlace) {
  for (size_t offset : {0u, 1u, 7u}) {
    for (size_t n = 0; n <= kLongest; ++n) {
      for (uint8_t hit : {uint8_t{13}, uint8_t{10}}) {
        for (size_t place = 0; place <= n; ++place) {  // place == n: none
          GuardedRun r(offset, n, 'x', 13);
          if (place < n) r.p[place] = hit;
          ASSERT_EQ(contains_either(r.p, n, 13, 10), model_contains_either(r.p, n, 13, 10))
              << "length " << n << " place " << place << " offset " << offset << " byte " << int{hit};
        }
      }
    }
  }
}

TEST(ByteScanTest, ContainsEitherNeedsAnExactMatch) {
  // Bytes one above or below the ones looked for, and bytes with the high
  // bit set, must not be taken for them by the word test.
  for (uint8_t near : {uint8_t{12}, uint8_t{14}, uint8_t{9}, uint8_t{11}, uint8_t{0x8D}, uint8_t{0x8A},
                       uint8_t{0xFF}, uint8_t{0}}) {
    for (size_t n = 0; n <= 40; ++n) {
      GuardedRun r(3, n, near, near);
      EXPECT_FALSE(contains_either(r.p, n, 13, 10)) << "length " << n << " byte " << int{near};
    }
  }
}

TEST(ByteScanTest, WordHasEitherOnEveryByte) {
  for (int place = 0; place < 8; ++place) {
    for (uint8_t hit : {uint8_t{13}, uint8_t{10}}) {
      uint64_t w = 0x7878787878787878ull;
      w &= ~(uint64_t{0xFF} << (8 * place));
      w |= uint64_t{hit} << (8 * place);
      EXPECT_TRUE(word_has_either(w, 13, 10)) << place;
      EXPECT_FALSE(word_has_either(w, 14, 11)) << place;
    }
  }
  EXPECT_TRUE(word_has_either(uint32_t{0x41420D43}, 13, 10));
  EXPECT_FALSE(word_has_either(uint32_t{0x41420E43}, 13, 10));
}

TEST(ByteScanTest, OffsetOfFirstOfAtEveryPlace) {
  for (size_t offset : {0u, 1u, 5u}) {
    for (size_t n = 0; n <= kLongest; ++n) {
      for (uint8_t hit : {uint8_t{13}, uint8_t{10}, uint8_t{26}}) {
        for (size_t place = 0; place <= n; ++place) {
          GuardedRun r(offset, n, 'y', 26);
          if (place < n) r.p[place] = hit;
          // A second stop later must not hide the first.
          if (place + 3 < n) r.p[place + 3] = 10;
          ASSERT_EQ(offset_of_first_of(r.p, n, 13, 10, 26), model_first_of(r.p, n, 13, 10, 26))
              << "length " << n << " place " << place << " offset " << offset << " byte " << int{hit};
          ASSERT_EQ(offset_of_first_of(r.p, n, 13, 10), model_first_of(r.p, n, 13, 10, 10))
              << "two bytes: length " << n << " place " << place << " offset " << offset << " byte " << int{hit};
        }
      }
    }
  }
}

TEST(ByteScanTest, CountLeadingAtEveryPlace) {
  for (size_t offset : {0u, 3u}) {
    for (size_t n = 0; n <= kLongest; ++n) {
      for (size_t place = 0; place <= n; ++place) {  // first byte that is not a space
        GuardedRun r(offset, n, ' ', ' ');
        if (place < n) r.p[place] = 'a';
        if (place + 1 < n) r.p[place + 1] = ' ';
        ASSERT_EQ(count_leading(r.p, n, ' '), model_leading(r.p, n, ' '))
            << "length " << n << " place " << place << " offset " << offset;
      }
    }
  }
}

TEST(ByteScanTest, LengthBeforeTrailingAtEveryPlace) {
  for (size_t offset : {0u, 2u, 9u}) {
    for (size_t n = 0; n <= kLongest + 64; ++n) {
      for (size_t place = 0; place <= n; ++place) {  // last kept byte; n: none
        for (uint8_t pad : {uint8_t{' '}, uint8_t{'\t'}}) {
          GuardedRun r(offset, n, pad, 'k');
          // Mixed padding after the kept byte, kept bytes before it.
          for (size_t i = 0; i < place && i < n; ++i) r.p[i] = (i % 3 == 0) ? ' ' : 'q';
          if (place < n) r.p[place] = 'k';
          for (size_t i = place + 1; i < n; ++i) r.p[i] = (i % 2 == 0) ? ' ' : pad;
          ASSERT_EQ(length_before_trailing(r.p, n, ' ', '\t'), model_before_trailing(r.p, n, ' ', '\t'))
              << "length " << n << " place " << place << " offset " << offset;
          ASSERT_EQ(length_before_trailing(r.p, n, ' ', ' '), model_before_trailing(r.p, n, ' ', ' '))
              << "length " << n << " place " << place << " offset " << offset;
        }
      }
    }
  }
}

}  // namespace
}  // namespace facetor
