// Finding where the trailing blanks of a text begin. Fixed-length line
// values are mostly the spaces that pad them, so the bytes are looked at
// sixteen (or sixty-four) at a time from the end.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace facetor {

// n without the trailing bytes equal to a, or to b (pass a twice for one).
[[gnu::always_inline]] inline size_t length_before_trailing(const uint8_t* p, size_t n, uint8_t a, uint8_t b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  // Sixty-four bytes a step while they are all trailing: one test instead of
  // four for the long padding of a line value. A step that meets a kept byte
  // leaves the exact end to the sixteen-byte steps.
  while (n >= 64) {
    const uint8_t* q = p + n - 64;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32));
    const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 48));
    const __m128i t0 = _mm_or_si128(_mm_cmpeq_epi8(v0, va), _mm_cmpeq_epi8(v0, vb));
    const __m128i t1 = _mm_or_si128(_mm_cmpeq_epi8(v1, va), _mm_cmpeq_epi8(v1, vb));
    const __m128i t2 = _mm_or_si128(_mm_cmpeq_epi8(v2, va), _mm_cmpeq_epi8(v2, vb));
    const __m128i t3 = _mm_or_si128(_mm_cmpeq_epi8(v3, va), _mm_cmpeq_epi8(v3, vb));
    const __m128i all = _mm_and_si128(_mm_and_si128(t0, t1), _mm_and_si128(t2, t3));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
    n -= 64;
  }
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
