// The system calls of the file layer, reached through one table of function
// pointers. Nothing else in the programs calls the file system directly:
// platform/fs makes its calls through it, the file table allocates its
// buffers through it, and the standard-error writer writes through it.
//
// The table in use is the system's own (kSystemCalls) unless a test installs
// another: tests/support/fs_faults.h installs one that counts the calls and
// fails the ones a test arms. Every entry of the system's table is the system
// call itself and the table is never written, so any thread may use it. A
// table is installed only while no other thread makes file calls (before the
// threads start, or in a test between runs); the pointer is read with
// acquire, so a thread started after the install sees the whole table.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace facetor {

// Each entry behaves like the call it names: -1 (nullptr for the folder and
// allocation calls) with errno set on failure.
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* bytes, size_t count);
  ssize_t (*pwrite)(int fd, const void* bytes, size_t count, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*access)(const char* path, int mode);
  // Never retried by the layer: the descriptor is gone whatever it reports.
  int (*close)(int fd);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* dir);
  // Releases the folder whatever it reports.
  int (*closedir)(DIR* dir);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  int (*chdir)(const char* path);
  ssize_t (*readlink)(const char* path, char* into, size_t size);
  // fcntl with one int argument (F_GETFL, F_SETFL, F_DUPFD_CLOEXEC, ...).
  int (*fcntl)(int fd, int command, int argument);
  int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);
  // 1 when the descriptor is a terminal, else 0 (errno set).
  int (*isatty)(int fd);
  // The allocation of a slot buffer (malloc; freed with free).
  void* (*alloc)(size_t size);
};

// The system's own calls.
extern const SystemCalls kSystemCalls;

namespace detail {
extern std::atomic<const SystemCalls*> system_calls_in_use;
}

// The table in use.
inline const SystemCalls& system_calls() {
  return *detail::system_calls_in_use.load(std::memory_order_acquire);
}

// Installs a table (nullptr: the system's own). See above for when.
void system_calls_install(const SystemCalls* table);

inline int sys_open(const char* path, int flags, mode_t mode) { return system_calls().open(path, flags, mode); }
inline ssize_t sys_read(int fd, void* buffer, size_t count) { return system_calls().read(fd, buffer, count); }
inline ssize_t sys_pread(int fd, void* buffer, size_t count, off_t offset) {
  return system_calls().pread(fd, buffer, count, offset);
}
inline ssize_t sys_write(int fd, const void* bytes, size_t count) { return system_calls().write(fd, bytes, count); }
inline ssize_t sys_pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  return system_calls().pwrite(fd, bytes, count, offset);
}
inline off_t sys_lseek(int fd, off_t offset, int whence) { return system_calls().lseek(fd, offset, whence); }
inline int sys_ftruncate(int fd, off_t length) { return system_calls().ftruncate(fd, length); }
inline int sys_fstat(int fd, struct stat* st) { return system_calls().fstat(fd, st); }
inline int sys_stat(const char* path, struct stat* st) { return system_calls().stat(path, st); }
inline int sys_lstat(const char* path, struct stat* st) { return system_calls().lstat(path, st); }
inline int sys_access(const char* path, int mode) { return system_calls().access(path, mode); }
inline int sys_close(int fd) { return system_calls().close(fd); }
inline DIR* sys_opendir(const char* path) { return system_calls().opendir(path); }
inline dirent* sys_readdir(DIR* dir) { return system_calls().readdir(dir); }
inline int sys_closedir(DIR* dir) { return system_calls().closedir(dir); }
inline int sys_unlink(const char* path) { return system_calls().unlink(path); }
inline int sys_rename(const char* from, const char* to) { return system_calls().rename(from, to); }
inline int sys_chdir(const char* path) { return system_calls().chdir(path); }
inline ssize_t sys_readlink(const char* path, char* into, size_t size) {
  return system_calls().readlink(path, into, size);
}
inline int sys_fcntl(int fd, int command, int argument) { return system_calls().fcntl(fd, command, argument); }
inline int sys_poll(pollfd* fds, nfds_t count, int timeout_ms) { return system_calls().poll(fds, count, timeout_ms); }
inline int sys_isatty(int fd) { return system_calls().isatty(fd); }
inline void* sys_alloc(size_t size) { return system_calls().alloc(size); }

}  // namespace facetor
