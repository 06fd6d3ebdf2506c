#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/blocking_calls.h"
#include "platform/system_calls.h"

namespace facetor {

namespace {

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

bool is_directory(const std::string& path) {
  struct stat st;
  return sys_stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return sys_lstat(path.c_str(), &st) == 0;
}

// The entry of folder that equals name ignoring ASCII case; of several, the
// one first in byte order, so the choice does not depend on the folder's order.
bool find_folded(const std::string& folder, const std::string& name, std::string* found) {
  DIR* dir = sys_opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (const dirent* e = sys_readdir(dir)) {
    if (::strcasecmp(e->d_name, name.c_str()) != 0) continue;
    if (!any || std::strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
    any = true;
  }
  sys_closedir(dir);
  return any;
}

// The names handed over whole and the descriptors handed with their paths.
struct HandedNames {
  std::vector<std::string> names;
  std::vector<std::pair<std::string, int>> descriptors;
};
HandedNames& handed() {
  static HandedNames h;
  return h;
}

bool is_handed_name(const std::string& name) {
  const HandedNames& h = handed();
  if (std::find(h.names.begin(), h.names.end(), name) != h.names.end()) return true;
  for (const auto& [path, fd] : h.descriptors) {
    if (path == name) return true;
  }
  return false;
}

int handed_descriptor(const std::string& path) {
  for (const auto& [handed_path, fd] : handed().descriptors) {
    if (handed_path == path) return fd;
  }
  return -1;
}

// The platform path of a typed name: it ends at its first zero byte, "\" is
// a separator like "/", and a name that does not exist as typed takes, for
// each missing component, the entry of its folder that matches ignoring case.
// A name handed over whole is its own path.
std::string resolve(const uint8_t* name, size_t length) {
  const void* zero = std::memchr(name, 0, length);
  if (zero != nullptr) length = static_cast<const uint8_t*>(zero) - name;
  std::string path(reinterpret_cast<const char*>(name), length);
  if (is_handed_name(path)) return path;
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

// The failure of a read that the stopping process does not make.
bool stopped() {
  errno = EINTR;
  return false;
}

int open_retrying(const char* path, int flags) {
  for (;;) {
    const int fd = sys_open(path, flags, 0666);
    if (fd >= 0 || !blocking_call_retry(errno)) return fd;
  }
}

}  // namespace

// Reads up to count bytes (at offset, or at the descriptor's pointer when
// offset < 0), looping over partial transfers and EINTR (until the process
// is stopping: see blocking_calls.h). Stops early only at the end of the
// file. False on a failed call (errno kept). The stop is looked at before
// every call, so a read of a file that never ends (a device, a sparse file
// of many gigabytes) ends with the process's stop.
bool fs_read_fully(int fd, uint8_t* buffer, size_t count, int64_t offset, size_t* moved) {
  *moved = 0;
  while (*moved < count) {
    if (blocking_calls_given_up()) return stopped();
    const size_t ask = std::min(count - *moved, kFsMaxTransfer);
    const ssize_t r = offset >= 0
                          ? sys_pread(fd, buffer + *moved, ask,
                                         static_cast<off_t>(offset + static_cast<int64_t>(*moved)))
                          : sys_read(fd, buffer + *moved, ask);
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
// EINTR (until the process is stopping, when it is not made at all): what a
// file that cannot seek has ready, 0 only at its end.
bool fs_read_once(int fd, uint8_t* buffer, size_t count, size_t* moved) {
  *moved = 0;
  for (;;) {
    if (blocking_calls_given_up()) return stopped();
    const ssize_t r = sys_read(fd, buffer, std::min(count, kFsMaxTransfer));
    if (r >= 0) {
      *moved = static_cast<size_t>(r);
      return true;
    }
    if (!blocking_call_retry(errno)) return false;
  }
}

bool fs_read_stream(int fd, uint8_t* buffer, size_t count, size_t* moved, bool* at_end) {
  // How long the first bytes are waited for, and how long a writer may
  // pause before what came is taken.
  constexpr int kFirstBytesMs = 20;
  constexpr int kPauseMs = 2;
  *moved = 0;
  *at_end = false;
  while (*moved < count) {
    if (blocking_calls_given_up()) return stopped();
    pollfd ready{fd, POLLIN, 0};
    const int p = sys_poll(&ready, 1, *moved == 0 ? kFirstBytesMs : kPauseMs);
    if (p < 0 && errno == EINTR) continue;
    if (p < 0) return false;
    if (p == 0) break;  // silent, or a pause after some bytes: what came is taken now
    const ssize_t r = sys_read(fd, buffer + *moved, std::min(count - *moved, kFsMaxTransfer));
    if (r == 0) {
      *at_end = true;
      break;
    }
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    *moved += static_cast<size_t>(r);
  }
  return true;
}

bool fs_wait_readable(int fd, int ms) {
  pollfd ready{fd, POLLIN, 0};
  for (;;) {
    const int p = sys_poll(&ready, 1, ms);
    if (p < 0 && errno == EINTR) continue;
    return p > 0;
  }
}

bool fs_is_terminal(int fd) { return sys_isatty(fd) == 1; }

void fs_widen_pipe(int fd) {
  constexpr int kPipeBytes = 1 << 20;
  const int saved = errno;
  (void)sys_fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
  errno = saved;
}

// Writes count bytes, looping over partial transfers and EINTR (until the
// process is stopping). A call that moves nothing ends the loop
// (moved < count).
bool fs_write_fully(int fd, const uint8_t* bytes, size_t count, int64_t offset, size_t* moved) {
  *moved = 0;
  while (*moved < count) {
    const size_t ask = std::min(count - *moved, kFsMaxTransfer);
    const ssize_t r = offset >= 0
                          ? sys_pwrite(fd, bytes + *moved, ask,
                                          static_cast<off_t>(offset + static_cast<int64_t>(*moved)))
                          : sys_write(fd, bytes + *moved, ask);
    if (r < 0) {
      if (blocking_call_retry(errno)) continue;
      return false;
    }
    if (r == 0) break;
    *moved += static_cast<size_t>(r);
  }
  return true;
}

bool fs_write_while_taken(int fd, const uint8_t* bytes, size_t count, int idle_ms, size_t* moved) {
  *moved = 0;
  const int flags = sys_fcntl(fd, F_GETFL, 0);
  const bool made_nonblocking = flags >= 0 && (flags & O_NONBLOCK) == 0 &&
                                sys_fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  bool ok = true;
  while (*moved < count) {
    const ssize_t r = sys_write(fd, bytes + *moved, std::min(count - *moved, kFsMaxTransfer));
    if (r > 0) {
      *moved += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      ok = false;
      break;
    }
    // Nothing taken: wait for room, at most idle_ms.
    pollfd ready{fd, POLLOUT, 0};
    const int p = sys_poll(&ready, 1, idle_ms);
    if (p < 0 && errno == EINTR) continue;
    if (p <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      if (p == 0) errno = EAGAIN;
      if (p > 0) errno = (ready.revents & POLLHUP) != 0 ? EPIPE : EIO;
      ok = false;
      break;
    }
  }
  const int err = errno;
  if (made_nonblocking) sys_fcntl(fd, F_SETFL, flags);
  errno = err;
  return ok;
}

int32_t fs_status_of_transfer_errno(int err) {
  return (err == EACCES || err == EPERM) ? kFsPermission : kFsDeviceError;
}

namespace {

// A handed descriptor opens as a duplicate of itself.
int32_t open_handed(int handed_fd, FsOpenFile* file, int* err) {
  const int fd = sys_fcntl(handed_fd, F_DUPFD_CLOEXEC, 0);
  struct stat st;
  if (fd < 0 || sys_fstat(fd, &st) != 0) {
    *err = errno;
    if (fd >= 0) sys_close(fd);
    return fs_status_of_transfer_errno(*err);
  }
  file->fd = fd;
  file->regular = S_ISREG(st.st_mode);
  file->device = static_cast<uint64_t>(st.st_dev);
  file->inode = static_cast<uint64_t>(st.st_ino);
  *err = 0;
  return 0;
}

}  // namespace

int32_t fs_open_path(const std::string& path, const FsOpenRequest& request, FsOpenFile* file, int* err) {
  if (const int fd = handed_descriptor(path); fd >= 0) return open_handed(fd, file, err);
  bool fifo = false;
  if (request.read && !request.write) {
    struct stat pre;
    fifo = sys_stat(path.c_str(), &pre) == 0 && S_ISFIFO(pre.st_mode);
  }
  int flags = O_CLOEXEC | O_NOCTTY | (fifo ? 0 : O_NONBLOCK);
  flags |= (request.read && request.write) ? O_RDWR : (request.write ? O_WRONLY : O_RDONLY);
  if (request.create) flags |= O_CREAT;
  if (request.create && request.exclusive) flags |= O_EXCL;
  int fd = open_retrying(path.c_str(), flags);
  *err = errno;
  struct stat st;
  if (fd >= 0) {
    if (sys_fstat(fd, &st) != 0) {
      *err = errno;
      sys_close(fd);
      fd = -1;
    } else if (S_ISDIR(st.st_mode)) {
      *err = EISDIR;
      sys_close(fd);
      fd = -1;
    } else if (request.empty_it && st.st_size != 0) {
      sys_close(fd);
      fd = open_retrying(path.c_str(), (flags & ~O_CREAT) | O_TRUNC);
      *err = errno;
    }
  }
  if (fd < 0) {
    int32_t status = status_of_open_errno(*err);
    if (*err == ENOENT && !is_directory(fs_folder_of(path))) status = kFsPathNotFound;
    return status;
  }
  if ((flags & O_NONBLOCK) != 0) {
    // Opened without waiting for a FIFO's or a device's other end; once open
    // every file blocks as usual. An ordinary file too: on some file systems
    // (network and user-space ones) a non-blocking descriptor's read or
    // write may fail with EAGAIN, which would be reported as a failed
    // transfer.
    const int fl = sys_fcntl(fd, F_GETFL, 0);
    if (fl >= 0) sys_fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  file->fd = fd;
  file->regular = S_ISREG(st.st_mode);
  file->pipe = S_ISFIFO(st.st_mode);
  file->device = static_cast<uint64_t>(st.st_dev);
  file->inode = static_cast<uint64_t>(st.st_ino);
  *err = 0;
  return 0;
}

bool fs_descriptor_size(int fd, int64_t* size) {
  struct stat st;
  if (sys_fstat(fd, &st) != 0) return false;
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool fs_descriptor_seek(int fd, int64_t position) {
  return sys_lseek(fd, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool fs_descriptor_truncate(int fd, int64_t length) { return sys_ftruncate(fd, static_cast<off_t>(length)) == 0; }

bool fs_descriptor_close(int fd) { return sys_close(fd) == 0; }

std::string fs_resolve_path(const uint8_t* name, size_t length) { return resolve(name, length); }

std::vector<char> fs_resolve_name(const uint8_t* name, size_t length) {
  const std::string path = resolve(name, length);
  std::vector<char> out(path.begin(), path.end());
  out.push_back('\0');
  return out;
}

bool fs_file_id_of_path(const std::string& path, FsFileId* id) {
  struct stat st;
  if (path.empty() || sys_stat(path.c_str(), &st) != 0) return false;
  *id = FsFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool fs_file_id_of_descriptor(int fd, FsFileId* id) {
  struct stat st;
  if (sys_fstat(fd, &st) != 0) return false;
  *id = FsFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool fs_path_is_file(const std::string& path, const FsFileId& id) {
  FsFileId other;
  return fs_file_id_of_path(path, &other) && other == id;
}

bool fs_same_file(const uint8_t* a, size_t a_length, const uint8_t* b, size_t b_length) {
  FsFileId first;
  return fs_file_id_of_path(resolve(a, a_length), &first) && fs_path_is_file(resolve(b, b_length), first);
}

std::string fs_folder_of(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

std::string fs_executable_path() {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t n = sys_readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    if (path.size() >= (1u << 20)) return {};
    path.resize(path.size() * 2);
  }
}

bool fs_path_exists(const char* path) { return sys_access(path, F_OK) == 0; }

bool fs_remove_file(const char* path) { return sys_unlink(path) == 0; }

bool fs_change_directory(const char* path) { return sys_chdir(path) == 0; }

namespace {

void take_facts(const struct stat& st, FsFileFacts* facts) {
  facts->regular = S_ISREG(st.st_mode);
  facts->directory = S_ISDIR(st.st_mode);
  facts->pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  facts->size = static_cast<int64_t>(st.st_size);
  facts->device = static_cast<uint64_t>(st.st_dev);
  facts->inode = static_cast<uint64_t>(st.st_ino);
}

}  // namespace

bool fs_descriptor_facts(int fd, FsFileFacts* facts) {
  struct stat st;
  if (sys_fstat(fd, &st) != 0) return false;
  *facts = FsFileFacts{};
  take_facts(st, facts);
  // A pipe or a terminal has no offset: the seek fails, and that is no failure.
  const int saved = errno;
  const off_t at = facts->regular ? sys_lseek(fd, 0, SEEK_CUR) : -1;
  facts->position = at >= 0 ? static_cast<int64_t>(at) : -1;
  const int fl = sys_fcntl(fd, F_GETFL, 0);
  facts->appends = fl >= 0 && (fl & O_APPEND) != 0;
  errno = saved;
  return true;
}

bool fs_path_facts(const std::string& path, FsFileFacts* facts) {
  struct stat st;
  if (sys_stat(path.c_str(), &st) != 0) return false;
  *facts = FsFileFacts{};
  take_facts(st, facts);
  return true;
}

bool fs_descriptor_cut(int fd, int64_t length) {
  return fs_descriptor_truncate(fd, length) &&
         sys_lseek(fd, static_cast<off_t>(length), SEEK_SET) >= 0;
}

bool fs_rename_path(const char* from, const char* to) { return sys_rename(from, to) == 0; }

void fs_hand_name(const std::string& name) { handed().names.push_back(name); }

void fs_hand_descriptor(int fd) { handed().descriptors.emplace_back(fs_descriptor_path(fd), fd); }

std::string fs_descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void fs_handed_names_reset() { handed() = HandedNames{}; }

}  // namespace facetor
