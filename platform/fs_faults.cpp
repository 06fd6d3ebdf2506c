#include "platform/fs_faults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace facetor {

FsFaults& fs_faults() {
  static FsFaults faults;
  return faults;
}

void fs_faults_reset() { fs_faults() = FsFaults{}; }

void fs_fault_arm(FsCall kind, uint64_t n, int err, uint64_t times) {
  FsFaults& f = fs_faults();
  const int k = static_cast<int>(kind);
  f.fail_at[k] = f.calls[k] + n;
  f.fail_errno[k] = err;
  f.fail_times[k] = times;
}

void fs_fault_arm_short(FsCall kind, uint64_t n, size_t bytes) {
  FsFaults& f = fs_faults();
  const int k = static_cast<int>(kind);
  f.short_at[k] = f.calls[k] + n;
  f.short_bytes[k] = bytes;
}

namespace {

// The workers of more jobs read the DXF file through the table too: one
// lock keeps the counts whole.
std::mutex& fault_lock() {
  static std::mutex m;
  return m;
}

// Counts one call of the kind; true when this call is the armed one (errno
// is then set).
bool fault_fires(FsCall kind) {
  std::lock_guard<std::mutex> hold(fault_lock());
  FsFaults& f = fs_faults();
  const int k = static_cast<int>(kind);
  // Relaxed atomic counts: the group reader's threads read, write and close
  // at the same time. What the firing changes is only armed by tests.
  const uint64_t call = std::atomic_ref<uint64_t>(f.calls[k]).fetch_add(1, std::memory_order_relaxed) + 1;
  const uint64_t at = std::atomic_ref<uint64_t>(f.fail_at[k]).load(std::memory_order_relaxed);
  if (at == 0 || call != at) return false;
  // The next call fails too while the count lasts.
  f.fail_at[k] = f.fail_times[k] > 1 ? f.fail_at[k] + 1 : 0;
  if (f.fail_times[k] > 0) --f.fail_times[k];
  ++f.fired;
  errno = f.fail_errno[k];
  return true;
}

// How many of count bytes this call (already counted) may move.
size_t allowed_bytes(FsCall kind, size_t count) {
  std::lock_guard<std::mutex> hold(fault_lock());
  FsFaults& f = fs_faults();
  const int k = static_cast<int>(kind);
  const uint64_t at = std::atomic_ref<uint64_t>(f.short_at[k]).load(std::memory_order_relaxed);
  if (at == 0 || std::atomic_ref<uint64_t>(f.calls[k]).load(std::memory_order_relaxed) != at) return count;
  f.short_at[k] = 0;
  ++f.fired;
  return std::min(count, f.short_bytes[k]);
}

}  // namespace

int fs_sys_open(const char* path, int flags, mode_t mode) {
  if (fault_fires(FsCall::kOpen)) return -1;
  return ::open(path, flags, mode);
}

ssize_t fs_sys_read(int fd, void* buffer, size_t count) {
  if (fault_fires(FsCall::kRead)) return -1;
  return ::read(fd, buffer, allowed_bytes(FsCall::kRead, count));
}

ssize_t fs_sys_pread(int fd, void* buffer, size_t count, off_t offset) {
  if (fault_fires(FsCall::kRead)) return -1;
  return ::pread(fd, buffer, allowed_bytes(FsCall::kRead, count), offset);
}

ssize_t fs_sys_write(int fd, const void* bytes, size_t count) {
  if (fault_fires(FsCall::kWrite)) return -1;
  return ::write(fd, bytes, allowed_bytes(FsCall::kWrite, count));
}

ssize_t fs_sys_pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  if (fault_fires(FsCall::kWrite)) return -1;
  return ::pwrite(fd, bytes, allowed_bytes(FsCall::kWrite, count), offset);
}

off_t fs_sys_lseek(int fd, off_t offset, int whence) {
  if (fault_fires(FsCall::kSeek)) return -1;
  return ::lseek(fd, offset, whence);
}

int fs_sys_fstat(int fd, struct stat* st) {
  if (fault_fires(FsCall::kStat)) return -1;
  return ::fstat(fd, st);
}

int fs_sys_stat(const char* path, struct stat* st) {
  if (fault_fires(FsCall::kStat)) return -1;
  return ::stat(path, st);
}

int fs_sys_close(int fd) {
  // A close that is made to fail still releases the descriptor, as the
  // system's close does on every error: the layer never retries it.
  const bool fail = fault_fires(FsCall::kClose);
  const int saved = errno;
  const int r = ::close(fd);
  if (fail) {
    errno = saved;
    return -1;
  }
  return r;
}

void* fs_sys_alloc(size_t size) {
  if (fault_fires(FsCall::kAlloc)) return nullptr;
  return std::malloc(size);
}

int fs_sys_lstat(const char* path, struct stat* st) {
  if (fault_fires(FsCall::kStat)) return -1;
  return ::lstat(path, st);
}

int fs_sys_access(const char* path, int mode) {
  if (fault_fires(FsCall::kStat)) return -1;
  return ::access(path, mode);
}

DIR* fs_sys_opendir(const char* path) {
  if (fault_fires(FsCall::kOpenDir)) return nullptr;
  return ::opendir(path);
}

int fs_sys_closedir(DIR* dir) {
  const bool fail = fault_fires(FsCall::kOpenDir);
  const int saved = errno;
  const int r = ::closedir(dir);
  if (fail) {
    errno = saved;
    return -1;
  }
  return r;
}

int fs_sys_unlink(const char* path) {
  if (fault_fires(FsCall::kUnlink)) return -1;
  return ::unlink(path);
}

int fs_sys_chdir(const char* path) {
  if (fault_fires(FsCall::kChdir)) return -1;
  return ::chdir(path);
}

int fs_sys_fcntl(int fd, int command, int argument) {
  if (fault_fires(FsCall::kControl)) return -1;
  return ::fcntl(fd, command, argument);
}

int fs_sys_rename(const char* from, const char* to) {
  if (fault_fires(FsCall::kRename)) return -1;
  return ::rename(from, to);
}

int fs_sys_ftruncate(int fd, off_t length) {
  if (fault_fires(FsCall::kTruncate)) return -1;
  return ::ftruncate(fd, length);
}

}  // namespace facetor
