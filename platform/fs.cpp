#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/blocking_calls.h"
#include "platform/fs_faults.h"

namespace facetor {

namespace {

// The most one read or write call is asked to move (the kernel's own limit).
constexpr size_t kMaxTransfer = 0x7ffff000;

// errno of a failed open, by meaning. ENOENT is refined by the caller: it is
// "path not found" when the folder on the way is missing.
int32_t status_of_open_errno(int err) {
  switch (err) {
    case ENOENT:
      return kFsFileNotFound;
    case ENOTDIR:
      return kFsPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EISDIR:
      return kFsPermission;
    case ENXIO:
    case ENODEV:
      return kFsDeviceUnavailable;
    case EMFILE:
    case ENFILE:
    case EIO:
      return kFsDeviceError;
    default:
      return kFsFileNotFound;
  }
}

// errno of a failed read or write call.
int32_t status_of_transfer_errno(int err) {
  return (err == EACCES || err == EPERM) ? kFsPermission : kFsDeviceError;
}

bool valid_open_slot(int32_t slot) {
  const FsState& s = fs_state();
  return slot >= 0 && static_cast<size_t>(slot) < s.table.size() && s.table[slot].is_open;
}

// The folder part of a path ("." when it has none).
std::string parent_of(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder that equals name ignoring ASCII case; of several, the
// one first in byte order, so the choice does not depend on the folder's order.
bool find_folded(const std::string& folder, const std::string& name, std::string* found) {
  DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (const dirent* e = ::readdir(dir)) {
    if (::strcasecmp(e->d_name, name.c_str()) != 0) continue;
    if (!any || std::strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
    any = true;
  }
  ::closedir(dir);
  return any;
}

// The platform path of a typed name: it ends at its first zero byte, "\" is
// a separator like "/", and a name that does not exist as typed takes, for
// each missing component, the entry of its folder that matches ignoring case.
std::string resolve(const uint8_t* name, size_t length) {
  const void* zero = std::memchr(name, 0, length);
  if (zero != nullptr) length = static_cast<const uint8_t*>(zero) - name;
  std::string path(reinterpret_cast<const char*>(name), length);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || exists(path)) return path;

  // Walk the components (split at "/", empty ones kept so that the path
  // joins back as typed); once one has no match, the rest stays as typed.
  std::string built;
  bool matching = true;
  size_t at = 0;
  for (;;) {
    size_t end = path.find('/', at);
    const bool last = end == std::string::npos;
    if (last) end = path.size();
    std::string part = path.substr(at, end - at);
    if (matching && !part.empty() && part != "." && part != ".." && !exists(built + part)) {
      std::string folded;
      const std::string folder = built.empty() ? "." : built;
      if (find_folded(folder, part, &folded)) {
        part = folded;
      } else {
        matching = false;
      }
    }
    built += part;
    if (last) break;
    built += '/';
    at = end + 1;
  }
  return built;
}

// Reads up to count bytes (at offset, or at the descriptor's pointer when
// offset < 0), looping over partial transfers and EINTR (until the process
// is stopping: see blocking_calls.h). Stops early only at the end of the
// file. False on a failed call (errno kept).
bool read_fully(int fd, uint8_t* buffer, size_t count, int64_t offset, size_t* moved) {
  *moved = 0;
  while (*moved < count) {
    const size_t ask = std::min(count - *moved, kMaxTransfer);
    const ssize_t r = offset >= 0
                          ? fs_sys_pread(fd, buffer + *moved, ask,
                                         static_cast<off_t>(offset + static_cast<int64_t>(*moved)))
                          : fs_sys_read(fd, buffer + *moved, ask);
    if (r < 0) {
      if (blocking_call_retry(errno)) continue;
      return false;
    }
    if (r == 0) break;
    *moved += static_cast<size_t>(r);
  }
  return true;
}

// One read of up to count bytes at the descriptor's pointer, retried on
// EINTR (until the process is stopping): what a file that cannot seek has
// ready, 0 only at its end.
bool read_once(int fd, uint8_t* buffer, size_t count, size_t* moved) {
  *moved = 0;
  for (;;) {
    const ssize_t r = fs_sys_read(fd, buffer, std::min(count, kMaxTransfer));
    if (r >= 0) {
      *moved = static_cast<size_t>(r);
      return true;
    }
    if (!blocking_call_retry(errno)) return false;
  }
}

// Writes count bytes, looping over partial transfers and EINTR (until the
// process is stopping). A call that moves nothing ends the loop
// (moved < count).
bool write_fully(int fd, const uint8_t* bytes, size_t count, int64_t offset, size_t* moved) {
  *moved = 0;
  while (*moved < count) {
    const size_t ask = std::min(count - *moved, kMaxTransfer);
    const ssize_t r = offset >= 0
                          ? fs_sys_pwrite(fd, bytes + *moved, ask,
                                          static_cast<off_t>(offset + static_cast<int64_t>(*moved)))
                          : fs_sys_write(fd, bytes + *moved, ask);
    if (r < 0) {
      if (blocking_call_retry(errno)) continue;
      return false;
    }
    if (r == 0) break;
    *moved += static_cast<size_t>(r);
  }
  return true;
}

int open_retrying(const char* path, int flags) {
  for (;;) {
    const int fd = fs_sys_open(path, flags, 0666);
    if (fd >= 0 || !blocking_call_retry(errno)) return fd;
  }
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
  const bool ok = io.buffered ? read_fully(io.fd, io.read_buffer.data(), io.read_buffer.capacity, position, got)
                              : read_once(io.fd, io.read_buffer.data(), io.read_buffer.capacity, got);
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

FsState& fs_state_record = *new FsState;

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

std::vector<char> fs_resolve_name(const uint8_t* name, size_t length) {
  const std::string path = resolve(name, length);
  std::vector<char> out(path.begin(), path.end());
  out.push_back('\0');
  return out;
}

bool fs_same_file(const uint8_t* a, size_t a_length, const uint8_t* b, size_t b_length) {
  const std::string pa = resolve(a, a_length);
  const std::string pb = resolve(b, b_length);
  struct stat sa, sb;
  if (pa.empty() || pb.empty()) return false;
  if (::stat(pa.c_str(), &sa) != 0 || ::stat(pb.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int32_t fs_open(const uint8_t* name, size_t length, int32_t access_bits, int32_t lock_bits,
                int32_t creation) {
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
  const std::string path = resolve(name, typed);
  // A FIFO opened only for reading waits for its writer, as any reader of
  // one does: opened without waiting, its first read would find no writer
  // and report the end before a byte was written.
  bool fifo = false;
  if (access_bits == kFsAccessRead) {
    struct stat pre;
    fifo = fs_sys_stat(path.c_str(), &pre) == 0 && S_ISFIFO(pre.st_mode);
  }

  // 4.-7. Open, retrying with fewer rights for creation 3.
  for (;;) {
    FileChannel& f = s.table[slot];
    int flags = O_CLOEXEC | O_NOCTTY | (fifo && !f.can_write ? 0 : O_NONBLOCK);
    flags |= (f.can_read && f.can_write) ? O_RDWR : (f.can_write ? O_WRONLY : O_RDONLY);
    if (creation != kFsMustExist) flags |= O_CREAT;
    int fd = open_retrying(path.c_str(), flags);
    int err = errno;
    struct stat st;
    if (fd >= 0) {
      if (fs_sys_fstat(fd, &st) != 0) {
        err = errno;
        fs_sys_close(fd);
        fd = -1;
      } else if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
        fs_sys_close(fd);
        fd = -1;
      } else if (creation == kFsCreateEmpty && st.st_size != 0) {
        fs_sys_close(fd);
        fd = open_retrying(path.c_str(), (flags & ~O_CREAT) | O_TRUNC);
        err = errno;
      }
    }
    if (fd >= 0) {
      SlotIo& io = s.io[slot];
      io.fd = fd;
      io.buffered = S_ISREG(st.st_mode);
      io.stream = !io.buffered;
      io.device = static_cast<uint64_t>(st.st_dev);
      io.inode = static_cast<uint64_t>(st.st_ino);
      if (!io.buffered) {
        // Devices and pipes block as usual once open (opening a pipe without
        // its other end must not wait for ever).
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
      }
      f.is_open = 1;
      s.open_errno = 0;
      return slot;
    }
    if (creation == kFsTryBoth) {
      f.can_read = 1;
      f.can_write = 0;
      creation = 4;
      continue;
    }
    if (creation == 4) {
      f.can_read = 0;
      f.can_write = 1;
      creation = 5;
      continue;
    }
    release_slot(slot);
    s.open_errno = err;
    int32_t status = status_of_open_errno(err);
    if (err == ENOENT && !is_directory(parent_of(path))) status = kFsPathNotFound;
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
  fs_sys_close(io.fd);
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
  const bool ok = write_fully(io.fd, io.write_buffer.data(), io.write_length, io.write_start, &moved);
  if (ok && moved == io.write_length) {
    io.write_length = 0;
    io.write_retry = false;
    --s.dirty_slots;
    return 0;
  }
  int32_t status = kFsShortWrite;
  if (!ok) {
    io.last_errno = errno;
    status = status_of_transfer_errno(io.last_errno);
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
    if (fs_sys_lseek(io.fd, static_cast<off_t>(position), SEEK_SET) < 0) {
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
      ok = read_fully(io.fd, out + done, rest, io.buffered ? f.position : -1, &got);
      done += got;
      f.position += static_cast<int64_t>(got);
    } else {
      ok = fill_read_ahead(io, f.position, &got);
    }
    if (!ok) {
      io.last_errno = errno;
      return status_of_transfer_errno(io.last_errno);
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
    const bool ok = write_fully(io.fd, in, n, -1, &moved);
    f.position += static_cast<int64_t>(moved);
    if (!ok) {
      io.last_errno = errno;
      return status_of_transfer_errno(io.last_errno);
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
    const bool ok = write_fully(io.fd, in, n, f.position, &moved);
    f.position += static_cast<int64_t>(moved);
    if (!ok) {
      io.last_errno = errno;
      return status_of_transfer_errno(io.last_errno);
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
  struct stat st;
  if (fs_sys_fstat(io.fd, &st) != 0) {
    io.last_errno = errno;
    return kFsWrongDirection;
  }
  return static_cast<int64_t>(st.st_size);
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
      return status_of_transfer_errno(io.last_errno);
    }
    if (got == 0) return kFsShortRead;
  }
  *at = io.read_buffer.data() + (f.position - io.read_start);
  *count = static_cast<size_t>(io.read_start + static_cast<int64_t>(io.read_length) - f.position);
  return 0;
}

void fs_consume(int32_t slot, size_t n) {
  FileChannel& f = fs_state().table[slot];
  f.position += static_cast<int64_t>(n);
  f.end_passed = 0;
}

}  // namespace facetor
