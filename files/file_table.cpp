#include "files/file_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/fs.h"
#include "runtime/never_destroyed.h"
#include "platform/fs_faults.h"  // the allocation seam

namespace facetor {

namespace {

bool valid_open_slot(int32_t slot) {
  const FsState& s = fs_state();
  return slot >= 0 && static_cast<size_t>(slot) < s.table.size() && s.table[slot].is_open;
}

// Writes out the buffers of every slot on the same file as slot that holds
// unwritten bytes, so that a read or length query on slot sees them. A
// failure is kept in that slot and returned by its next write or its close.
void flush_same_file(int32_t slot) {
  FsState& s = fs_state();
  if (s.dirty_slots == 0) return;
  const SlotIo& me = s.io[slot];
  for (size_t i = 0; i < s.table.size(); ++i) {
    SlotIo& other = s.io[i];
    if (other.write_length == 0 || other.device != me.device || other.inode != me.inode) continue;
    const int32_t r = fs_flush(static_cast<int32_t>(i));
    if (r != 0 && other.deferred_status == 0) other.deferred_status = r;
  }
}

// Gives the buffer its bytes the first time it is needed: the full size when
// it can be had, else the smaller size, else the slot's own few bytes.
void ensure_buffer(SlotBuffer& b) {
  if (b.capacity != 0) return;
  for (const size_t size : {kFsBufferSize, kFsSmallBufferSize}) {
    if (void* p = fs_sys_alloc(size)) {
      b.heap.reset(static_cast<uint8_t*>(p));
      b.capacity = size;
      return;
    }
  }
  b.capacity = kFsOwnBufferSize;
}

// A slot handed out again keeps a heap buffer it had; one that had to make do
// with its own bytes tries the heap again.
void reuse_buffer(SlotBuffer& b) {
  if (!b.heap) b.capacity = 0;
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
  const bool ok = io.buffered ? fs_read_fully(io.fd, io.read_buffer.data(), io.read_buffer.capacity, position, got)
                              : fs_read_once(io.fd, io.read_buffer.data(), io.read_buffer.capacity, got);
  io.read_length = *got;
  return ok;
}

int32_t take_slot() {
  FsState& s = fs_state();
  int32_t slot;
  if (!s.free_list.empty()) {
    slot = s.free_list.back();
    s.free_list.pop_back();
  } else {
    slot = static_cast<int32_t>(s.table.size());
    s.table.emplace_back();
    s.io.emplace_back();
  }
  s.table[slot] = FileChannel{};
  SlotIo& io = s.io[slot];
  io.fd = -1;
  io.buffered = false;
  io.stream = false;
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

void release_slot(int32_t slot) { fs_state().free_list.push_back(slot); }

}  // namespace

void SlotBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

constinit NeverDestroyed<FsState> fs_state_record;

void fs_reset() {
  FsState& s = fs_state();
  for (size_t i = 0; i < s.table.size(); ++i) {
    if (s.table[i].is_open) fs_close(static_cast<int32_t>(i));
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
  FsState& s = fs_state();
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
  const FsState& s = fs_state();
  if (n < 1 || static_cast<size_t>(n) > s.channels.size()) return -1;
  return s.channels[n - 1];
}

void channel_link(int32_t n, int32_t slot) {
  FsState& s = fs_state();
  if (n < 1 || static_cast<size_t>(n) > s.channels.size()) return;
  s.channels[n - 1] = slot;
  s.table[slot].channel = n;
}

void channel_unlink(int32_t n) {
  FsState& s = fs_state();
  if (n < 1 || static_cast<size_t>(n) > s.channels.size()) return;
  s.channels[n - 1] = -1;
}

int32_t channel_table_size() { return static_cast<int32_t>(fs_state().channels.size()); }

FileChannel* fs_slot(int32_t slot) {
  return valid_open_slot(slot) ? &fs_state().table[slot] : nullptr;
}

int32_t fs_serial_name(const uint8_t* name, size_t length) {
  if (length < 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm') {
    return 0;
  }
  size_t i = 3;
  if (name[i] == ':') return -1;  // no port number: a device name that cannot be used
  if (name[i] < '1' || name[i] > '9') return 0;
  while (i < length && name[i] >= '0' && name[i] <= '9') ++i;
  return (i < length && name[i] == ':') ? 1 : 0;
}

int32_t fs_open(const uint8_t* name, size_t length, int32_t access_bits, int32_t lock_bits,
                FsCreation creation) {
  FsState& s = fs_state();
  // 1. The platform name.
  const void* zero = std::memchr(name, 0, length);
  const size_t typed = zero != nullptr ? static_cast<const uint8_t*>(zero) - name : length;
  // 2. The slot.
  const int32_t slot = take_slot();
  {
    FileChannel& f = s.table[slot];
    f.can_read = (access_bits & kFsAccessRead) ? 1 : 0;
    f.can_write = (access_bits & kFsAccessWrite) ? 1 : 0;
    f.lock_read = (lock_bits & kFsLockRead) ? 1 : 0;
    f.lock_write = (lock_bits & kFsLockWrite) ? 1 : 0;
    f.position = 0;
  }
  // 3. Serial ports are not provided: a name without a port number is a bad
  // name, any other port is unavailable.
  if (const int32_t serial = fs_serial_name(name, typed); serial != 0) {
    release_slot(slot);
    s.open_errno = 0;
    return serial < 0 ? kFsBadName : kFsDeviceUnavailable;
  }
  const std::string path = fs_resolve_path(name, typed);

  // 4.-7. Open, retrying with fewer rights for kFsTryBoth.
  for (;;) {
    FileChannel& f = s.table[slot];
    FsOpenRequest request;
    request.read = f.can_read != 0;
    request.write = f.can_write != 0;
    request.create = creation != kFsMustExist;
    request.empty_it = creation == kFsCreateEmpty;
    FsOpenFile file;
    int err = 0;
    const int32_t status = fs_open_path(path, request, &file, &err);
    if (status == 0) {
      SlotIo& io = s.io[slot];
      io.fd = file.fd;
      io.buffered = file.regular;
      io.stream = !file.regular;
      io.device = file.device;
      io.inode = file.inode;
      f.is_open = 1;
      s.open_errno = 0;
      return slot;
    }
    if (creation == kFsTryBoth) {
      f.can_read = 1;
      f.can_write = 0;
      creation = kFsTryReadOnly;
      continue;
    }
    if (creation == kFsTryReadOnly) {
      f.can_read = 0;
      f.can_write = 1;
      creation = kFsTryWriteOnly;
      continue;
    }
    release_slot(slot);
    s.open_errno = err;
    return status;
  }
}

int32_t fs_close(int32_t slot) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FsState& s = fs_state();
  int32_t status = fs_flush(slot);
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
  io.read_length = 0;
  io.deferred_status = 0;
  return status;
}

int32_t fs_flush(int32_t slot) {
  FsState& s = fs_state();
  if (slot < 0 || static_cast<size_t>(slot) >= s.io.size()) return kFsBadHandle;
  SlotIo& io = s.io[slot];
  if (io.write_length == 0) return 0;
  size_t moved = 0;
  const bool ok = fs_write_fully(io.fd, io.write_buffer.data(), io.write_length, io.write_start, &moved);
  if (ok && moved == io.write_length) {
    io.write_length = 0;
    io.write_retry = false;
    --s.dirty_slots;
    return 0;
  }
  int32_t status = kFsShortWrite;
  if (!ok) {
    io.last_errno = errno;
    status = fs_status_of_transfer_errno(io.last_errno);
  }
  // The bytes that did not reach the file stay, at the offsets they were
  // written for, and go out before the slot takes another write: a write
  // reported as done is never dropped, and the position does not move.
  if (moved != 0) {
    std::memmove(io.write_buffer.data(), io.write_buffer.data() + moved, io.write_length - moved);
    io.write_start += static_cast<int64_t>(moved);
    io.write_length -= moved;
  }
  io.write_retry = true;
  return status;
}

int32_t fs_write_room(int32_t slot, size_t count) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FsState& s = fs_state();
  SlotIo& io = s.io[slot];
  if (!io.buffered) return 0;
  if (io.deferred_status != 0) {
    const int32_t r = io.deferred_status;
    io.deferred_status = 0;
    return r;
  }
  ensure_buffer(io.write_buffer);
  if (io.write_length == 0 || count > io.write_buffer.capacity) return 0;
  const int64_t end = io.write_start + static_cast<int64_t>(io.write_length);
  if (io.write_retry || s.table[slot].position != end || io.write_length + count > io.write_buffer.capacity) {
    return fs_flush(slot);
  }
  return 0;
}

void fs_flush_all() {
  FsState& s = fs_state();
  for (size_t i = 0; i < s.table.size(); ++i) {
    if (!s.table[i].is_open || s.io[i].write_length == 0) continue;
    const int32_t r = fs_flush(static_cast<int32_t>(i));
    if (r != 0 && s.io[i].deferred_status == 0) s.io[i].deferred_status = r;
  }
}

int32_t fs_seek(int32_t slot, int64_t position) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  if (position < 0) return kFsNegative;
  FsState& s = fs_state();
  SlotIo& io = s.io[slot];
  // Buffered slots move data with positional calls only, so the descriptor's
  // own pointer is never used and need not be moved.
  // A file that cannot seek moves freely among the bytes it has read ahead.
  if (!io.buffered && !(io.stream && position >= io.read_start &&
                        position <= io.read_start + static_cast<int64_t>(io.read_length))) {
    if (!fs_descriptor_seek(io.fd, position)) {
      io.last_errno = errno;
      return kFsWrongDirection;
    }
    io.read_length = 0;
  }
  s.table[slot].position = position;
  return 0;
}

int32_t fs_read(int32_t slot, int64_t position, void* buffer, int64_t count) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FsState& s = fs_state();
  FileChannel& f = s.table[slot];
  if (!f.can_read) return kFsWrongDirection;
  if (count < 0) return kFsNegative;
  if (position != -1) {
    if (const int32_t r = fs_seek(slot, position); r != 0) return r;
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
    if (io.buffered) flush_same_file(slot);
    ensure_buffer(io.read_buffer);
    size_t got = 0;
    bool ok;
    const size_t rest = want - done;
    if (rest >= io.read_buffer.capacity) {
      ok = fs_read_fully(io.fd, out + done, rest, io.buffered ? f.position : -1, &got);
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

int32_t fs_write(int32_t slot, int64_t position, const void* bytes, int64_t count) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FsState& s = fs_state();
  FileChannel& f = s.table[slot];
  if (!f.can_write) return kFsWrongDirection;
  if (count < 0) return kFsNegative;
  if (position != -1) {
    if (const int32_t r = fs_seek(slot, position); r != 0) return r;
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

  if (!io.buffered) {
    size_t moved = 0;
    const bool ok = fs_write_fully(io.fd, in, n, -1, &moved);
    f.position += static_cast<int64_t>(moved);
    if (!ok) {
      io.last_errno = errno;
      return fs_status_of_transfer_errno(io.last_errno);
    }
    return moved < n ? kFsShortWrite : 0;
  }

  // Read-ahead bytes that this write replaces are dropped.
  if (io.read_length != 0 && f.position < io.read_start + static_cast<int64_t>(io.read_length) &&
      io.read_start < f.position + count) {
    io.read_length = 0;
  }
  ensure_buffer(io.write_buffer);
  const size_t capacity = io.write_buffer.capacity;
  if (io.write_length != 0 &&
      (io.write_retry || f.position != io.write_start + static_cast<int64_t>(io.write_length) ||
       io.write_length + n > capacity)) {
    if (const int32_t r = fs_flush(slot); r != 0) return r;
  }
  if (n >= capacity) {
    size_t moved = 0;
    const bool ok = fs_write_fully(io.fd, in, n, f.position, &moved);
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

int64_t fs_position(int32_t slot) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  return fs_state().table[slot].position;
}

int64_t fs_length(int32_t slot) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FsState& s = fs_state();
  flush_same_file(slot);
  SlotIo& io = s.io[slot];
  int64_t size = 0;
  if (!fs_descriptor_size(io.fd, &size)) {
    io.last_errno = errno;
    return kFsWrongDirection;
  }
  return size;
}

int32_t fs_at_length(int32_t slot) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FsState& s = fs_state();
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
    return fs_peek(slot, &at, &n) == kFsShortRead ? 1 : 0;
  }
  const int64_t length = fs_length(slot);
  // A length that cannot be asked does not end the text: the next read
  // finds out (and meets the end, if that is where the position is).
  if (length < 0) return 0;
  return f.position >= length ? 1 : 0;
}

int32_t fs_end_passed(int32_t slot) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  return fs_state().table[slot].end_passed;
}

int32_t fs_peek(int32_t slot, const uint8_t** at, size_t* count) {
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FsState& s = fs_state();
  const FileChannel& f = s.table[slot];
  if (!f.can_read) return kFsWrongDirection;
  SlotIo& io = s.io[slot];
  if (!in_read_ahead(io, f.position)) {
    if (io.buffered) flush_same_file(slot);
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


void fs_read_seed(int32_t slot, int64_t position, const uint8_t* bytes, size_t n) {
  fs_read_move(slot, position);
  if (!valid_open_slot(slot)) return;
  SlotIo& io = fs_state().io[slot];
  if (!io.buffered || io.stream) return;
  ensure_buffer(io.read_buffer);
  const size_t kept = std::min(n, io.read_buffer.capacity);
  std::memcpy(io.read_buffer.data(), bytes, kept);
  io.read_start = position;
  io.read_length = kept;
}

int fs_read_descriptor(int32_t slot) {
  if (!valid_open_slot(slot)) return -1;
  FsState& s = fs_state();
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

int32_t fs_read_at(int32_t slot, int64_t offset, uint8_t* into, size_t n, size_t* got) {
  *got = 0;
  if (!valid_open_slot(slot)) return kFsBadHandle;
  FsState& s = fs_state();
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
