#include "platform/fs_faults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace facetor {

FsFaults& fs_faults() {
  static FsFaults faults;
  return faults;
}

void fs_faults_reset() { fs_faults() = FsFaults{}; }

void fs_fault_arm(FsCall kind, uint64_t n, int err) {
  FsFaults& f = fs_faults();
  const int k = static_cast<int>(kind);
  f.fail_at[k] = f.calls[k] + n;
  f.fail_errno[k] = err;
}

namespace {

// Counts one call of the kind; true when this call is the armed one (errno
// is then set).
bool fault_fires(FsCall kind) {
  FsFaults& f = fs_faults();
  const int k = static_cast<int>(kind);
  ++f.calls[k];
  if (f.fail_at[k] == 0 || f.calls[k] != f.fail_at[k]) return false;
  f.fail_at[k] = 0;
  ++f.fired;
  errno = f.fail_errno[k];
  return true;
}

}  // namespace

int fs_sys_open(const char* path, int flags, mode_t mode) {
  if (fault_fires(FsCall::kOpen)) return -1;
  return ::open(path, flags, mode);
}

ssize_t fs_sys_read(int fd, void* buffer, size_t count) {
  if (fault_fires(FsCall::kRead)) return -1;
  return ::read(fd, buffer, count);
}

ssize_t fs_sys_pread(int fd, void* buffer, size_t count, off_t offset) {
  if (fault_fires(FsCall::kRead)) return -1;
  return ::pread(fd, buffer, count, offset);
}

ssize_t fs_sys_write(int fd, const void* bytes, size_t count) {
  if (fault_fires(FsCall::kWrite)) return -1;
  return ::write(fd, bytes, count);
}

ssize_t fs_sys_pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  if (fault_fires(FsCall::kWrite)) return -1;
  return ::pwrite(fd, bytes, count, offset);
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

}  // namespace facetor
