// The thin layer over the system's file calls: open a path, read, write,
// ask the size, seek, truncate and close a descriptor, with EINTR retried
// (until the process is stopping) and partial transfers looped, every
// failure mapped by meaning onto the small status codes of the file layer,
// the case-insensitive name lookup, and the questions about names that the
// programs ask (the same file, the folder of a path). Every system call goes
// through the table of platform/system_calls.h. The file table and its
// buffers live above, in files/file_table.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace facetor {

// The most one read or write call is asked to move (the kernel's own limit).
constexpr size_t kFsMaxTransfer = 0x7ffff000;

// Status codes (0: success).
constexpr int32_t kFsShortWrite = -1;
constexpr int32_t kFsBadHandle = -2;
constexpr int32_t kFsWrongDirection = -3;  // also: a seek or length query failed
constexpr int32_t kFsNegative = -4;
constexpr int32_t kFsFileNotFound = -5;
constexpr int32_t kFsPathNotFound = -6;
constexpr int32_t kFsPermission = -7;
constexpr int32_t kFsDeviceUnavailable = -8;
constexpr int32_t kFsDeviceError = -9;
constexpr int32_t kFsShortRead = -10;
constexpr int32_t kFsBadName = -11;

// How a path is opened.
struct FsOpenRequest {
  bool read = false;
  bool write = false;
  bool create = false;    // a missing file is created
  bool empty_it = false;  // a file that holds bytes is emptied (an empty one is left as it is)
  bool exclusive = false; // with create: fails (EEXIST) when anything exists at the path
};

// An open descriptor and what the system says of its file.
struct FsOpenFile {
  int fd = -1;
  bool regular = false;  // an ordinary file: it can seek and has a length
  bool pipe = false;     // a pipe or FIFO: a write of at most PIPE_BUF bytes is taken whole or not at all
  uint64_t device = 0;   // the file's identity, to find other openings of it
  uint64_t inode = 0;
};

// Opens path as asked. A directory is refused as a permission failure. A
// FIFO opened only for reading waits for its writer, as any reader of one
// does (opened without waiting, its first read would find no writer and
// report the end before a byte was written); every other file opens without
// waiting for the other end of a FIFO or a device, and then blocks as usual.
// Returns 0 and fills *file, or the status of the failure with its errno in
// *err (ENOENT is "path not found" when the folder on the way is missing).
[[nodiscard]] int32_t fs_open_path(const std::string& path, const FsOpenRequest& request, FsOpenFile* file,
                                   int* err);

// Reads up to count bytes at offset (at the descriptor's pointer when offset
// < 0), looping until count or the end of the file. False on a failed call
// (errno kept); *moved says how far it got either way. Once the process is
// stopping (blocking_calls_give_up) it reads no more and fails with EINTR,
// so that no read, however long, keeps the program thread from its next
// checkpoint.
[[nodiscard]] bool fs_read_fully(int fd, uint8_t* buffer, size_t count, int64_t offset, size_t* moved);
// One read at the descriptor's pointer: what a file that cannot seek has
// ready, 0 only at its end. Fails with EINTR once the process is stopping.
[[nodiscard]] bool fs_read_once(int fd, uint8_t* buffer, size_t count, size_t* moved);
// Reads up to count bytes of a file that cannot seek (a pipe), for a thread
// that no signal reaches: it waits a few milliseconds at most for the first
// bytes (a silent writer never holds it up: *moved is then 0, and *at_end
// false), then takes what comes until count, the end of the file (*at_end),
// or a pause of the writer, so that bytes delivered before a silence are not
// held back. False on a failed call or a stop (errno EINTR); *moved says how
// far it got.
[[nodiscard]] bool fs_read_stream(int fd, uint8_t* buffer, size_t count, size_t* moved, bool* at_end);
// Whether bytes can be read from the descriptor within ms milliseconds (an
// ordinary file: always); false too when the wait fails.
bool fs_wait_readable(int fd, int ms);
// Whether the descriptor is a terminal (where a progress line is shown).
bool fs_is_terminal(int fd);
// Asks for a larger pipe buffer (at most what the system allows), so that a
// reader of a pipe is woken less often; nothing for another file.
void fs_widen_pipe(int fd);
// Writes count bytes at offset (at the pointer when offset < 0). A call
// that moves nothing ends the loop with *moved < count.
[[nodiscard]] bool fs_write_fully(int fd, const uint8_t* bytes, size_t count, int64_t offset, size_t* moved);
// Writes count bytes at the descriptor's pointer without blocking for more
// than idle_ms at a time: while the file takes no byte it is waited for, and
// after idle_ms without one the write gives up with EAGAIN. For writing out
// what is left for a pipe, FIFO or device when the process is stopping and
// its reader may never read again. False on a failure (errno kept).
[[nodiscard]] bool fs_write_while_taken(int fd, const uint8_t* bytes, size_t count, int idle_ms, size_t* moved);
// The status of a failed read or write call's errno.
int32_t fs_status_of_transfer_errno(int err);

// The size of the descriptor's file; false on failure (errno kept).
[[nodiscard]] bool fs_descriptor_size(int fd, int64_t* size);
// Moves the descriptor's pointer; false on failure (errno kept).
[[nodiscard]] bool fs_descriptor_seek(int fd, int64_t position);
// Cuts the descriptor's file to length bytes; false on failure (errno kept).
[[nodiscard]] bool fs_descriptor_truncate(int fd, int64_t length);
// Closes the descriptor. Never retried: the descriptor is gone whatever the
// system reports, and false only says that it reported a failure.
bool fs_descriptor_close(int fd);

// The platform path of a typed name: it ends at its first zero byte, "\" is
// a separator like "/", and a name that does not exist as typed takes, for
// each missing component, the entry of its folder that matches it ignoring
// ASCII case (of several, the first in byte order).
std::string fs_resolve_path(const uint8_t* name, size_t length);
// The same, zero-terminated.
std::vector<char> fs_resolve_name(const uint8_t* name, size_t length);
// The identity of a file: two names or descriptors reach the same file when
// their identities are equal.
struct FsFileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FsFileId&) const = default;
};
// The identity of the file a path names (links followed), or of an open
// descriptor's file; false when it cannot be asked (errno kept).
bool fs_file_id_of_path(const std::string& path, FsFileId* id);
bool fs_file_id_of_descriptor(int fd, FsFileId* id);
// True when path names the file of that identity.
bool fs_path_is_file(const std::string& path, const FsFileId& id);
// True when both typed names resolve to the same existing file.
bool fs_same_file(const uint8_t* a, size_t a_length, const uint8_t* b, size_t b_length);

// The folder part of a path: the text before its last "/", "/" for a name
// in the root, "." for a name without a folder.
std::string fs_folder_of(const std::string& path);
// The path of the running program, "" when it cannot be asked.
std::string fs_executable_path();

// Whether anything exists at path; removes the file at path; makes path the
// working directory. False on failure (errno kept).
bool fs_path_exists(const char* path);
bool fs_remove_file(const char* path);
bool fs_change_directory(const char* path);

// Names handed over whole, as the batch program hands the routine the
// names of its command line instead of typing them. A name handed as it is
// is its own path: it skips the separator and letter-case lookup of typed
// names (so a backslash or another case in it keeps its meaning). A
// descriptor's path (see fs_descriptor_path) handed with its descriptor is
// opened as a duplicate of that descriptor instead of being opened again: a
// pipe or FIFO is not reopened (its writer may have gone), the file is the
// one already checked, and a request to empty it is not carried out.
// Written before the threads start; read by the program thread.
void fs_hand_name(const std::string& name);
void fs_hand_descriptor(int fd);
// The path that names an open descriptor ("/proc/self/fd/N").
std::string fs_descriptor_path(int fd);
// Forgets every handed name (tests; the window program hands none).
void fs_handed_names_reset();

// What the system says of an open descriptor (fstat, its offset and flags)
// or of the file a path names (stat, links followed): enough to tell
// whether an output would write over an input.
struct FsFileFacts {
  bool regular = false;
  bool directory = false;
  bool pipe = false;       // a FIFO or a socket
  int64_t size = 0;
  int64_t position = -1;   // a descriptor's offset; -1 when it has none (or for a path)
  bool appends = false;    // a descriptor opened to append
  uint64_t device = 0;
  uint64_t inode = 0;
};
// False on failure (errno kept).
[[nodiscard]] bool fs_descriptor_facts(int fd, FsFileFacts* facts);
[[nodiscard]] bool fs_path_facts(const std::string& path, FsFileFacts* facts);
// Cuts the descriptor's file to length bytes and moves its offset there
// (for a file written at its offset); false on failure (errno kept).
[[nodiscard]] bool fs_descriptor_cut(int fd, int64_t length);
// Gives the file at from the name to, replacing what had it, in one step;
// false on failure (errno kept).
[[nodiscard]] bool fs_rename_path(const char* from, const char* to);

}  // namespace facetor
