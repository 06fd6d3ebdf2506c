// Text values: descriptors over unterminated bytes, the string heap that holds
// variable-length values, the temporary list released after every statement,
// and the static memory of the conversion routine's variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace facetor {

struct StringValue {
  uint8_t* text;          // first byte of the value (not terminated)
  int32_t length;         // number of bytes, 0 or more
  uint32_t list_index;    // position in the string list (heap values only)
  uint8_t temporary;      // 1: a temporary
  uint32_t temp_index;    // position in the temporary list; 0: not registered
  uint8_t fixed_length;   // 1: length never changes; bytes belong to the storage owner
  uint8_t read_only;      // 1: constant text, never written
};

// Creates the pools, the heap, both lists and the first static block, and the
// shared empty and one-blank texts. Calling it again throws away everything
// made before (tests use it to start afresh).
void strings_init();

void* static_alloc(size_t size);
StringValue* string_new(uint32_t n, bool temporary);
StringValue* string_literal(const char* text, int32_t length);
// A literal from a zero-terminated text (none: the empty text). Inline, so
// that the length of a constant text is known where it is written.
inline StringValue* string_literal_c(const char* text) {
  if (text == nullptr) return string_literal("", 0);
  size_t n = std::strlen(text);
  constexpr size_t kLongest = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  return string_literal(text, static_cast<int32_t>(n > kLongest ? kLongest : n));
}
StringValue* string_fixed(uint8_t* storage, int32_t length, bool temporary);
void string_free(StringValue* v);
StringValue* string_assign(StringValue* d, StringValue* s);
StringValue* string_concat(StringValue* a, StringValue* b);
// The trims. A value with nothing to cut is returned at once, inline: that
// is the usual case on the per-line paths; the cutting itself is out of line.
StringValue* string_trim_left_cut(StringValue* v);
StringValue* string_trim_right_cut(StringValue* v);
inline StringValue* string_trim_left(StringValue* v) {
  if (v->length == 0 || v->text[0] != ' ') return v;
  return string_trim_left_cut(v);
}
inline StringValue* string_trim_right(StringValue* v) {
  if (v->length == 0 || v->text[v->length - 1] != ' ') return v;
  return string_trim_right_cut(v);
}
// v = trim left of trim right of v, for a fixed-length v, done in place: the
// bytes the assignment of the two trims would leave, without the temporary
// that they would make and the statement would release again. When the
// caller knows that the bytes from known_end on are spaces, it passes
// known_end (else -1). Returns the length of the trimmed text, which now
// starts v and is followed by spaces only.
int32_t string_trim_fixed_in_place(StringValue* v, int32_t known_end = -1);
// A descriptor over bytes that no list knows and nothing frees: a source to
// print or assign from, while its bytes live. Never a temporary.
inline StringValue string_view_of(const uint8_t* text, int32_t length) {
  StringValue v{};
  v.text = const_cast<uint8_t*>(text);
  v.length = length;
  v.read_only = 1;
  return v;
}
inline StringValue string_view_of(const char* text, int32_t length) {
  return string_view_of(reinterpret_cast<const uint8_t*>(text), length);
}
int32_t string_equal(const StringValue* a, const StringValue* b);
int32_t string_not_equal(const StringValue* a, const StringValue* b);
StringValue* string_upper(StringValue* v);
StringValue* string_right(StringValue* v, int32_t n);
StringValue* string_mid(StringValue* v, int32_t start, int32_t length, bool length_given);

// The current count of the temporary list: the mark a routine takes on entry.
uint32_t temporary_mark();
// The count of the temporary list, read where the test below is inlined.
// Only string_value.cpp writes it; program thread only.
extern const uint32_t& temporary_count_now;
// The release itself, for a count above mark (mark 1 or more).
void release_temporaries_above(uint32_t mark);
// Releases every temporary registered at or above mark; returns x unchanged.
// Inline: it follows every statement, and most leave no temporary behind.
inline int32_t release_temporaries(uint32_t mark, int32_t x) {
  // Entry 0 is never a temporary: a mark below 1 stops there.
  if (mark < 1) mark = 1;
  if (temporary_count_now > mark) release_temporaries_above(mark);
  return x;
}

// The permanent shared texts made at start-up; only ever read.
StringValue* string_empty_shared();
StringValue* string_blank_shared();

// Moves the heap values down over the gaps between them and, when less than
// need bytes would stay free, grows the heap to need + 2 x its old size. Every
// live value's text pointer follows its bytes.
void compact_heap(size_t need);

// Sizes of the store in one look, for tests and diagnostics.
struct StringStoreView {
  const uint8_t* heap;           // start of the string heap (moves when it grows)
  size_t heap_size;              // bytes in the heap
  size_t heap_top;               // offset where the next value's bytes go
  uint32_t list_count;           // string-list entries in use (live or empty)
  uint32_t list_last;            // last index the string list has room for
  uint32_t temp_count;           // temporary-list count (entry 0 is never used)
  uint32_t temp_last;            // last index the temporary list has room for
  uint32_t released_descriptors; // descriptors waiting on the reuse stack
  uint32_t released_room;        // room of the reuse stack
  size_t descriptor_blocks;      // blocks of descriptors allocated so far
  size_t static_block_size;      // size of the current static block
};
StringStoreView string_store_view();

}  // namespace facetor
