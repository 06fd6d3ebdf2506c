#include "runtime/string_value.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "runtime/byte_copy.h"
#include "runtime/byte_scan.h"
#include "runtime/errors.h"

namespace facetor {

namespace {

constexpr size_t kHeapStartSize = 1048576;
constexpr size_t kSpareBytes = 32;
constexpr uint32_t kListStartLast = 65535;
constexpr uint32_t kTempStartLast = 65535;
constexpr uint32_t kDescriptorBlock = 65536;
constexpr uint32_t kReleasedStartRoom = 65536;
constexpr size_t kStaticStartSize = 1048576;
constexpr uint8_t kSpace = 32;

// A new descriptor block that cannot be had ends the process like any other
// exhausted pool, with the general "Out of memory" box.
constexpr ErrorNumber kDescriptorBlockOutOfMemory = kErrOutOfMemoryGeneral;

// Everything the text values need, in one record. Only the program thread
// touches it once start-up is over, so nothing here is shared.
//
// Invariants:
//  - string_list[0 .. list_count) holds the heap values in ascending order of
//    their bytes; released entries are nullptr until the list is compacted.
//  - temp_list[0] is never used; temp_list[1 .. temp_count) holds the
//    registered temporaries, released entries nullptr.
//  - heap_top <= heap_size; no live value's bytes lie at or above heap_top.
struct StringStore {
  uint8_t* heap = nullptr;
  size_t heap_size = 0;
  size_t heap_top = 0;

  StringValue** string_list = nullptr;
  uint32_t list_count = 0;
  uint32_t list_last = 0;

  StringValue** temp_list = nullptr;
  uint32_t temp_count = 1;
  uint32_t temp_last = 0;

  std::vector<StringValue*> descriptor_blocks;
  uint32_t block_used = kDescriptorBlock;  // descriptors handed out of the newest block
  StringValue** released = nullptr;
  uint32_t released_count = 0;
  uint32_t released_room = 0;

  std::vector<uint8_t*> static_blocks;
  uint8_t* static_next = nullptr;
  uint8_t* static_end = nullptr;
  size_t static_block_size = 0;

  StringValue* empty_shared = nullptr;
  StringValue* blank_shared = nullptr;
};

StringStore store;

[[noreturn]] void out_of_memory(int32_t number) {
  raise_error(number);
  // raise_error never returns for a critical number; this guards a test seam
  // that returns by mistake.
  std::abort();
}

void release_everything() {
  std::free(store.heap);
  std::free(store.string_list);
  std::free(store.temp_list);
  for (StringValue* block : store.descriptor_blocks) std::free(block);
  std::free(store.released);
  for (uint8_t* block : store.static_blocks) std::free(block);
  store = StringStore{};
}

bool is_modifiable_temporary(const StringValue* v) {
  return v->temporary && !v->fixed_length && !v->read_only;
}

// --- descriptors -----------------------------------------------------------

// A descriptor from the newest block, starting a new block when it is used
// up. Kept out of line: the common case reuses a released descriptor.
[[gnu::noinline]] StringValue* take_fresh_descriptor() {
  if (store.block_used == kDescriptorBlock) {
    auto* block = static_cast<StringValue*>(std::calloc(kDescriptorBlock, sizeof(StringValue)));
    if (block == nullptr) out_of_memory(kDescriptorBlockOutOfMemory);
    try {
      store.descriptor_blocks.push_back(block);
    } catch (const std::bad_alloc&) {
      std::free(block);
      out_of_memory(kDescriptorBlockOutOfMemory);
    }
    store.block_used = 0;
  }
  return &store.descriptor_blocks.back()[store.block_used++];
}

// A descriptor as it comes, its fields left as they were: for callers that
// set every field themselves.
inline StringValue* take_raw_descriptor() {
  if (store.released_count > 0) [[likely]] return store.released[--store.released_count];
  return take_fresh_descriptor();
}

inline StringValue* take_descriptor() {
  if (store.released_count > 0) [[likely]] {
    StringValue* v = store.released[--store.released_count];
    // Field by field: a whole-record clear becomes a string instruction,
    // slow for so few bytes on a path taken for every temporary.
    v->text = nullptr;
    v->length = 0;
    v->list_index = 0;
    v->temporary = 0;
    v->temp_index = 0;
    v->fixed_length = 0;
    v->read_only = 0;
    return v;
  }
  return take_fresh_descriptor();
}

[[gnu::noinline]] void grow_released_stack() {
  {
    uint64_t room = uint64_t{store.released_room} * 2;
    if (room > std::numeric_limits<uint32_t>::max()) out_of_memory(kErrOutOfMemoryDescriptorStack);
    void* grown = std::realloc(store.released, room * sizeof(StringValue*));
    if (grown == nullptr) out_of_memory(kErrOutOfMemoryDescriptorStack);
    store.released = static_cast<StringValue**>(grown);
    store.released_room = static_cast<uint32_t>(room);
  }
}

inline void give_back_descriptor(StringValue* v) {
  if (store.released_count == store.released_room) [[unlikely]] grow_released_stack();
  store.released[store.released_count++] = v;
}

// --- the two lists ---------------------------------------------------------

// Drops the released entries of the string list, keeping the order; doubles
// its room when it stays at least half full.
[[gnu::noinline]] void compact_string_list() {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < store.list_count; ++i) {
    StringValue* v = store.string_list[i];
    if (v == nullptr) continue;
    v->list_index = kept;
    store.string_list[kept++] = v;
  }
  store.list_count = kept;
  if (kept >= store.list_last / 2) {
    uint64_t last = uint64_t{store.list_last} * 2;
    if (last + 1 > std::numeric_limits<uint32_t>::max()) out_of_memory(kErrOutOfMemoryStringList);
    void* grown = std::realloc(store.string_list, (last + 1) * sizeof(StringValue*));
    if (grown == nullptr) out_of_memory(kErrOutOfMemoryStringList);
    store.string_list = static_cast<StringValue**>(grown);
    store.list_last = static_cast<uint32_t>(last);
  }
}

inline void append_to_string_list(StringValue* v) {
  if (store.list_count > store.list_last) [[unlikely]] compact_string_list();
  v->list_index = store.list_count;
  store.string_list[store.list_count++] = v;
}

[[gnu::noinline]] void grow_temp_list() {
  uint64_t last = uint64_t{store.temp_last} * 2;
  if (last + 1 > std::numeric_limits<uint32_t>::max()) out_of_memory(kErrOutOfMemoryTempList);
  void* grown = std::realloc(store.temp_list, (last + 1) * sizeof(StringValue*));
  if (grown == nullptr) out_of_memory(kErrOutOfMemoryTempList);
  store.temp_list = static_cast<StringValue**>(grown);
  store.temp_last = static_cast<uint32_t>(last);
}

inline void register_temporary(StringValue* v) {
  if (store.temp_count > store.temp_last) [[unlikely]] grow_temp_list();
  v->temp_index = store.temp_count;
  store.temp_list[store.temp_count++] = v;
  v->temporary = 1;
}

// The live heap value after position index, skipping skip; nullptr if none.
StringValue* next_live_after(uint32_t index, const StringValue* skip) {
  for (uint32_t i = index + 1; i < store.list_count; ++i) {
    StringValue* v = store.string_list[i];
    if (v != nullptr && v != skip) return v;
  }
  return nullptr;
}

// The bodies of string_new and string_free, inlined where the per-line paths
// make and drop their temporaries so that those pay no call.
[[gnu::always_inline]] inline StringValue* new_value(uint32_t n, bool temporary) {
  // A length must fit the signed 32-bit length field.
  if (n > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) out_of_memory(kErrOutOfMemoryHeap);
  size_t need = size_t{n} + kSpareBytes;
  if (store.heap_top + need > store.heap_size) [[unlikely]] compact_heap(need);
  // Every field is set once here, none cleared first.
  StringValue* v = take_raw_descriptor();
  v->length = static_cast<int32_t>(n);
  v->text = store.heap + store.heap_top;
  store.heap_top += need;
  v->fixed_length = 0;
  v->read_only = 0;
  append_to_string_list(v);
  if (temporary) {
    register_temporary(v);
  } else {
    v->temporary = 0;
    v->temp_index = 0;
  }
  return v;
}

[[gnu::always_inline]] inline void free_value(StringValue* v) {
  // 1. Out of the temporary list; entry 0 is never empty-checked.
  // The counts are walked down in locals: stores through the lists would
  // otherwise make the compiler reload and store the count at every step.
  if (v->temp_index != 0) {
    StringValue** temps = store.temp_list;
    temps[v->temp_index] = nullptr;
    uint32_t count = store.temp_count;
    while (count > 1 && temps[count - 1] == nullptr) --count;
    store.temp_count = count;
  }
  // 2. Bytes owned elsewhere.
  if (v->fixed_length || v->read_only) {
    give_back_descriptor(v);
    return;
  }
  // 3. A heap value: the top falls back to 32 bytes after the last live one.
  StringValue** list = store.string_list;
  list[v->list_index] = nullptr;
  uint32_t count = store.list_count;
  while (count > 0 && list[count - 1] == nullptr) --count;
  store.list_count = count;
  if (count > 0) {
    const StringValue* last = list[count - 1];
    size_t end = static_cast<size_t>(last->text - store.heap) + static_cast<size_t>(last->length) + kSpareBytes;
    store.heap_top = end < store.heap_size ? end : store.heap_size;
  } else {
    store.heap_top = 0;
  }
  give_back_descriptor(v);
}

bool fits_in_heap(const uint8_t* start, size_t n) {
  return static_cast<size_t>(start - store.heap) + n <= store.heap_size;
}

// A new temporary holding n bytes copied from v's text + offset. The bytes
// are read after the new value is placed, since placing it may move v.
StringValue* copy_part(StringValue* v, int32_t offset, int32_t n) {
  StringValue* r = new_value(static_cast<uint32_t>(n), true);
  copy_bytes(r->text, v->text + offset, static_cast<size_t>(n));
  return r;
}

// The common end of the cutting operations: the whole value is v itself; a
// modifiable temporary is cut in place; anything else gives a new temporary
// and is released when it is a temporary.
StringValue* cut(StringValue* v, int32_t offset, int32_t n) {
  if (offset == 0 && n == v->length) return v;
  if (is_modifiable_temporary(v)) {
    v->text += offset;
    v->length = n;
    return v;
  }
  StringValue* r = copy_part(v, offset, n);
  if (v->temporary) string_free(v);
  return r;
}

}  // namespace

void strings_init() {
  release_everything();

  store.heap = static_cast<uint8_t*>(std::malloc(kHeapStartSize));
  if (store.heap == nullptr) out_of_memory(kErrOutOfMemoryHeap);
  store.heap_size = kHeapStartSize;

  store.list_last = kListStartLast;
  store.string_list = static_cast<StringValue**>(
      std::calloc(size_t{kListStartLast} + 1, sizeof(StringValue*)));
  if (store.string_list == nullptr) out_of_memory(kErrOutOfMemoryStringList);

  store.temp_last = kTempStartLast;
  store.temp_list = static_cast<StringValue**>(
      std::calloc(size_t{kTempStartLast} + 1, sizeof(StringValue*)));
  if (store.temp_list == nullptr) out_of_memory(kErrOutOfMemoryTempList);
  store.temp_count = 1;

  store.released_room = kReleasedStartRoom;
  store.released = static_cast<StringValue**>(std::malloc(kReleasedStartRoom * sizeof(StringValue*)));
  if (store.released == nullptr) out_of_memory(kErrOutOfMemoryDescriptorStack);

  uint8_t* first_static = static_cast<uint8_t*>(std::malloc(kStaticStartSize));
  if (first_static == nullptr) out_of_memory(kErrOutOfMemoryStatic);
  store.static_blocks.push_back(first_static);
  store.static_next = first_static;
  store.static_end = first_static + kStaticStartSize;
  store.static_block_size = kStaticStartSize;

  store.empty_shared = string_new(0, false);
  store.blank_shared = string_new(1, false);
  store.blank_shared->text[0] = kSpace;
}

void* static_alloc(size_t size) {
  uint8_t* start = store.static_next;
  if (size < static_cast<size_t>(store.static_end - start)) {
    store.static_next = start + size;
    return start;
  }
  size_t block_size = size + 2 * store.static_block_size;
  if (block_size < size) out_of_memory(kErrOutOfMemoryStatic);
  auto* block = static_cast<uint8_t*>(std::malloc(block_size));
  if (block == nullptr) out_of_memory(kErrOutOfMemoryStatic);
  try {
    store.static_blocks.push_back(block);
  } catch (const std::bad_alloc&) {
    std::free(block);
    out_of_memory(kErrOutOfMemoryStatic);
  }
  store.static_block_size = block_size;
  store.static_next = block + size;
  store.static_end = block + block_size;
  return block;
}

void compact_heap(size_t need) {
  // 1. Close the gaps: every live value ends up at most 32 bytes after the
  //    end of the one before it, the first at most 32 after the heap start.
  if (store.list_count > 0) {
    uint8_t* write = store.heap;
    for (uint32_t i = 0; i < store.list_count; ++i) {
      StringValue* v = store.string_list[i];
      if (v == nullptr) continue;
      if (v->text > write + kSpareBytes) {
        std::memmove(write, v->text, static_cast<size_t>(v->length));
        v->text = write;
      }
      write = v->text + v->length;
    }
    store.heap_top = static_cast<size_t>(write - store.heap);
  }
  // 2. Enough room left?
  if (need + 2 * store.heap_top + kSpareBytes < store.heap_size) return;
  // 3. Grow; the area may move, and every live value moves with it.
  size_t new_size = need + 2 * store.heap_size;
  if (need > std::numeric_limits<size_t>::max() / 4 || new_size < need) out_of_memory(kErrOutOfMemoryHeap);
  // The old address only as a number: the distance every text pointer moves.
  const uintptr_t old_heap = reinterpret_cast<uintptr_t>(store.heap);
  auto* grown = static_cast<uint8_t*>(std::realloc(store.heap, new_size));
  if (grown == nullptr) out_of_memory(kErrOutOfMemoryHeap);
  store.heap = grown;
  store.heap_size = new_size;
  if (reinterpret_cast<uintptr_t>(grown) != old_heap) {
    for (uint32_t i = 0; i < store.list_count; ++i) {
      StringValue* v = store.string_list[i];
      if (v != nullptr) v->text = grown + (reinterpret_cast<uintptr_t>(v->text) - old_heap);
    }
  }
}

StringValue* string_new(uint32_t n, bool temporary) { return new_value(n, temporary); }

StringValue* string_literal(const char* text, int32_t length) {
  StringValue* v = take_descriptor();
  v->length = length;
  // Read-only: nothing writes through this pointer.
  v->text = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
  register_temporary(v);
  v->read_only = 1;
  return v;
}

StringValue* string_fixed(uint8_t* storage, int32_t length, bool temporary) {
  StringValue* v = take_descriptor();
  v->length = length;
  v->text = storage;
  v->fixed_length = 1;
  if (temporary) register_temporary(v);
  return v;
}

void string_free(StringValue* v) { free_value(v); }

StringValue* string_assign(StringValue* d, StringValue* s) {
  // A value assigned to itself keeps its bytes; a temporary would otherwise
  // hand itself over and give its own descriptor back.
  if (d == s) return d;
  if (d->fixed_length) {
    // 1. Fixed length: cut or pad with spaces.
    size_t dl = static_cast<size_t>(d->length);
    size_t n = static_cast<size_t>(s->length) < dl ? static_cast<size_t>(s->length) : dl;
    copy_bytes(d->text, s->text, n);
    fill_spaces(d->text + n, dl - n);
  } else if (is_modifiable_temporary(s)) {
    // 2. Hand-over: d takes s's bytes and list position, s's descriptor goes.
    store.string_list[d->list_index] = nullptr;
    d->list_index = s->list_index;
    store.string_list[s->list_index] = d;
    d->text = s->text;
    d->length = s->length;
    if (s->temp_index != 0) {
      store.temp_list[s->temp_index] = nullptr;
      if (s->temp_index == store.temp_count - 1) --store.temp_count;
    }
    give_back_descriptor(s);
    return d;
  } else if (s->length <= d->length) {
    // 3. Fits in d's bytes.
    copy_bytes(d->text, s->text, static_cast<size_t>(s->length));
    d->length = s->length;
  } else {
    // 4. Longer: grow in place when nothing live follows within reach.
    size_t n = static_cast<size_t>(s->length);
    bool in_place = false;
    if (d->list_index == store.list_count - 1) {
      if (fits_in_heap(d->text, n)) {
        in_place = true;
        store.heap_top = static_cast<size_t>(d->text - store.heap) + n;
      }
    } else {
      const StringValue* skip = s->temporary ? s : nullptr;
      const StringValue* next = next_live_after(d->list_index, skip);
      if (next != nullptr) {
        in_place = d->text + n <= next->text;
      } else {
        store.list_count = d->list_index + 1;
        if (fits_in_heap(d->text, n)) {
          in_place = true;
          store.heap_top = static_cast<size_t>(d->text - store.heap) + n;
        }
      }
    }
    if (in_place) {
      std::memmove(d->text, s->text, n);
    } else {
      // 5. Relocate to the top; compaction may move s, so its text is read after.
      store.string_list[d->list_index] = nullptr;
      if (store.heap_top + n > store.heap_size) compact_heap(n);
      append_to_string_list(d);
      d->text = store.heap + store.heap_top;
      store.heap_top += n;
      std::memcpy(d->text, s->text, n);
    }
    d->length = s->length;
  }
  // 6. A consumed temporary goes.
  if (s->temporary) free_value(s);
  return d;
}

StringValue* string_concat(StringValue* a, StringValue* b) {
  if (b->length == 0) return a;
  if (a->length == 0) return b;
  uint64_t total = uint64_t(a->length) + uint64_t(b->length);
  if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) out_of_memory(kErrOutOfMemoryHeap);
  StringValue* r = string_new(static_cast<uint32_t>(total), true);
  // Placing r may have moved a's and b's bytes; read them now.
  std::memcpy(r->text, a->text, static_cast<size_t>(a->length));
  std::memcpy(r->text + a->length, b->text, static_cast<size_t>(b->length));
  if (a->temporary) string_free(a);
  if (b->temporary) string_free(b);
  return r;
}

namespace {

// Leading runs of spaces are skipped eight bytes at a time, trailing ones
// sixteen: a fixed-length line value is mostly the spaces that pad it.
int32_t leading_spaces(const uint8_t* t, int32_t n) {
  return static_cast<int32_t>(count_leading(t, static_cast<size_t>(n), kSpace));
}

// The length without the trailing spaces.
int32_t length_before_trailing_spaces(const uint8_t* t, int32_t n) {
  return static_cast<int32_t>(length_before_trailing(t, static_cast<size_t>(n), kSpace, kSpace));
}

}  // namespace

StringValue* string_trim_left_cut(StringValue* v) {
  int32_t k = leading_spaces(v->text, v->length);
  return cut(v, k, v->length - k);
}

StringValue* string_trim_right_cut(StringValue* v) {
  return cut(v, 0, length_before_trailing_spaces(v->text, v->length));
}

int32_t string_trim_fixed_in_place(StringValue* v, int32_t known_end) {
  const int32_t n = v->length;
  if (n <= 0) return 0;
  uint8_t* t = v->text;
  const int32_t scan = known_end >= 0 && known_end < n ? known_end : n;
  int32_t end;
  int32_t k = 0;
  if (scan <= 16) {
    // A short text that was just written is looked at a byte at a time: a
    // wide load over bytes stored by several narrower stores waits for all of
    // them to land, and costs more than the few bytes it would save.
    end = scan;
    while (end > 0 && t[end - 1] == kSpace) --end;
    while (k < end && t[k] == kSpace) ++k;
  } else {
    end = length_before_trailing_spaces(t, scan);
    k = leading_spaces(t, end);
  }
  if (k == 0) return end;  // the trailing spaces are already the padding
  // The kept bytes move k to the left; of the padding, only the k bytes they
  // leave behind are not spaces already.
  copy_bytes(t, t + k, static_cast<size_t>(end - k));
  fill_spaces(t + (end - k), static_cast<size_t>(k));
  return end - k;
}

int32_t string_equal(const StringValue* a, const StringValue* b) {
  if (a->length != b->length) return 0;
  if (a->length == 0) return -1;
  return std::memcmp(a->text, b->text, static_cast<size_t>(a->length)) == 0 ? -1 : 0;
}

int32_t string_not_equal(const StringValue* a, const StringValue* b) {
  return string_equal(a, b) == 0 ? -1 : 0;
}

StringValue* string_upper(StringValue* v) {
  if (v->length == 0) return v;
  StringValue* r = v;
  if (!is_modifiable_temporary(v)) {
    r = copy_part(v, 0, v->length);
    if (v->temporary) string_free(v);
  }
  for (int32_t i = 0; i < r->length; ++i) {
    uint8_t c = r->text[i];
    if (c >= 'a' && c <= 'z') r->text[i] = static_cast<uint8_t>(c - 32);
  }
  return r;
}

StringValue* string_right(StringValue* v, int32_t n) {
  if (n < 0) n = 0;
  if (n > v->length) n = v->length;
  return cut(v, v->length - n, n);
}

StringValue* string_mid(StringValue* v, int32_t start, int32_t length, bool length_given) {
  // Positions in 64 bits: start + length must not wrap.
  int64_t first = start;
  int64_t count = length;
  int64_t size = v->length;
  if (length_given) {
    if (first <= 0) {
      count = count + first - 1;
      first = 1;
    }
    if (count <= 0 || first > size) return cut(v, 0, 0);
    if (first + count - 1 > size) count = size - first + 1;
  } else {
    if (first < 1) first = 1;
    count = size - first + 1;
    if (count <= 0) return cut(v, 0, 0);
  }
  return cut(v, static_cast<int32_t>(first - 1), static_cast<int32_t>(count));
}

uint32_t temporary_mark() { return store.temp_count; }

namespace {
// Out of line: most statements leave no temporary behind, and the check
// alone then stays cheap where it is inlined.
//
// The outcome is that of string_free on each temporary from the top down, but
// the string list's count is walked down and the heap top recomputed once at
// the end: both only depend on which entries are empty by then (the walk
// never passes a live entry). The descriptors go back in the same order.
[[gnu::noinline]] void release_down_to(uint32_t mark) {
  StringValue** temps = store.temp_list;
  StringValue** list = store.string_list;
  uint32_t count = store.temp_count;
  bool any_heap = false;
  while (count > mark) {
    --count;
    StringValue* v = temps[count];
    if (v == nullptr) continue;
    if (v->temp_index != 0) {
      temps[v->temp_index] = nullptr;
      while (count > 1 && temps[count - 1] == nullptr) --count;
    }
    if (!(v->fixed_length || v->read_only)) {
      list[v->list_index] = nullptr;
      any_heap = true;
    }
    give_back_descriptor(v);
  }
  store.temp_count = count;
  if (any_heap) {
    uint32_t live = store.list_count;
    while (live > 0 && list[live - 1] == nullptr) --live;
    store.list_count = live;
    if (live > 0) {
      const StringValue* last = list[live - 1];
      size_t end = static_cast<size_t>(last->text - store.heap) + static_cast<size_t>(last->length) + kSpareBytes;
      store.heap_top = end < store.heap_size ? end : store.heap_size;
    } else {
      store.heap_top = 0;
    }
  }
}
}  // namespace

const uint32_t& temporary_count_now = store.temp_count;

void release_temporaries_above(uint32_t mark) { release_down_to(mark); }

StringValue* string_empty_shared() { return store.empty_shared; }
StringValue* string_blank_shared() { return store.blank_shared; }

StringStoreView string_store_view() {
  return StringStoreView{store.heap,
                         store.heap_size,
                         store.heap_top,
                         store.list_count,
                         store.list_last,
                         store.temp_count,
                         store.temp_last,
                         store.released_count,
                         store.released_room,
                         store.descriptor_blocks.size(),
                         store.static_block_size};
}

}  // namespace facetor
