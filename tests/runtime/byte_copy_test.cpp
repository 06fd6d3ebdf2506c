// The short copies and fills against the library's own, for every length
// the fast paths split on, overlapping both ways, with guard bytes around.
#include "runtime/byte_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace facetor {
namespace {

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

TEST(ByteCopy, CopiesLikeMemmoveAtEveryLengthAndOverlap) {
  for (size_t n = 0; n <= 40; ++n) {
    for (int shift = -17; shift <= 17; ++shift) {
      std::vector<uint8_t> got = pattern(96);
      std::vector<uint8_t> want = got;
      const size_t from = 30;
      const size_t to = static_cast<size_t>(static_cast<int>(from) + shift);
      copy_bytes(got.data() + to, got.data() + from, n);
      std::memmove(want.data() + to, want.data() + from, n);
      ASSERT_EQ(got, want) << "length " << n << ", shift " << shift;
    }
  }
}

TEST(ByteCopy, FillsExactlyTheGivenBytesWithSpaces) {
  for (size_t n = 0; n <= 100; ++n) {
    std::vector<uint8_t> got = pattern(n + 16);
    std::vector<uint8_t> want = got;
    fill_spaces(got.data() + 8, n);
    std::memset(want.data() + 8, ' ', n);
    ASSERT_EQ(got, want) << "length " << n;
  }
}

}  // namespace
}  // namespace facetor
