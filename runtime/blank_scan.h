// Finding where the trailing blanks of a text begin. Fixed-length line
// values are mostly the spaces that pad them, so the bytes are looked at
// sixteen at a time from the end.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace facetor {

// n without the trailing bytes equal to a, or to b (pass a twice for one).
inline size_t length_before_trailing(const uint8_t* p, size_t n, uint8_t a, uint8_t b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  while (n >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    const __m128i trailing = _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb));
    const unsigned kept = ~static_cast<unsigned>(_mm_movemask_epi8(trailing)) & 0xFFFFu;
    // The highest byte that is neither: the text ends just after it.
    if (kept != 0) return n - 16 + static_cast<size_t>(32 - __builtin_clz(kept));
    n -= 16;
  }
#endif
  while (n > 0 && (p[n - 1] == a || p[n - 1] == b)) --n;
  return n;
}

}  // namespace facetor
