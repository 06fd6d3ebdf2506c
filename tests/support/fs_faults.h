// The fault table of the file layer's system calls: a table of wrappers,
// installed in place of the system's by fs_faults_reset, that counts every
// call and makes the Nth call of one kind fail with a chosen errno, or the
// Nth read or write move fewer bytes than asked (a disk that fills up part
// way). The counting is under a lock, so calls from several threads are
// counted one by one.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/system_calls.h"

namespace facetor::testing {

// kAlloc: the allocation of a slot's buffers (a failure is a null result).
// kStat counts fstat, stat, lstat, access and readlink; kOpenDir opendir and
// closedir (readdir is not counted); kControl fcntl; kWait poll.
enum class FsCall : uint8_t {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kStat,
  kClose,
  kAlloc,
  kOpenDir,
  kUnlink,
  kChdir,
  kControl,
  kTruncate,
  kWait,
  kRename,
  kCount
};

struct FsFaults {
  // Calls of each kind made since the last reset (pread counts as a read,
  // pwrite as a write, fstat and stat as a stat).
  uint64_t calls[static_cast<int>(FsCall::kCount)] = {};
  // The call number (1-based, counted as above) that fails; 0: none.
  uint64_t fail_at[static_cast<int>(FsCall::kCount)] = {};
  int fail_errno[static_cast<int>(FsCall::kCount)] = {};
  // How many calls fail from fail_at on (1 when armed by fs_fault_arm
  // without a count).
  uint64_t fail_times[static_cast<int>(FsCall::kCount)] = {};
  // The read or write call (counted as above) that moves at most
  // short_bytes[kind] bytes of what it is asked; 0: none.
  uint64_t short_at[static_cast<int>(FsCall::kCount)] = {};
  size_t short_bytes[static_cast<int>(FsCall::kCount)] = {};
  // How many armed faults have fired.
  uint64_t fired = 0;
};

namespace fault_table {

inline std::mutex& lock() {
  static std::mutex m;
  return m;
}

inline FsFaults& record() {
  static FsFaults faults;
  return faults;
}

// Counts one call of the kind; true when this call is the armed one (errno
// is then set).
inline bool fires(FsCall kind) {
  std::lock_guard<std::mutex> guard(lock());
  FsFaults& f = record();
  const int k = static_cast<int>(kind);
  ++f.calls[k];
  if (f.fail_at[k] == 0 || f.calls[k] != f.fail_at[k]) return false;
  // The next call fails too while the count lasts.
  f.fail_at[k] = f.fail_times[k] > 1 ? f.fail_at[k] + 1 : 0;
  if (f.fail_times[k] > 0) --f.fail_times[k];
  ++f.fired;
  errno = f.fail_errno[k];
  return true;
}

// How many of count bytes this call (already counted) may move.
inline size_t allowed_bytes(FsCall kind, size_t count) {
  std::lock_guard<std::mutex> guard(lock());
  FsFaults& f = record();
  const int k = static_cast<int>(kind);
  if (f.short_at[k] == 0 || f.calls[k] != f.short_at[k]) return count;
  f.short_at[k] = 0;
  ++f.fired;
  return std::min(count, f.short_bytes[k]);
}

// A call made to fail that releases what it was given all the same, as
// close and closedir do on every error.
template <class Release>
int releasing(FsCall kind, Release release) {
  const bool fail = fires(kind);
  const int saved = errno;
  const int r = release();
  if (fail) {
    errno = saved;
    return -1;
  }
  return r;
}

inline const SystemCalls& real() { return kSystemCalls; }

inline const SystemCalls kTable = {
    .open = [](const char* path, int flags, mode_t mode) {
      return fires(FsCall::kOpen) ? -1 : real().open(path, flags, mode);
    },
    .read = [](int fd, void* buffer, size_t count) -> ssize_t {
      if (fires(FsCall::kRead)) return -1;
      return real().read(fd, buffer, allowed_bytes(FsCall::kRead, count));
    },
    .pread = [](int fd, void* buffer, size_t count, off_t offset) -> ssize_t {
      if (fires(FsCall::kRead)) return -1;
      return real().pread(fd, buffer, allowed_bytes(FsCall::kRead, count), offset);
    },
    .write = [](int fd, const void* bytes, size_t count) -> ssize_t {
      if (fires(FsCall::kWrite)) return -1;
      return real().write(fd, bytes, allowed_bytes(FsCall::kWrite, count));
    },
    .pwrite = [](int fd, const void* bytes, size_t count, off_t offset) -> ssize_t {
      if (fires(FsCall::kWrite)) return -1;
      return real().pwrite(fd, bytes, allowed_bytes(FsCall::kWrite, count), offset);
    },
    .lseek = [](int fd, off_t offset, int whence) -> off_t {
      return fires(FsCall::kSeek) ? -1 : real().lseek(fd, offset, whence);
    },
    .ftruncate = [](int fd, off_t length) { return fires(FsCall::kTruncate) ? -1 : real().ftruncate(fd, length); },
    .fstat = [](int fd, struct stat* st) { return fires(FsCall::kStat) ? -1 : real().fstat(fd, st); },
    .stat = [](const char* path, struct stat* st) { return fires(FsCall::kStat) ? -1 : real().stat(path, st); },
    .lstat = [](const char* path, struct stat* st) { return fires(FsCall::kStat) ? -1 : real().lstat(path, st); },
    .access = [](const char* path, int mode) { return fires(FsCall::kStat) ? -1 : real().access(path, mode); },
    .close = [](int fd) { return releasing(FsCall::kClose, [fd] { return real().close(fd); }); },
    .opendir = [](const char* path) -> DIR* { return fires(FsCall::kOpenDir) ? nullptr : real().opendir(path); },
    .readdir = [](DIR* dir) { return real().readdir(dir); },
    .closedir = [](DIR* dir) { return releasing(FsCall::kOpenDir, [dir] { return real().closedir(dir); }); },
    .unlink = [](const char* path) { return fires(FsCall::kUnlink) ? -1 : real().unlink(path); },
    .rename = [](const char* from, const char* to) { return fires(FsCall::kRename) ? -1 : real().rename(from, to); },
    .chdir = [](const char* path) { return fires(FsCall::kChdir) ? -1 : real().chdir(path); },
    .readlink = [](const char* path, char* into, size_t size) -> ssize_t {
      return fires(FsCall::kStat) ? -1 : real().readlink(path, into, size);
    },
    .fcntl = [](int fd, int command, int argument) {
      return fires(FsCall::kControl) ? -1 : real().fcntl(fd, command, argument);
    },
    .poll = [](pollfd* fds, nfds_t count, int timeout_ms) {
      return fires(FsCall::kWait) ? -1 : real().poll(fds, count, timeout_ms);
    },
    .isatty = [](int fd) { return real().isatty(fd); },
    .alloc = [](size_t size) -> void* { return fires(FsCall::kAlloc) ? nullptr : real().alloc(size); },
};

}  // namespace fault_table

// What the fault table counted and fired since the last reset. Read it
// while no other thread makes file calls.
inline FsFaults& fs_faults() { return fault_table::record(); }

// Installs the fault table with every count and arming cleared.
inline void fs_faults_reset() {
  {
    std::lock_guard<std::mutex> guard(fault_table::lock());
    fault_table::record() = FsFaults{};
  }
  system_calls_install(&fault_table::kTable);
}

// Puts the system's own calls back.
inline void fs_faults_uninstall() { system_calls_install(nullptr); }

// Makes the nth call of that kind from now on fail with err (n >= 1), and
// the times - 1 calls of that kind after it too.
inline void fs_fault_arm(FsCall kind, uint64_t n, int err, uint64_t times = 1) {
  std::lock_guard<std::mutex> guard(fault_table::lock());
  FsFaults& f = fault_table::record();
  const int k = static_cast<int>(kind);
  f.fail_at[k] = f.calls[k] + n;
  f.fail_errno[k] = err;
  f.fail_times[k] = times;
}

// Makes the nth read or write call from now on move at most bytes bytes
// (n >= 1); it counts as fired.
inline void fs_fault_arm_short(FsCall kind, uint64_t n, size_t bytes) {
  std::lock_guard<std::mutex> guard(fault_table::lock());
  FsFaults& f = fault_table::record();
  const int k = static_cast<int>(kind);
  f.short_at[k] = f.calls[k] + n;
  f.short_bytes[k] = bytes;
}

}  // namespace facetor::testing
