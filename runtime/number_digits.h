// Eight decimal digits at a time in one machine word, the first digit in
// the lowest byte: telling whether eight bytes are all digits, their value,
// and the text of a number below 10^8. The readers take long digit runs with
// them and the decimal writer lays out its digits with them.
#pragma once

#include <cstdint>
#include <cstring>

namespace facetor {

inline constexpr uint64_t kEightZeros = 0x3030303030303030ull;

// Whether every byte of w is '0' to '9': its high nibble is 3 and adding 6
// keeps it 3.
[[gnu::always_inline]] inline bool are_eight_digits(uint64_t w) {
  return (w & 0xF0F0F0F0F0F0F0F0ull) == kEightZeros &&
         ((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) == kEightZeros;
}

// The value of the eight digits of w.
[[gnu::always_inline]] inline uint64_t eight_digits_value(uint64_t w) {
  w -= kEightZeros;
  w = (w * 10) + (w >> 8);
  w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return w;
}

// The eight digits of x (below 10^8) as text: the halves, quarters and
// eighths of the number split in the lanes of one machine word (checked for
// every x).
[[gnu::always_inline]] inline uint64_t eight_digits_text(uint32_t x) {
  const uint64_t a = x / 10000;
  const uint64_t b = x % 10000;
  uint64_t v = a | (b << 32);
  const uint64_t hundreds = ((v * 10486) >> 20) & 0x0000007F0000007Full;  // v / 100 in each lane
  v = hundreds | ((v - hundreds * 100) << 16);
  const uint64_t tens = ((v * 103) >> 10) & 0x000F000F000F000Full;  // v / 10 in each lane
  v = tens | ((v - tens * 10) << 8);
  return v + kEightZeros;
}

// The 17 digits of n (below 10^17) with leading zeros, at text[0, 17).
[[gnu::always_inline]] inline void seventeen_digits_text(uint64_t n, char* text) {
  const uint64_t high = n / 100000000;
  const uint64_t low = eight_digits_text(static_cast<uint32_t>(n % 100000000));
  const uint64_t middle = eight_digits_text(static_cast<uint32_t>(high % 100000000));
  text[0] = static_cast<char>('0' + high / 100000000);
  std::memcpy(text + 1, &middle, 8);
  std::memcpy(text + 9, &low, 8);
}

}  // namespace facetor
