#include "platform/system_calls.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace facetor {

namespace {

// The calls whose declarations do not fit the table as they are: open and
// fcntl take their last argument through "...", and stat, lstat and fstat
// may be macros or inline functions of the C library.
int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int system_fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int system_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int system_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int system_lstat(const char* path, struct stat* st) { return ::lstat(path, st); }

}  // namespace

constinit const SystemCalls kSystemCalls = {
    .open = system_open,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .pwrite = ::pwrite,
    .lseek = ::lseek,
    .ftruncate = ::ftruncate,
    .fstat = system_fstat,
    .stat = system_stat,
    .lstat = system_lstat,
    .access = ::access,
    .close = ::close,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .unlink = ::unlink,
    .rename = ::rename,
    .chdir = ::chdir,
    .readlink = ::readlink,
    .fcntl = system_fcntl,
    .poll = ::poll,
    .isatty = ::isatty,
    .alloc = std::malloc,
};

namespace detail {
constinit std::atomic<const SystemCalls*> system_calls_in_use{&kSystemCalls};
}

void system_calls_install(const SystemCalls* table) {
  detail::system_calls_in_use.store(table != nullptr ? table : &kSystemCalls, std::memory_order_release);
}

}  // namespace facetor
