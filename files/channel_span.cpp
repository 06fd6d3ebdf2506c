#include "files/channel_span.h"

#include "files/channels.h"
#include "platform/fs.h"
#include "platform/fs_faults.h"

namespace facetor {

namespace {

// The open slot linked to channel n, or nullptr; the channel table is not
// grown for a number above it.
FileChannel* linked_channel(int32_t n, int32_t* slot) {
  FsState& s = fs_state();
  if (n < 1 || static_cast<size_t>(n) > s.channels.size()) return nullptr;
  const int32_t k = s.channels[n - 1];
  if (k < 0 || static_cast<size_t>(k) >= s.table.size() || !s.table[k].is_open) return nullptr;
  *slot = k;
  return &s.table[k];
}

}  // namespace

ReadSpan channel_read_span(int32_t channel) {
  int32_t slot;
  const FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr || f->mode != kModeInput || !f->can_read) return {};
  const SlotIo& io = fs_state().io[slot];
  const int64_t end = io.read_start + static_cast<int64_t>(io.read_length);
  if (!io.buffered || f->position < io.read_start || f->position >= end) return {};
  return {io.read_buffer.data() + (f->position - io.read_start), static_cast<size_t>(end - f->position)};
}

void channel_read_consume(int32_t channel, size_t n, bool end_passed) {
  int32_t slot;
  FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr) return;
  f->position += static_cast<int64_t>(n);
  f->end_passed = end_passed ? 1 : 0;
}

void channel_read_move(int32_t channel, int64_t position) {
  int32_t slot;
  FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr) return;
  f->position = position;
  f->end_passed = 0;
}

int32_t channel_read_at(int32_t channel, int64_t offset, uint8_t* into, size_t n, size_t* got) {
  *got = 0;
  int32_t slot;
  const FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr || f->mode != kModeInput || !f->can_read) return kFsBadHandle;
  SlotIo& io = fs_state().io[slot];
  if (!io.buffered) return kFsWrongDirection;
  // Output not yet written to the same file is not there to be read: leave
  // such a file to the ordinary reads.
  if (fs_state().dirty_slots != 0) {
    for (size_t k = 0; k < fs_state().io.size(); ++k) {
      const SlotIo& other = fs_state().io[k];
      if (static_cast<int32_t>(k) != slot && other.write_length != 0 && other.device == io.device &&
          other.inode == io.inode) {
        return kFsWrongDirection;
      }
    }
  }
  while (*got < n) {
    const ssize_t r = fs_sys_pread(io.fd, into + *got, n - *got, static_cast<off_t>(offset + static_cast<int64_t>(*got)));
    // Any failure, an interruption included, leaves the bytes to the
    // ordinary reads, which report or retry it as they do.
    if (r < 0) return kFsDeviceError;
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return 0;
}

int64_t channel_file_length(int32_t channel) {
  int32_t slot;
  const FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr) return kFsBadHandle;
  return fs_length(slot);
}

WriteSpan channel_write_span(int32_t channel) {
  int32_t slot;
  const FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr || f->mode != kModeOutput || !f->can_write) return {};
  SlotIo& io = fs_state().io[slot];
  // The conditions under which a print appends to the buffer itself; one
  // byte of the buffer stays free, as it does for prints.
  if (!io.buffered || io.write_length == 0 || io.read_length != 0 || io.deferred_status != 0 ||
      io.write_retry || f->position != io.write_start + static_cast<int64_t>(io.write_length) ||
      io.write_length + 1 >= io.write_buffer.capacity) {
    return {};
  }
  return {io.write_buffer.data() + io.write_length, io.write_buffer.capacity - 1 - io.write_length};
}

void channel_write_commit(int32_t channel, size_t n) {
  int32_t slot;
  FileChannel* f = linked_channel(channel, &slot);
  if (f == nullptr || n == 0) return;
  SlotIo& io = fs_state().io[slot];
  const uint8_t* bytes = io.write_buffer.data() + io.write_length;
  // The column: from the last CR on (or from the old column), every byte but
  // LF moves it by one.
  size_t from = n;
  while (from > 0 && bytes[from - 1] != 13) --from;
  int64_t column = from > 0 ? 1 : f->column;
  for (size_t i = from; i < n; ++i) column += bytes[i] != 10;
  f->column = column;
  io.write_length += n;
  f->position += static_cast<int64_t>(n);
}

}  // namespace facetor
