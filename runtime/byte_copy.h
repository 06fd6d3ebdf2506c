// Copying and space-filling the few bytes of a short text without a library
// call. Texts on the per-line paths are mostly a handful of bytes, and the
// padding of a line buffer under a hundred, where the call and its size
// dispatch cost more than the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace facetor {

// Copies n bytes from s to d; the two may overlap (every byte is loaded
// before any is stored, and longer copies are a memmove).
[[gnu::always_inline]] inline void copy_bytes(uint8_t* d, const uint8_t* s, size_t n) {
  if (n >= 8) {
    if (n > 16) {
      std::memmove(d, s, n);
      return;
    }
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + n - 8, 8);
    std::memcpy(d, &head, 8);
    std::memcpy(d + n - 8, &tail, 8);
    return;
  }
  if (n >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, s, 4);
    std::memcpy(&tail, s + n - 4, 4);
    std::memcpy(d, &head, 4);
    std::memcpy(d + n - 4, &tail, 4);
    return;
  }
  if (n > 0) {
    const uint8_t first = s[0];
    const uint8_t middle = s[n / 2];
    const uint8_t last = s[n - 1];
    d[0] = first;
    d[n / 2] = middle;
    d[n - 1] = last;
  }
}

// Copies n bytes from s to d where the two never overlap (into a write
// buffer). A printed line of 17 to 32 bytes (a vertex line) is two
// sixteen-byte moves; longer texts go to the library, out of line.
[[gnu::noinline]] inline void copy_long_bytes_apart(uint8_t* d, const uint8_t* s, size_t n) {
  std::memcpy(d, s, n);
}
[[gnu::always_inline]] inline void copy_bytes_apart(uint8_t* d, const uint8_t* s, size_t n) {
  if (n <= 16) {
    copy_bytes(d, s, n);
    return;
  }
#if defined(__SSE2__)
  if (n <= 32) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), tail);
    return;
  }
#endif
  copy_long_bytes_apart(d, s, n);
}

// Sets n bytes at p to spaces.
[[gnu::always_inline]] inline void fill_spaces(uint8_t* p, size_t n) {
#if defined(__SSE2__)
  if (n > 16) {
    // Sixteen at a time from the end down; the first store may overlap the
    // one after it. Ending the stores at the end of the text lets the
    // trailing-blank scans, which load sixteen bytes at a time from the end,
    // take each load from one store instead of waiting for two to land.
    // The register is hidden from the optimiser: stores of a known constant
    // in a loop would be turned back into a library fill or a string
    // instruction, both slow for a line's worth of bytes.
    __m128i spaces = _mm_set1_epi8(' ');
    __asm__("" : "+x"(spaces));
    for (size_t i = n; i > 16; i -= 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i - 16), spaces);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), spaces);
    return;
  }
#endif
  if (n >= 8) {
    constexpr uint64_t kEightSpaces = 0x2020202020202020ull;
    std::memcpy(p, &kEightSpaces, 8);
    std::memcpy(p + n - 8, &kEightSpaces, 8);
    return;
  }
  if (n >= 4) {
    constexpr uint32_t kFourSpaces = 0x20202020u;
    std::memcpy(p, &kFourSpaces, 4);
    std::memcpy(p + n - 4, &kFourSpaces, 4);
    return;
  }
  if (n > 0) {
    p[0] = ' ';
    p[n / 2] = ' ';
    p[n - 1] = ' ';
  }
}

}  // namespace facetor
