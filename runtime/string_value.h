// Text values: descriptors over unterminated bytes, the string heap that holds
// variable-length values, the temporary list released after every statement,
// and the static memory of the conversion routine's variables.
//
// Ownership, in one place (each operation below says which rule it follows):
//
// - Kinds. A variable (string_new(n, false)) belongs to whoever made it and
//   lives until that owner calls string_free. A temporary (string_new(n,
//   true), every literal, every new result) is registered in the temporary
//   list and belongs to the statement: release_temporaries frees it at the
//   statement's end unless an operation consumed it first. A fixed-length
//   value (string_fixed) is a descriptor over storage its owner keeps; its
//   length never changes and freeing it gives back only the descriptor. A
//   view (string_view_of) belongs to no list and is never freed.
//
// - Marks. temporary: the value is registered and may be consumed. read_only:
//   the bytes are constant text; no operation writes them, and a consuming
//   operation copies them out instead of cutting or reusing them. fixed_length:
//   the bytes belong to the storage's owner; as a destination the value is
//   filled (cut or padded with spaces), never resized or moved; as a source
//   it is copied, never handed over. A "modifiable temporary" is a temporary
//   that is neither fixed-length nor read-only: only its bytes are ever cut
//   in place, upper-cased in place or handed over.
//
// - Consuming. An operation that consumes an argument (each says which; the
//   text arguments passed as StringValue*, never string_assign's
//   destination) consumes it only when it is a temporary: after the call the
//   caller must not use that pointer again, except as the result when the
//   result is the same pointer.
//   The operation either returns it (maybe cut in place), hands its bytes
//   over, or frees it, and a freed descriptor is reused by the next value
//   made. A value that is not a temporary is never freed by an operation.
//   Arguments passed as const StringValue* are only read.
//
// - Results. Every result that is a new value is a temporary. A result may
//   also be the argument itself (nothing to cut, an empty operand of a
//   concatenation), which then keeps its kind: the result of a trim of a
//   variable may be that variable, so a result is only ever assigned from or
//   passed on, never freed by the caller on the guess that it is new.
//
// - Moving bytes. Making any heap value (string_new, a result that is a new
//   value, an assignment that outgrows its destination) may compact the heap:
//   every heap value's bytes move down over the gaps, and when the heap grows
//   it is reallocated and may move as a whole. The descriptors follow (their
//   text pointers are rewritten), so StringValue* stays valid, but a raw
//   uint8_t* taken from a heap value's text is stale after any such call.
//   Bytes of fixed-length values, literals and views never move.
//
// - Threads. Program thread only, once the start-up has made the shared texts.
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
// made before (tests use it to start afresh): every StringValue* and every
// static_alloc block from before is then dangling.
void strings_init();

// Storage of size bytes for the routine's variables, not cleared. Never
// given back and never moved: fixed-length values point into it.
void* static_alloc(size_t size);
// A new heap value of n uninitialised bytes (followed by 32 spare bytes): a
// temporary when temporary is set, else a variable that its caller owns and
// frees. May compact the heap (see Moving bytes).
StringValue* string_new(uint32_t n, bool temporary);
// A new read-only temporary over constant text that outlives the statement.
// Nothing is copied; freeing it gives back the descriptor only.
StringValue* string_literal(const char* text, int32_t length);
// A literal from a zero-terminated text (none: the empty text). Inline, so
// that the length of a constant text is known where it is written.
inline StringValue* string_literal_c(const char* text) {
  if (text == nullptr) return string_literal("", 0);
  size_t n = std::strlen(text);
  constexpr size_t kLongest = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  return string_literal(text, static_cast<int32_t>(n > kLongest ? kLongest : n));
}
// A new fixed-length descriptor over length bytes of storage that its owner
// keeps alive; registered as a temporary when temporary is set. Nothing is
// copied, and the storage is never freed by this layer.
StringValue* string_fixed(uint8_t* storage, int32_t length, bool temporary);
// Releases v: out of the temporary list if it is registered, out of the
// heap if its bytes are there (the heap top falls back behind the last live
// value), and its descriptor back for reuse. For the owner of a variable, or
// for a temporary nobody else will consume. Never on a view or a shared text.
void string_free(StringValue* v);
// d = s; returns d. d is not consumed (it is the variable or fixed-length
// value assigned to; never a view or a shared text). s is consumed.
// Fixed-length d: s's bytes are copied, cut or padded with spaces to d's
// length. Otherwise a modifiable temporary s is handed over without a copy
// (d takes its bytes and its place in the heap; d's old bytes become a gap);
// any other s is copied, in d's place when it fits or nothing live follows,
// else at the heap top (which may compact the heap). d == s does nothing.
StringValue* string_assign(StringValue* d, StringValue* s);
// a followed by b. Both are consumed. When b is empty the result is a itself
// and b is left as it was; when a is empty the result is b itself and a is
// left as it was (a temporary left so goes with the statement's release).
// Otherwise the result is a new temporary (which may compact the heap) and a
// and b are freed if they are temporaries.
StringValue* string_concat(StringValue* a, StringValue* b);
// The trims consume v and return v without its leading (trailing) spaces;
// only byte 32 counts. Nothing to cut: v itself, whatever its kind. A
// modifiable temporary: v itself, cut in place (its text pointer or length
// moves; no byte is copied). Anything else: a new temporary holding the
// rest, and v freed if it is a temporary. A value with nothing to cut is
// returned at once, inline: that is the usual case on the per-line paths;
// the cutting itself is out of line.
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
// print or assign from, while its bytes live. Never a temporary, so no
// operation consumes it; never passed to string_free (the descriptor is the
// caller's own object, not one of the pool's). Read-only, so an operation
// that returns part of it returns a new temporary holding a copy.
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
// -1 when a and b hold the same bytes (or the lengths differ, for
// string_not_equal), else 0. They consume nothing: temporaries passed here
// stay registered until the statement's release.
int32_t string_equal(const StringValue* a, const StringValue* b);
int32_t string_not_equal(const StringValue* a, const StringValue* b);
// v with a to z made capitals; consumes v. Empty: v itself. A modifiable
// temporary is changed in place and returned; anything else is copied into a
// new temporary first (and freed if it is a temporary): a variable, a
// fixed-length value and read-only text are never written.
StringValue* string_upper(StringValue* v);
// The last n bytes (n limited to 0..length), and the part from the 1-based
// start on (length bytes when length_given). Both consume v and follow the
// trims' rule: the whole value is v itself, a modifiable temporary is cut in
// place, anything else gives a new temporary and is freed if a temporary.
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
// Every StringValue* to such a temporary is dangling afterwards: a text that
// must outlive the statement is assigned into a variable first (which, for a
// modifiable temporary, hands its bytes over instead of copying them).
// Inline: it follows every statement, and most leave no temporary behind.
inline int32_t release_temporaries(uint32_t mark, int32_t x) {
  // Entry 0 is never a temporary: a mark below 1 stops there.
  if (mark < 1) mark = 1;
  if (temporary_count_now > mark) release_temporaries_above(mark);
  return x;
}

// The permanent shared texts made at start-up; only ever read. They are
// variables, not temporaries: no operation consumes them, and nothing may
// assign to them, trim them in place or free them.
StringValue* string_empty_shared();
StringValue* string_blank_shared();

// Moves the heap values down over the gaps between them and, when less than
// need bytes would stay free, grows the heap to need + 2 x its old size. Every
// live value's text pointer follows its bytes; raw pointers into the heap
// taken before are stale. Fixed-length and read-only bytes are not touched.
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
