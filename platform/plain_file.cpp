/*
 * Wraps descriptor calls so that a failure comes back as an errno in *error, which stays untouched
 * on success. The caller owns the descriptor between opening and plain_close.
 */
#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs.h"

namespace facetor {

namespace {

int open_retrying(const std::string& path, int flags, mode_t mode, int* error) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0) return fd;
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}
}  // namespace

int plain_open_read(const std::string& path, int* error) {
  return open_retrying(path, O_RDONLY | O_CLOEXEC, 0, error);
}

int plain_open_write(const std::string& path, int* error) {
  return open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666, error);
}

ptrdiff_t plain_read(int fd, void* into, size_t n, int* error) {
  for (;;) {
    // The cap can make a result shorter than n, so callers go on reading until they get 0.
    const ssize_t got = ::read(fd, into, std::min(n, kFsMaxTransfer));
    if (got >= 0) return got;
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

bool plain_write_all(int fd, const void* bytes, size_t n, int* error) {
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t put = ::write(fd, p, std::min(n, kFsMaxTransfer));
    if (put < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    // A write that moves nothing sets no errno and could repeat forever, so it is reported as a
    // full disk.
    if (put == 0) {
      *error = ENOSPC;
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool plain_close(int fd, int* error) {
  // Linux releases the descriptor even when interrupted; a retry could close one another thread
  // has just opened.
  if (::close(fd) == 0 || errno == EINTR) return true;
  *error = errno;
  return false;
}

bool plain_same_file(int fd, const std::string& path) {
  struct stat open_file, named;
  if (::fstat(fd, &open_file) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  // Inode numbers are unique only within a device, so both must match.
  return S_ISREG(open_file.st_mode) && open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace facetor
