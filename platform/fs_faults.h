// The system calls of the file layer, reached through a table so that tests
// can make the Nth call of one kind fail with a chosen errno, or make the Nth
// read or write move fewer bytes than asked (a disk that fills up part way).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace facetor {

// kAlloc: the allocation of a slot's buffers (a failure is a null result).
// kStat counts fstat, stat, lstat and access; kOpenDir opendir and
// closedir; kControl fcntl; kRename rename; kTruncate ftruncate.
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
  kRename,
  kTruncate,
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

// Arming and reading: the program thread and tests. The wrappers may be
// called from any thread: they count with atomic increments.
FsFaults& fs_faults();
void fs_faults_reset();
// Makes the nth call of that kind from now on fail with err (n >= 1), and
// the times - 1 calls of that kind after it too.
void fs_fault_arm(FsCall kind, uint64_t n, int err, uint64_t times = 1);
// Makes the nth read or write call from now on move at most bytes bytes
// (n >= 1); it counts as fired.
void fs_fault_arm_short(FsCall kind, uint64_t n, size_t bytes);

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
int fs_sys_lstat(const char* path, struct stat* st);
int fs_sys_access(const char* path, int mode);
DIR* fs_sys_opendir(const char* path);
// A closedir made to fail still releases the folder, as the system's does.
int fs_sys_closedir(DIR* dir);
int fs_sys_unlink(const char* path);
int fs_sys_chdir(const char* path);
int fs_sys_fcntl(int fd, int command, int argument);
int fs_sys_rename(const char* from, const char* to);
int fs_sys_ftruncate(int fd, off_t length);
// malloc, or nullptr when the allocation fault is armed for this call.
void* fs_sys_alloc(size_t size);

}  // namespace facetor
