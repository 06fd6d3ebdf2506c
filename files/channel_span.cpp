/*
 * Looks a channel number up in the file table and hands the request to the buffer operations of
 * the slot it is linked to, so callers can take or append many bytes in place. The lookup is made
 * afresh on each call, and a number without an open slot gives an empty span, a failure value or
 * no effect. A reader gets a span, then consumes from it or moves the position; a writer gets
 * room, fills it from its start and commits the count.
 */
#include "files/channel_span.h"

#include "files/channels.h"
#include "files/file_table.h"

namespace facetor {

namespace {

// The open slot linked to channel n, or nullptr; the channel table is not
// grown for a number above it.
FileChannel* linked_channel(int32_t n, int32_t* slot) {
  FileTable& s = file_table();
  // Channel numbers start at 1, so the lower bound is tested before the cast, which would turn a
  // negative number into a huge one.
  if (n < 1 || static_cast<size_t>(n) > s.channels.size()) return nullptr;
  const int32_t k = s.channels[n - 1];
  // On failure the slot output stays unset, so callers may use it only after a non-null result.
  if (k < 0 || static_cast<size_t>(k) >= s.table.size() || !s.table[k].is_open) return nullptr;
  *slot = k;
  return &s.table[k];
}

}  // namespace

ReadSpan channel_read_span(int32_t channel) {
  int32_t slot;
  const FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr || f->mode != kModeInput || !f->can_read) return {};
  ReadSpan span;
  if (!slot_read_ahead(slot, &span.bytes, &span.count)) return {};
  return span;
}

void channel_read_consume(int32_t channel, size_t n, bool end_passed) {
  int32_t slot;
  if (linked_channel(channel, &slot) == nullptr) return;
  slot_consume(slot, n, end_passed);
}

void channel_read_move(int32_t channel, int64_t position) {
  int32_t slot;
  if (linked_channel(channel, &slot) == nullptr) return;
  slot_read_move(slot, position);
}

void channel_read_move_seeded(int32_t channel, int64_t position, const uint8_t* bytes, size_t n) {
  int32_t slot;
  if (linked_channel(channel, &slot) == nullptr) return;
  slot_read_seed(slot, position, bytes, n);
}

int32_t channel_read_at(int32_t channel, int64_t offset, uint8_t* into, size_t n, size_t* got) {
  *got = 0;
  int32_t slot;
  const FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr || f->mode != kModeInput || !f->can_read) return kFsBadHandle;
  return slot_read_at(slot, offset, into, n, got);
}

int channel_read_descriptor(int32_t channel) {
  int32_t slot;
  const FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr || f->mode != kModeInput || !f->can_read) return -1;
  return slot_read_descriptor(slot);
}

int channel_stream_descriptor(int32_t channel) {
  int32_t slot;
  const FileChannel* f = linked_channel(channel, &slot);
  // The null test comes first because slot has no value until the lookup succeeds.
  if (f == nullptr || f->mode != kModeInput || !f->can_read || !slot_is_stream(slot)) return -1;
  return file_table().io[slot].fd;
}

void channel_stream_supplier(int32_t channel, StreamSupplier* supplier) {
  int32_t slot;
  if (linked_channel(channel, &slot) == nullptr) return;
  slot_set_stream_supplier(slot, supplier);
}

int64_t channel_file_length(int32_t channel) {
  int32_t slot;
  const FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr) return kFsBadHandle;
  return slot_length(slot);
}

WriteSpan channel_write_span(int32_t channel) {
  int32_t slot;
  const FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr || f->mode != kModeOutput || !f->can_write) return {};
  // Where a print would append to the buffer itself.
  WriteSpan span;
  if (!slot_write_span(slot, &span.bytes, &span.room)) return {};
  return span;
}

void channel_write_commit(int32_t channel, size_t n) {
  int32_t slot;
  FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr || n == 0) return;
  uint8_t* bytes;
  size_t room;
  // Asking again gives the start of the bytes just written, provided no other channel operation
  // came between; n must not exceed the room offered.
  if (!slot_write_span(slot, &bytes, &room)) return;
  // The column: from the last CR on (or from the old column), every byte but
  // LF moves it by one.
  size_t from = n;
  while (from > 0 && bytes[from - 1] != 13) --from;
  // From column 5, the bytes A B CR LF C D give 1 + 0 + 1 + 1 = 3; A B alone give 7.
  int64_t column = from > 0 ? 1 : f->column;
  for (size_t i = from; i < n; ++i) column += bytes[i] != 10;
  f->column = column;
  // Committed last, since the span is only valid until the next channel operation and the column
  // scan reads from it.
  slot_write_commit(slot, n);
}

}  // namespace facetor
