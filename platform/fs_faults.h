// The system calls of the file layer, reached through a table so that tests
// can make the Nth call of one kind fail with a chosen errno.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace facetor {

enum class FsCall : uint8_t { kOpen, kRead, kWrite, kSeek, kStat, kClose, kCount };

struct FsFaults {
  // Calls of each kind made since the last reset (pread counts as a read,
  // pwrite as a write, fstat and stat as a stat).
  uint64_t calls[static_cast<int>(FsCall::kCount)] = {};
  // The call number (1-based, counted as above) that fails; 0: none.
  uint64_t fail_at[static_cast<int>(FsCall::kCount)] = {};
  int fail_errno[static_cast<int>(FsCall::kCount)] = {};
  // How many armed faults have fired.
  uint64_t fired = 0;
};

// Program thread only (and tests).
FsFaults& fs_faults();
void fs_faults_reset();
// Makes the nth call of that kind from now on fail with err (n >= 1).
void fs_fault_arm(FsCall kind, uint64_t n, int err);

// The wrappers; each counts the call and fails when armed. They behave like
// the system calls they name (result -1 with errno set on failure).
int fs_sys_open(const char* path, int flags, mode_t mode);
ssize_t fs_sys_read(int fd, void* buffer, size_t count);
ssize_t fs_sys_pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t fs_sys_write(int fd, const void* bytes, size_t count);
ssize_t fs_sys_pwrite(int fd, const void* bytes, size_t count, off_t offset);
off_t fs_sys_lseek(int fd, off_t offset, int whence);
int fs_sys_fstat(int fd, struct stat* st);
int fs_sys_stat(const char* path, struct stat* st);
int fs_sys_close(int fd);

}  // namespace facetor
