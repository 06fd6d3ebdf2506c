// Whole files read and written front to back through a descriptor, for the
// conversions that need no channel: EINTR retried, partial transfers looped,
// the errno of a failure kept for the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace facetor {

// The descriptor, or -1 with *error set to the errno.
int plain_open_read(const std::string& path, int* error);
// Created or emptied (mode 0666 before the umask); -1 with *error set.
int plain_open_write(const std::string& path, int* error);
// Bytes read (0 at the end), or -1 with *error set.
ptrdiff_t plain_read(int fd, void* into, size_t n, int* error);
// False with *error set when not all bytes could be written.
bool plain_write_all(int fd, const void* bytes, size_t n, int* error);
// False with *error set when the close reported a failure (never retried).
bool plain_close(int fd, int* error);
// True when the open descriptor and the existing file at path are one
// regular file (writing the one would destroy the other).
bool plain_same_file(int fd, const std::string& path);

}  // namespace facetor
