// Scans of a run of bytes for one, two or three byte values, a machine word
// or sixteen bytes (SSE2) at a time. The per-line paths look for a line end
// in a read buffer, for CR or LF in a printed text and for the padding of a
// fixed-length line value: runs of some tens of bytes where a byte loop
// costs more than the work. Every scan gives exactly what the plain byte
// loop at its end gives on the same bytes; the loads never reach outside
// [p, p + n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace facetor {

// Whether any byte of the word w equals a or b. A byte equal to neither
// leaves no high bit after the subtract-and-mask test; one equal to either
// always does.
template <class Word>
[[gnu::always_inline]] constexpr bool word_has_either(Word w, uint8_t a, uint8_t b) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;  // 0x0101...
  constexpr Word kHighs = kOnes * 0x80;
  const Word x = w ^ static_cast<Word>(kOnes * a);
  const Word y = w ^ static_cast<Word>(kOnes * b);
  return ((((x - kOnes) & ~x) | ((y - kOnes) & ~y)) & kHighs) != 0;
}

// Whether bytes[0, n) hold a byte equal to a or b. The last step of each
// width ends at the end of the run, overlapping the one before it.
[[gnu::always_inline]] inline bool contains_either(const uint8_t* bytes, size_t n, uint8_t a, uint8_t b) {
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    auto hit = [&](const uint8_t* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))) != 0;
    };
    for (size_t i = 0; i + 16 < n; i += 16) {
      if (hit(bytes + i)) return true;
    }
    return hit(bytes + n - 16);
  }
#endif
  if (n >= 8) {
    uint64_t w;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::memcpy(&w, bytes + i, 8);
      if (word_has_either(w, a, b)) return true;
    }
    if (i == n) return false;
    std::memcpy(&w, bytes + n - 8, 8);
    return word_has_either(w, a, b);
  }
  if (n >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, bytes, 4);
    std::memcpy(&tail, bytes + n - 4, 4);
    return word_has_either(head, a, b) || word_has_either(tail, a, b);
  }
  // One to three bytes: the first, the middle and the last cover them all.
  bool found = false;
  if (n > 0) {
    for (const uint8_t c : {bytes[0], bytes[n / 2], bytes[n - 1]}) found |= (c == a) | (c == b);
  }
  return found;
}

// The offset of the first byte of bytes[0, n) equal to a, b or c, or n.
[[gnu::always_inline]] inline size_t offset_of_first_of(const uint8_t* bytes, size_t n, uint8_t a, uint8_t b,
                                                        uint8_t c) {
  size_t i = 0;
#if defined(__SSE2__)
  // Lines are short, so the first block usually holds the byte looked for.
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < n && bytes[i] != a && bytes[i] != b && bytes[i] != c) ++i;
  return i;
}

// The offset of the first byte of bytes[0, n) equal to a or b, or n.
[[gnu::always_inline]] inline size_t offset_of_first_of(const uint8_t* bytes, size_t n, uint8_t a, uint8_t b) {
  return offset_of_first_of(bytes, n, a, b, b);
}

// The number of leading bytes of bytes[0, n) equal to a, eight at a time.
[[gnu::always_inline]] inline size_t count_leading(const uint8_t* bytes, size_t n, uint8_t a) {
  const uint64_t eight = 0x0101010101010101ull * a;
  size_t k = 0;
  uint64_t w;
  while (n - k >= 8 && (std::memcpy(&w, bytes + k, 8), w == eight)) k += 8;
  while (k < n && bytes[k] == a) ++k;
  return k;
}

// n without the trailing bytes equal to a or to b (pass a twice for one).
// Fixed-length line values are mostly the spaces that pad them, so the
// bytes are looked at sixty-four, then sixteen, at a time from the end.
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
