/*
 * Moves a conversion's bytes in from a descriptor and out to a file or pipe, and turns a stop
 * request into an early end of reading. A sink opens its target at the first write or at finish,
 * then sends bytes straight through put, or for a pipe through a buffer of one piece. put records
 * what really reached the file, and fail uses that record to cut off a torn line. A failed sink
 * refuses further writes. A temporary file needs finish and then commit to get its final name, or
 * discard to be removed.
 */
#include "app/drawing_files.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/call_interrupts.h"
#include "platform/fs.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

// The most a pipe takes in one write without mixing it with other writes or
// cutting it.
constexpr size_t kPiece = PIPE_BUF;

bool stop_asked() { return process_flags().stop_request.load(std::memory_order_relaxed) != 0; }

// Temporary names of one process are told apart by a count.
std::atomic<uint64_t> temporary_count{0};

}  // namespace

ptrdiff_t DrawingSource::read(uint8_t* into, size_t n) {
  if (stop_asked()) return kStopped;
  size_t moved = 0;
  bool ok;
  {
    CallInterruptScope scope;
    ok = fs_read_once(fd_, into, n, &moved);
  }
  if (!ok) {
    // A stop's wake also makes the call fail, so the request is looked at again to report a stop
    // and not a read error.
    if (stop_asked()) return kStopped;
    error_ = errno;
    return kFailed;
  }
  if (bytes_read_ != nullptr) bytes_read_->fetch_add(static_cast<int64_t>(moved), std::memory_order_relaxed);
  return static_cast<ptrdiff_t>(moved);
}

bool DrawingSource::stop_requested() { return stop_asked(); }

bool DrawingSource::more_ready() {
  // A writer's pause of a few milliseconds ends what a reader ahead waits for.
  constexpr int kPauseMs = 2;
  return fs_wait_readable(fd_, kPauseMs);
}

std::string DrawingSource::problem() const { return std::strerror(error_ != 0 ? error_ : EIO); }

DrawingSink::DrawingSink(SinkTarget target, std::string path, int fd)
    : target_(target), piece_(new uint8_t[kPiece]) {
  // For a temporary file the argument is only the folder; open makes up path_ itself.
  if (target == SinkTarget::kTemporary) folder_ = std::move(path);
  else path_ = std::move(path);
  if (target == SinkTarget::kDescriptor) given_fd_ = fd;
}

DrawingSink::~DrawingSink() { close_file(); }

void DrawingSink::close_file() {
  // A given descriptor belongs to the caller and stays open.
  if (fd_ >= 0 && target_ != SinkTarget::kDescriptor) (void)fs_descriptor_close(fd_);
  fd_ = -1;
}

bool DrawingSink::open() {
  if (failed_) return false;
  int err = 0;
  if (target_ == SinkTarget::kDescriptor) {
    fd_ = given_fd_;
  } else {
    FsOpenRequest request;
    request.write = true;
    request.create = true;
    FsOpenFile file;
    CallInterruptScope scope;
    if (target_ == SinkTarget::kPath) {
      request.empty_it = true;
      if (fs_open_path(path_, request, &file, &err) != 0) return fail(err);
    } else {
      // A name of our own in the folder; one that exists is never opened.
      request.exclusive = true;
      for (int tries = 0;; ++tries) {
        // The count is shared by the sinks of the process. A name already taken moves on to the
        // next number, for at most 101 attempts.
        const uint64_t n = temporary_count.fetch_add(1, std::memory_order_relaxed);
        path_ = folder_ + (folder_.empty() || folder_.back() == '/' ? "" : "/") + ".facetor-batch." +
                std::to_string(::getpid()) + "." + std::to_string(n) + ".part";
        if (fs_open_path(path_, request, &file, &err) == 0) break;
        if (err != EEXIST || tries == 100) {
          // Emptied so that file_path does not name a file this sink did not make.
          path_.clear();
          return fail(err);
        }
      }
      made_ = true;
    }
    fd_ = file.fd;
  }
  FsFileFacts facts;
  if (!fs_descriptor_facts(fd_, &facts)) return fail(errno);
  regular_ = facts.regular;
  pipe_ = facts.pipe;
  // Cuts are measured from here: output appended to a 100-byte file has start_ 100, so with
  // line_end_ 40 a cut leaves 140 bytes.
  start_ = regular_ ? (facts.appends || facts.position < 0 ? facts.size : facts.position) : 0;
  return true;
}

bool DrawingSink::fail(int err) {
  failed_ = true;
  error_ = err != 0 ? err : EIO;
  cut_to_whole_lines();
  return false;
}

void DrawingSink::note_lines(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  const void* last = ::memrchr(bytes, '\n', n);
  // With written_ at 10, the five bytes "ab", LF, "cd" have their line end at index 2, so
  // line_end_ becomes 13 and written_ 15.
  if (last != nullptr) line_end_ = written_ + (static_cast<const uint8_t*>(last) - bytes) + 1;
  written_ += static_cast<int64_t>(n);
}

void DrawingSink::cut_to_whole_lines() {
  // With no line end written yet line_end_ is 0, and the cut takes away everything this sink
  // wrote.
  if (fd_ < 0 || !regular_ || line_end_ == written_) return;
  if (fs_descriptor_cut(fd_, start_ + line_end_)) written_ = line_end_;
}

bool DrawingSink::put(const uint8_t* bytes, size_t n) {
  size_t moved = 0;
  bool ok;
  {
    CallInterruptScope scope;
    ok = fs_write_fully(fd_, bytes, n, -1, &moved);
  }
  // errno is saved before later calls can change it; a short write reported as success becomes
  // EIO.
  const int err = ok ? EIO : errno;
  note_lines(bytes, moved);
  if (!ok || moved < n) return fail(err);
  return true;
}

// Gathers bytes into pieces of kPiece and writes each up to its last line
// end, keeping the rest for the next piece.
bool DrawingSink::put_in_pieces(const uint8_t* bytes, size_t n) {
  while (n > 0) {
    const size_t take = std::min(n, kPiece - piece_used_);
    std::memcpy(piece_.get() + piece_used_, bytes, take);
    piece_used_ += take;
    bytes += take;
    n -= take;
    // A piece that is not full has taken the rest of the input. Sending a full one frees at least
    // one byte, so the loop moves on.
    if (piece_used_ < kPiece) break;
    if (!send_piece(false)) return false;
  }
  return true;
}

bool DrawingSink::send_piece(bool all) {
  size_t length = piece_used_;
  if (!all) {
    // A line longer than a piece goes as it is.
    if (const void* last = ::memrchr(piece_.get(), '\n', piece_used_))
      length = static_cast<size_t>(static_cast<const uint8_t*>(last) - piece_.get()) + 1;
  }
  if (!put(piece_.get(), length)) return false;
  // In a 4096-byte piece whose last LF is at index 4000, 4001 bytes are sent and the other 95 move
  // to the front.
  std::memmove(piece_.get(), piece_.get() + length, piece_used_ - length);
  piece_used_ -= length;
  return true;
}

// Counts the lines that start with "f ", across the cuts between writes.
void DrawingSink::count_face_lines(const uint8_t* p, size_t n) {
  if (n == 0) return;
  int64_t found = 0;
  const uint8_t* end = p + n;
  const uint8_t* q = p;
  // The previous write ended in an "f" at a line start, so this byte decides. "v 1", LF, "f" and
  // then " 1 2 3" count one face, in the second call.
  if (after_f_) {
    if (*q == ' ') ++found;
    after_f_ = false;
  } else if (line_start_ && *q == 'f') {
    if (n == 1) after_f_ = true;
    else if (q[1] == ' ') ++found;
  }
  line_start_ = false;
  while (!after_f_ && (q = static_cast<const uint8_t*>(std::memchr(q, '\n', static_cast<size_t>(end - q)))) != nullptr) {
    ++q;
    if (q == end) {
      line_start_ = true;
      break;
    }
    if (*q != 'f') continue;
    if (q + 1 == end) after_f_ = true;
    else if (q[1] == ' ') ++found;
  }
  if (found != 0) faces_->fetch_add(found, std::memory_order_relaxed);
}

bool DrawingSink::write(const uint8_t* bytes, size_t n) {
  if (failed_) return false;
  if (fd_ < 0 && !open()) return false;
  if (faces_ != nullptr) count_face_lines(bytes, n);
  return pipe_ ? put_in_pieces(bytes, n) : put(bytes, n);
}

bool DrawingSink::finish() {
  if (failed_) return false;
  // Opening here too means that a conversion without output still creates or empties its file.
  if (fd_ < 0 && !open()) return false;
  // The last piece goes out even when it does not end in a line end.
  if (pipe_ && piece_used_ > 0 && !send_piece(true)) return false;
  finished_ = true;
  if (target_ == SinkTarget::kDescriptor) return true;
  const int fd = fd_;
  // Forgotten before the close, so that the destructor does not close the same number again when
  // the close fails.
  fd_ = -1;
  if (!fs_descriptor_close(fd)) {
    failed_ = true;
    error_ = errno != 0 ? errno : EIO;
    finished_ = false;
    return false;
  }
  return true;
}

std::string DrawingSink::problem() const { return std::strerror(error_ != 0 ? error_ : EIO); }

bool DrawingSink::commit(const std::string& path) {
  if (!fs_rename_path(path_.c_str(), path.c_str())) {
    error_ = errno;
    return false;
  }
  // From now on discard leaves the file alone. After a failed rename made_ stays true, so discard
  // can still remove the temporary file.
  made_ = false;
  path_ = path;
  return true;
}

void DrawingSink::discard() {
  close_file();
  if (made_) (void)fs_remove_file(path_.c_str());
  made_ = false;
}

}  // namespace facetor
