// The powers of ten and five that the number text of both directions needs,
// defined once: the whole powers as integers, and the powers of ten that are
// exact in a double (up to 10^22: 5^22 < 2^53) and in the x87 extended
// format (up to 10^27: 5^27 < 2^64) computed from them, so that one multiply
// or divide by one of them rounds the exact value once.
#pragma once

#include <array>
#include <cstdint>

namespace facetor {

using u128 = unsigned __int128;

// 10^0 to 10^19, every power of ten below 2^64.
inline constexpr int kPowersOfTenMax = 19;
inline constexpr std::array<uint64_t, kPowersOfTenMax + 1> kPowersOfTen = [] {
  std::array<uint64_t, kPowersOfTenMax + 1> t{};
  t[0] = 1;
  for (int i = 1; i <= kPowersOfTenMax; ++i) t[i] = t[i - 1] * 10;
  return t;
}();

// 5^0 to 5^54 (below 2^126, so a remainder against one can be doubled).
inline constexpr int kPowersOfFiveMax = 54;
inline constexpr std::array<u128, kPowersOfFiveMax + 1> kPowersOfFive = [] {
  std::array<u128, kPowersOfFiveMax + 1> t{};
  t[0] = 1;
  for (int i = 1; i <= kPowersOfFiveMax; ++i) t[i] = t[i - 1] * 5;
  return t;
}();

// The powers of ten exact in a double, 10^k = 5^k 2^k.
inline constexpr int kDoublePowersOfTenMax = 22;
inline constexpr std::array<double, kDoublePowersOfTenMax + 1> kDoublePowersOfTen = [] {
  std::array<double, kDoublePowersOfTenMax + 1> t{};
  for (int i = 0; i <= kDoublePowersOfTenMax; ++i) {
    t[i] = static_cast<double>(static_cast<uint64_t>(kPowersOfFive[i])) * static_cast<double>(uint64_t{1} << i);
  }
  return t;
}();
static_assert(kDoublePowersOfTen[22] == 1e22 && kDoublePowersOfTen[16] == 1e16);

// The powers of ten exact in the 64-bit significand.
inline constexpr int kExtendedPowersOfTenMax = 27;
inline constexpr std::array<long double, kExtendedPowersOfTenMax + 1> kExtendedPowersOfTen = [] {
  std::array<long double, kExtendedPowersOfTenMax + 1> t{};
  for (int i = 0; i <= kExtendedPowersOfTenMax; ++i) {
    t[i] = static_cast<long double>(static_cast<uint64_t>(kPowersOfFive[i])) *
           static_cast<long double>(uint64_t{1} << i);
  }
  return t;
}();
static_assert(kExtendedPowersOfTen[27] == 1e27L && kExtendedPowersOfTen[19] == 1e19L);

// The count of decimal digits of d (0 for 0).
[[gnu::always_inline]] inline int decimal_digit_count(uint64_t d) {
  const int t = ((64 - __builtin_clzll(d | 1)) * 1233) >> 12;  // about log10(d)
  return t + (d >= kPowersOfTen[t] ? 1 : 0);
}

}  // namespace facetor
