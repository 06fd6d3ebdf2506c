#include "files/file_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/blocking_calls.h"
#include "platform/fs.h"
#include "platform/system_calls.h"
#include "runtime/never_destroyed.h"

namespace facetor {

namespace {

bool valid_open_slot(int32_t slot) {
  const FileTable& s = file_table();
  return slot >= 0 && static_cast<size_t>(slot) < s.table.size() && s.table[slot].is_open;
}

// Writes out the buffers of every slot on the same file as slot that holds
// unwritten bytes (slot itself among them), so that a read or length query
// on slot sees them. A failure is kept in that slot and returned by its next
// write or its close.
void flush_same_file(int32_t slot) {
  FileTable& s = file_table();
  if (s.dirty_slots == 0) return;
  const SlotIo& me = s.io[slot];
  for (size_t i = 0; i < s.table.size(); ++i) {
    SlotIo& other = s.io[i];
    if (other.write_length == 0 || other.device != me.device || other.inode != me.inode) continue;
    const int32_t r = slot_flush(static_cast<int32_t>(i));
    if (r != 0 && other.deferred_status == 0) other.deferred_status = r;
  }
}

// Gives the buffer its bytes the first time the slot's file needs them: a
// heap buffer kept from the slot's last file, else the full size when it can
// be had, else the smaller size, else the slot's own few bytes.
void ensure_buffer(SlotBuffer& b) {
  if (b.capacity != 0) return;
  if (b.heap) {
    b.capacity = b.allocated;
    return;
  }
  for (const size_t size : {kSlotBufferSize, kSlotSmallBufferSize}) {
    if (void* p = sys_alloc(size)) {
      b.heap.reset(static_cast<uint8_t*>(p));
      b.allocated = size;
      b.capacity = size;
      return;
    }
  }
  b.capacity = kSlotOwnBufferSize;
}

// A slot handed out again keeps a heap buffer it had; one that had to make do
// with its own bytes tries the heap again.
void reuse_buffer(SlotBuffer& b) { b.capacity = 0; }

// Writes count bytes to a file that cannot seek: as one write of them all,
// or for a pipe or FIFO as writes of at most kSlotPipeWriteSize bytes, each
// ending at the last line end within it (when it has one), which the pipe
// takes whole or not at all. Once the process is stopping, only while the
// reader takes them.
bool write_in_order(const SlotIo& io, const uint8_t* data, size_t count, size_t* moved) {
  const bool stopping = blocking_calls_given_up();
  auto write = [&](const uint8_t* bytes, size_t n, size_t* done) {
    return stopping ? fs_write_while_taken(io.fd, bytes, n, kSlotStopWriteIdleMs, done)
                    : fs_write_fully(io.fd, bytes, n, -1, done);
  };
  if (!io.pipe) return write(data, count, moved);
  *moved = 0;
  while (*moved < count) {
    size_t piece = std::min(count - *moved, kSlotPipeWriteSize);
    if (*moved + piece < count) {
      const void* lf = ::memrchr(data + *moved, '\n', piece);
      if (lf != nullptr) piece = static_cast<size_t>(static_cast<const uint8_t*>(lf) - (data + *moved)) + 1;
    }
    size_t done = 0;
    const bool ok = write(data + *moved, piece, &done);
    *moved += done;
    if (!ok) return false;
    if (done < piece) return true;  // the caller sees the short count
  }
  return true;
}

// How many bytes at the end of the write buffer follow its last line end
// (LF): the line a room-making write-out keeps for the next one. 0 when the
// buffer ends with a line end or holds none (then it all goes out).
size_t line_tail(const SlotIo& io) {
  const uint8_t* data = io.write_buffer.data();
  const void* lf = ::memrchr(data, '\n', io.write_length);
  if (lf == nullptr) return 0;
  return io.write_length - (static_cast<const uint8_t*>(lf) - data + 1);
}

// After a write-out of an ordinary file that stopped after moved of its
// bytes: cuts the file back to the last line end among them (or to where
// they began), so that it does not end inside a line. Only when the file
// ends where they ended: bytes past them belong to the file, not to this
// write-out. Returns how many of the bytes stay written; the rest stay in
// the buffer and go out again with the next write-out.
size_t cut_back_to_line_end(const SlotIo& io, size_t moved) {
  const uint8_t* data = io.write_buffer.data();
  const void* lf = ::memrchr(data, '\n', moved);
  const size_t whole = lf == nullptr ? 0 : static_cast<size_t>(static_cast<const uint8_t*>(lf) - data + 1);
  if (whole == moved) return moved;
  int64_t size = 0;
  const int64_t end = io.write_start + static_cast<int64_t>(moved);
  if (!fs_descriptor_size(io.fd, &size) || size != end) return moved;
  if (!fs_descriptor_truncate(io.fd, io.write_start + static_cast<int64_t>(whole))) return moved;
  return whole;
}

// Writes the first write_length - keep buffered bytes to the file and keeps
// the last keep at the start of the buffer. 0, or the status of the failed
// write; bytes that did not reach the file stay buffered, at the offsets
// they were written for, and go out before the slot takes another write: a
// write reported as done is never dropped, and the position does not move.
int32_t write_out(int32_t slot, size_t keep) {
  FileTable& s = file_table();
  SlotIo& io = s.io[slot];
  if (io.write_length == 0) return 0;
  uint8_t* data = io.write_buffer.data();
  const size_t length = io.write_length - keep;
  size_t moved = 0;
  bool ok;
  if (io.buffered) {
    ok = fs_write_fully(io.fd, data, length, io.write_start, &moved);
  } else {
    ok = write_in_order(io, data, length, &moved);
  }
  int32_t status = 0;
  if (!ok) {
    io.last_errno = errno;
    status = fs_status_of_transfer_errno(io.last_errno);
  } else if (moved < length) {
    status = kFsShortWrite;
  }
  if (status != 0 && io.buffered && moved != 0) moved = cut_back_to_line_end(io, moved);
  if (moved != 0) {
    std::memmove(data, data + moved, io.write_length - moved);
    io.write_start += static_cast<int64_t>(moved);
    io.write_length -= moved;
  }
  if (status != 0) {
    io.write_retry = true;
    return status;
  }
  io.write_retry = false;
  if (io.write_length == 0) --s.dirty_slots;
  return 0;
}

// Makes room for count more bytes at the end of the buffer: writes out all
// of it but the line begun after its last line end, or all of it when that
// line and the count would not fit together.
int32_t make_room(int32_t slot, size_t count) {
  const SlotIo& io = file_table().io[slot];
  size_t keep = line_tail(io);
  if (keep + count > io.write_buffer.capacity) keep = 0;
  return write_out(slot, keep);
}

bool in_read_ahead(const SlotIo& io, int64_t position) {
  return position >= io.read_start && position < io.read_start + static_cast<int64_t>(io.read_length);
}

// Reads on from the position into the read-ahead: as much as the buffer
// holds for a regular file, what is ready for a file that cannot seek. False
// on a failed call (errno kept); *got 0 at the end of the file.
bool fill_read_ahead(SlotIo& io, int64_t position, size_t* got) {
  ensure_buffer(io.read_buffer);
  io.read_length = 0;
  io.read_start = position;
  const bool ok = io.buffered             ? fs_read_fully(io.fd, io.read_buffer.data(), io.read_buffer.capacity, position, got)
                  : io.supplier != nullptr ? io.supplier->supply(position, io.read_buffer.data(), io.read_buffer.capacity, got)
                                           : fs_read_once(io.fd, io.read_buffer.data(), io.read_buffer.capacity, got);
  io.read_length = *got;
  return ok;
}

int32_t take_slot() {
  FileTable& s = file_table();
  int32_t slot;
  if (!s.free_list.empty()) {
    slot = s.free_list.back();
    s.free_list.pop_back();
  } else {
    slot = static_cast<int32_t>(s.table.size());
    // Room in the free list for every slot there is, so that releasing one
    // (a close, possibly at the very end of the memory) never allocates.
    s.free_list.reserve(s.table.size() + 1);
    s.table.emplace_back();
    s.io.emplace_back();
  }
  s.table[slot] = FileChannel{};
  SlotIo& io = s.io[slot];
  io.fd = -1;
  io.buffered = false;
  io.stream = false;
  io.pipe = false;
  io.supplier = nullptr;
  io.last_errno = 0;
  io.deferred_status = 0;
  io.write_retry = false;
  reuse_buffer(io.read_buffer);
  reuse_buffer(io.write_buffer);
  io.read_start = 0;
  io.read_length = 0;
  io.write_start = 0;
  io.write_length = 0;
  s.table[slot].id = s.next_id++;
  return slot;
}

void release_slot(int32_t slot) { file_table().free_list.push_back(slot); }

}  // namespace

void SlotBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

constinit NeverDestroyed<FileTable> file_table_record;

void file_table_reset() {
  FileTable& s = file_table();
  for (size_t i = 0; i < s.table.size(); ++i) {
    if (s.table[i].is_open) slot_close(static_cast<int32_t>(i));
  }
  s.table.clear();
  s.io.clear();
  s.free_list.clear();
  s.channels.clear();
  s.next_id = 1;
  s.dirty_slots = 0;
  s.open_errno = 0;
}

int32_t channel_state(int32_t n) {
  if (n < 1) return kChannelBelowOne;
  if (n > kChannelTableMax) return kChannelTooLarge;
  FileTable& s = file_table();
  if (static_cast<size_t>(n) > s.channels.size()) {
    try {
      s.channels.resize(static_cast<size_t>(n), -1);
    } catch (const std::bad_alloc&) {
      return kChannelTooLarge;
    }
  }
  return s.channels[n - 1] >= 0 ? 1 : 0;
}

int32_t channel_slot(int32_t n) {
  const FileTable& s = file_table();
  if (n < 1 || static_cast<size_t>(n) > s.channels.size()) return -1;
  return s.channels[n - 1];
}

void channel_link(int32_t n, int32_t slot) {
  FileTable& s = file_table();
  if (n < 1 || static_cast<size_t>(n) > s.channels.size()) return;
  s.channels[n - 1] = slot;
  s.table[slot].channel = n;
}

void channel_unlink(int32_t n) {
  FileTable& s = file_table();
  if (n < 1 || static_cast<size_t>(n) > s.channels.size()) return;
  s.channels[n - 1] = -1;
}

int32_t channel_table_size() { return static_cast<int32_t>(file_table().channels.size()); }

FileChannel* slot_record(int32_t slot) {
  return valid_open_slot(slot) ? &file_table().table[slot] : nullptr;
}

int32_t serial_port_name(const uint8_t* name, size_t length) {
  if (length < 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm') {
    return 0;
  }
  size_t i = 3;
  if (name[i] == ':') return -1;  // no port number: a device name that cannot be used
  if (name[i] < '1' || name[i] > '9') return 0;
  while (i < length && name[i] >= '0' && name[i] <= '9') ++i;
  return (i < length && name[i] == ':') ? 1 : 0;
}

int32_t slot_open(const uint8_t* name, size_t length, int32_t access_bits, int32_t lock_bits,
                  SlotCreation creation) {
  FileTable& s = file_table();
  // 1. The platform name.
  const void* zero = std::memchr(name, 0, length);
  const size_t typed = zero != nullptr ? static_cast<const uint8_t*>(zero) - name : length;
  // 2. The slot.
  const int32_t slot = take_slot();
  {
    FileChannel& f = s.table[slot];
    f.can_read = (access_bits & kSlotAccessRead) ? 1 : 0;
    f.can_write = (access_bits & kSlotAccessWrite) ? 1 : 0;
    f.lock_read = (lock_bits & kSlotLockRead) ? 1 : 0;
    f.lock_write = (lock_bits & kSlotLockWrite) ? 1 : 0;
    f.position = 0;
  }
  // 3. Serial ports are not provided: a name without a port number is a bad
  // name, any other port is unavailable.
  if (const int32_t serial = serial_port_name(name, typed); serial != 0) {
    release_slot(slot);
    s.open_errno = 0;
    return serial < 0 ? kFsBadName : kFsDeviceUnavailable;
  }
  const std::string path = fs_resolve_path(name, typed);

  // 4.-7. Open, retrying with fewer rights for kSlotTryBoth.
  for (;;) {
    FileChannel& f = s.table[slot];
    FsOpenRequest request;
    request.read = f.can_read != 0;
    request.write = f.can_write != 0;
    request.create = creation != kSlotMustExist;
    request.empty_it = creation == kSlotCreateEmpty;
    FsOpenFile file;
    int err = 0;
    const int32_t status = fs_open_path(path, request, &file, &err);
    if (status == 0) {
      SlotIo& io = s.io[slot];
      io.fd = file.fd;
      io.buffered = file.regular;
      io.stream = !file.regular;
      io.pipe = file.pipe;
      io.device = file.device;
      io.inode = file.inode;
      f.is_open = 1;
      s.open_errno = 0;
      return slot;
    }
    if (creation == kSlotTryBoth) {
      f.can_read = 1;
      f.can_write = 0;
      creation = kSlotTryReadOnly;
      continue;
    }
    if (creation == kSlotTryReadOnly) {
      f.can_read = 0;
      f.can_write = 1;
      creation = kSlotTryWriteOnly;
      continue;
    }
    release_slot(slot);
    s.open_errno = err;
    return status;
  }
}

int32_t slot_close(int32_t slot) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FileTable& s = file_table();
  int32_t status = slot_flush(slot);
  SlotIo& io = s.io[slot];
  if (status == 0) status = io.deferred_status;
  // What could still not be written goes with the descriptor; the status
  // says so.
  if (io.write_length != 0) {
    io.write_length = 0;
    --s.dirty_slots;
  }
  io.write_retry = false;
  FileChannel& f = s.table[slot];
  f.is_open = 0;
  if (f.channel != 0) channel_unlink(f.channel);
  s.free_list.push_back(slot);
  // Never retried: the descriptor is gone whatever close reports.
  fs_descriptor_close(io.fd);
  io.fd = -1;
  io.supplier = nullptr;
  io.read_length = 0;
  io.deferred_status = 0;
  return status;
}

int32_t slot_flush(int32_t slot) {
  FileTable& s = file_table();
  if (slot < 0 || static_cast<size_t>(slot) >= s.io.size()) return kFsBadHandle;
  return write_out(slot, 0);
}

int32_t slot_write_room(int32_t slot, size_t count) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FileTable& s = file_table();
  SlotIo& io = s.io[slot];
  if (io.deferred_status != 0) {
    const int32_t r = io.deferred_status;
    io.deferred_status = 0;
    return r;
  }
  ensure_buffer(io.write_buffer);
  if (io.write_length == 0 || count > io.write_buffer.capacity) return 0;
  const int64_t end = io.write_start + static_cast<int64_t>(io.write_length);
  if (s.table[slot].position != end) return slot_flush(slot);
  if (io.write_retry || io.write_length + count > io.write_buffer.capacity) return make_room(slot, count);
  return 0;
}

void slot_flush_all() {
  FileTable& s = file_table();
  for (size_t i = 0; i < s.table.size(); ++i) {
    if (!s.table[i].is_open || s.io[i].write_length == 0) continue;
    const int32_t r = slot_flush(static_cast<int32_t>(i));
    if (r != 0 && s.io[i].deferred_status == 0) s.io[i].deferred_status = r;
  }
}

int32_t slot_seek(int32_t slot, int64_t position) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  if (position < 0) return kFsNegative;
  FileTable& s = file_table();
  SlotIo& io = s.io[slot];
  // Buffered slots move data with positional calls only, so the descriptor's
  // own pointer is never used and need not be moved.
  // A file that cannot seek moves freely among the bytes it has read ahead.
  if (!io.buffered && !(io.stream && position >= io.read_start &&
                        position <= io.read_start + static_cast<int64_t>(io.read_length))) {
    // Output buffered at the old position goes there first.
    if (const int32_t r = slot_flush(slot); r != 0) return r;
    if (!fs_descriptor_seek(io.fd, position)) {
      io.last_errno = errno;
      return kFsWrongDirection;
    }
    io.read_length = 0;
  }
  s.table[slot].position = position;
  return 0;
}

int32_t slot_read(int32_t slot, int64_t position, void* buffer, int64_t count) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FileTable& s = file_table();
  FileChannel& f = s.table[slot];
  if (!f.can_read) return kFsWrongDirection;
  if (count < 0) return kFsNegative;
  if (position != -1) {
    if (const int32_t r = slot_seek(slot, position); r != 0) return r;
  }
  SlotIo& io = s.io[slot];
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t want = static_cast<size_t>(count);
  size_t done = 0;
  while (done < want) {
    // 1. Serve what the read-ahead holds at the position.
    if (in_read_ahead(io, f.position)) {
      const int64_t end = io.read_start + static_cast<int64_t>(io.read_length);
      const size_t take = std::min(want - done, static_cast<size_t>(end - f.position));
      std::memcpy(out + done, io.read_buffer.data() + (f.position - io.read_start), take);
      done += take;
      f.position += static_cast<int64_t>(take);
      continue;
    }
    // 2. Read on: big requests straight into the caller's buffer, small
    // ones through the read-ahead. Unwritten output goes first.
    flush_same_file(slot);
    ensure_buffer(io.read_buffer);
    size_t got = 0;
    bool ok;
    const size_t rest = want - done;
    if (rest >= io.read_buffer.capacity) {
      ok = io.supplier != nullptr && !io.buffered ? io.supplier->supply(f.position, out + done, rest, &got)
                                                  : fs_read_fully(io.fd, out + done, rest, io.buffered ? f.position : -1, &got);
      done += got;
      f.position += static_cast<int64_t>(got);
    } else {
      ok = fill_read_ahead(io, f.position, &got);
    }
    if (!ok) {
      io.last_errno = errno;
      return fs_status_of_transfer_errno(io.last_errno);
    }
    if (got == 0) break;  // the end of the file
  }
  if (done < want) {
    std::memset(out + done, 0, want - done);
    f.end_passed = 1;
    return kFsShortRead;
  }
  f.end_passed = 0;
  return 0;
}

int32_t slot_write(int32_t slot, int64_t position, const void* bytes, int64_t count) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FileTable& s = file_table();
  FileChannel& f = s.table[slot];
  if (!f.can_write) return kFsWrongDirection;
  if (count < 0) return kFsNegative;
  if (position != -1) {
    if (const int32_t r = slot_seek(slot, position); r != 0) return r;
  }
  SlotIo& io = s.io[slot];
  if (io.deferred_status != 0) {
    const int32_t r = io.deferred_status;
    io.deferred_status = 0;
    return r;
  }
  if (count == 0) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  const size_t n = static_cast<size_t>(count);

  // Read-ahead bytes that this write replaces are dropped.
  if (io.read_length != 0 && f.position < io.read_start + static_cast<int64_t>(io.read_length) &&
      io.read_start < f.position + count) {
    io.read_length = 0;
  }
  ensure_buffer(io.write_buffer);
  const size_t capacity = io.write_buffer.capacity;
  if (io.write_length != 0) {
    const bool follows = f.position == io.write_start + static_cast<int64_t>(io.write_length);
    int32_t r = 0;
    if (!follows || n >= capacity) {
      r = slot_flush(slot);  // these bytes go elsewhere, or straight to the file: all of the buffer first
    } else if (io.write_retry || io.write_length + n > capacity) {
      r = make_room(slot, n);
    }
    if (r != 0) return r;
  }
  if (n >= capacity) {
    size_t moved = 0;
    const bool ok = io.buffered ? fs_write_fully(io.fd, in, n, f.position, &moved) : write_in_order(io, in, n, &moved);
    f.position += static_cast<int64_t>(moved);
    if (!ok) {
      io.last_errno = errno;
      return fs_status_of_transfer_errno(io.last_errno);
    }
    return moved < n ? kFsShortWrite : 0;
  }
  if (io.write_length == 0) {
    io.write_start = f.position;
    ++s.dirty_slots;
  }
  std::memcpy(io.write_buffer.data() + io.write_length, in, n);
  io.write_length += n;
  f.position += count;
  return 0;
}

int64_t slot_position(int32_t slot) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  return file_table().table[slot].position;
}

int64_t slot_length(int32_t slot) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FileTable& s = file_table();
  flush_same_file(slot);
  SlotIo& io = s.io[slot];
  int64_t size = 0;
  if (!fs_descriptor_size(io.fd, &size)) {
    io.last_errno = errno;
    return kFsWrongDirection;
  }
  return size;
}

int32_t slot_at_length(int32_t slot) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FileTable& s = file_table();
  const FileChannel& f = s.table[slot];
  const SlotIo& io = s.io[slot];
  // Bytes read ahead at the position prove the file reaches past it, so the
  // length is only asked once the read-ahead is used up. A file cut shorter
  // under us is therefore seen when the read-ahead runs out; a file that grows
  // is seen at the next query at its old end.
  if (in_read_ahead(io, f.position)) return 0;
  // A file that cannot seek has no length to compare with: its text ends
  // where no byte is left to read.
  if (io.stream) {
    const uint8_t* at;
    size_t n;
    return slot_peek(slot, &at, &n) == kFsShortRead ? 1 : 0;
  }
  const int64_t length = slot_length(slot);
  // A length that cannot be asked does not end the text: the next read
  // finds out (and meets the end, if that is where the position is).
  if (length < 0) return 0;
  return f.position >= length ? 1 : 0;
}

int32_t slot_end_passed(int32_t slot) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  return file_table().table[slot].end_passed;
}

int32_t slot_peek(int32_t slot, const uint8_t** at, size_t* count) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FileTable& s = file_table();
  const FileChannel& f = s.table[slot];
  if (!f.can_read) return kFsWrongDirection;
  SlotIo& io = s.io[slot];
  if (!in_read_ahead(io, f.position)) {
    flush_same_file(slot);
    size_t got = 0;
    if (!fill_read_ahead(io, f.position, &got)) {
      io.last_errno = errno;
      return fs_status_of_transfer_errno(io.last_errno);
    }
    if (got == 0) return kFsShortRead;
  }
  *at = io.read_buffer.data() + (f.position - io.read_start);
  *count = static_cast<size_t>(io.read_start + static_cast<int64_t>(io.read_length) - f.position);
  return 0;
}


void slot_read_seed(int32_t slot, int64_t position, const uint8_t* bytes, size_t n) {
  slot_read_move(slot, position);
  if (!valid_open_slot(slot)) return;
  SlotIo& io = file_table().io[slot];
  if (!io.buffered || io.stream) return;
  ensure_buffer(io.read_buffer);
  const size_t kept = std::min(n, io.read_buffer.capacity);
  std::memcpy(io.read_buffer.data(), bytes, kept);
  io.read_start = position;
  io.read_length = kept;
}

void slot_set_stream_supplier(int32_t slot, StreamSupplier* supplier) {
  if (!valid_open_slot(slot)) return;
  SlotIo& io = file_table().io[slot];
  if (io.stream) io.supplier = supplier;
}

int slot_read_descriptor(int32_t slot) {
  if (!valid_open_slot(slot)) return -1;
  FileTable& s = file_table();
  const SlotIo& io = s.io[slot];
  if (!io.buffered || io.stream) return -1;
  // Output not yet written to the same file is not there to be read.
  if (s.dirty_slots != 0) {
    for (size_t k = 0; k < s.io.size(); ++k) {
      const SlotIo& other = s.io[k];
      if (static_cast<int32_t>(k) != slot && other.write_length != 0 && other.device == io.device &&
          other.inode == io.inode) {
        return -1;
      }
    }
  }
  return io.fd;
}

int32_t slot_read_at(int32_t slot, int64_t offset, uint8_t* into, size_t n, size_t* got) {
  *got = 0;
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FileTable& s = file_table();
  const SlotIo& io = s.io[slot];
  if (!io.buffered) return kFsWrongDirection;
  // Output not yet written to the same file is not there to be read: leave
  // such a file to the ordinary reads.
  if (s.dirty_slots != 0) {
    for (size_t k = 0; k < s.io.size(); ++k) {
      const SlotIo& other = s.io[k];
      if (static_cast<int32_t>(k) != slot && other.write_length != 0 && other.device == io.device &&
          other.inode == io.inode) {
        return kFsWrongDirection;
      }
    }
  }
  return fs_read_fully(io.fd, into, n, offset, got) ? 0 : kFsDeviceError;
}

}  // namespace facetor
