// The file table: the open files (slots) with their buffers, the channel
// table that maps channel numbers to slots, and the calls on slots (slot_*)
// over the thin system layer of platform/fs.h (fs_*). The calls return its
// small status codes and never raise runtime errors; the channel operations
// translate them.
//
// Every slot is read and written through a buffer of its own. The tracked
// position, the end-passed flag and every result stay as if each request
// were one system call: reads are served from bytes read ahead at the same
// offsets, and buffered output reaches the file before any later read of
// the same file, length query or close, and from slot_flush_all (installed as
// an exit handler by files_init). Bytes whose write-out failed stay in the
// buffer and are written again by the slot's next write, so nothing that a
// write reported as done is dropped while the slot is open.
//
// A write-out that makes room for more writes ends at the buffer's last line
// end (LF) and keeps the line begun after it for the next one, so what a
// reader of the file sees between write-outs ends with a whole line. One
// that stops part way on an ordinary file (the disk is full, the file-size
// limit is reached) is cut back to its last line end: the file is truncated
// there when it ends where the write stopped, and the bytes after the cut
// stay buffered, to be written again.
//
// Files that cannot seek (pipes, FIFOs, terminals and other devices) are read
// in order through the same read-ahead, one system call per refill; their
// end is where no byte is left, whatever their length says. Their writes
// are buffered as an ordinary file's are and written at the descriptor's
// pointer; a pipe or FIFO is written in pieces of at most PIPE_BUF bytes,
// each ending at a line end, which the pipe takes whole or not at all, so
// its reader never sees part of a line even when a write is cut short. Once
// the process is stopping (blocking_calls_give_up), what is left for such a
// file is written only while its reader takes it: one that takes nothing
// for kSlotStopWriteIdleMs is given up.
//
// A buffer that cannot be allocated is replaced by a smaller one, and at
// last by the few bytes every slot has of its own: the results stay the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fs.h"
#include "runtime/byte_copy.h"
#include "runtime/never_destroyed.h"

namespace facetor {

// Access bits and lock bits of slot_open.
constexpr int32_t kSlotAccessRead = 1;
constexpr int32_t kSlotAccessWrite = 2;
constexpr int32_t kSlotLockRead = 1;
constexpr int32_t kSlotLockWrite = 2;

// Creation of slot_open. kSlotTryBoth opens for reading and writing and
// falls back to read-only (kSlotTryReadOnly) and then to write-only
// (kSlotTryWriteOnly), each opening an existing file or creating a missing
// one.
enum SlotCreation : int32_t {
  kSlotMustExist = 0,    // the file must exist
  kSlotOpenAlways = 1,   // open, or create when missing
  kSlotCreateEmpty = 2,  // open or create, then empty it
  kSlotTryBoth = 3,
  kSlotTryReadOnly = 4,
  kSlotTryWriteOnly = 5,
};

// Size of each slot's read-ahead and write-behind buffer, the smaller size
// tried when that cannot be allocated, and the size of the buffers every
// slot holds of its own, used when neither can be.
constexpr size_t kSlotBufferSize = 64 * 1024;
constexpr size_t kSlotSmallBufferSize = 4 * 1024;
constexpr size_t kSlotOwnBufferSize = 64;
// The most one write call puts into a pipe or FIFO: a write of at most
// PIPE_BUF bytes is taken whole or not at all.
constexpr size_t kSlotPipeWriteSize = 4096;
// How long a stopping process waits for a pipe, FIFO or device that takes
// none of the bytes left for it: short enough that a stop ends the run
// within 100 ms, long enough for a reader that is only slow.
constexpr int kSlotStopWriteIdleMs = 50;

// The largest channel number the channel table grows to (64 MiB of entries).
// Asking about a higher number gets kChannelTooLarge: the table is never
// grown past what the process can afford, and nothing is written outside it.
constexpr int32_t kChannelTableMax = 1 << 24;

// One file-table slot.
struct FileChannel {
  uint64_t id;
  uint8_t is_open;
  uint8_t can_read;
  uint8_t can_write;
  uint8_t lock_read;
  uint8_t lock_write;
  int64_t position;
  uint8_t end_passed;
  int32_t channel;
  uint8_t mode;
  int64_t record_length;
  int64_t column;
};

// A buffer of a slot: heap bytes when they could be had (allocated of them),
// else the slot's own few bytes. capacity is 0 until the buffer is first
// needed by the file the slot holds.
struct SlotBuffer {
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Free> heap;
  size_t allocated = 0;
  size_t capacity = 0;
  uint8_t own[kSlotOwnBufferSize];
  uint8_t* data() { return heap ? heap.get() : own; }
  const uint8_t* data() const { return heap ? heap.get() : own; }
};

// What reads a file that cannot seek ahead of the slot that holds it (the
// bulk path's windows on a pipe): while one is set, the slot's reads on take
// their bytes from it instead of the descriptor, so that the bytes it has
// taken from the descriptor are not lost to the slot.
class StreamSupplier {
 public:
  virtual ~StreamSupplier() = default;
  // Up to `capacity` bytes of the file from `position` on (the slot's
  // position: where its reads stand) into `into`: true with *got (0 at the
  // end of the file), false on a failed read (errno set).
  virtual bool supply(int64_t position, uint8_t* into, size_t capacity, size_t* got) = 0;
};

// What the layer keeps beside each slot: the descriptor and the buffers.
struct SlotIo {
  int fd = -1;
  bool buffered = false;  // a regular file: positional I/O through the buffers
  bool stream = false;    // cannot seek: read and written in order at the descriptor's pointer
  bool pipe = false;      // a pipe or FIFO: written kSlotPipeWriteSize bytes at most at a time
  uint64_t device = 0;    // the file's identity, to find other slots on it
  uint64_t inode = 0;
  int last_errno = 0;     // errno of the last failed system call on this slot
  // A failed write-out of buffered bytes that no caller has seen yet; the
  // slot's next write or its close returns it.
  int32_t deferred_status = 0;
  // The last write-out failed: the bytes it left are written out again
  // before the next write is taken.
  bool write_retry = false;
  // The reader ahead of a file that cannot seek, when one is set.
  StreamSupplier* supplier = nullptr;
  // Read-ahead: bytes [read_start, read_start + read_length) of the file.
  SlotBuffer read_buffer;
  int64_t read_start = 0;
  size_t read_length = 0;
  // Write-behind: bytes meant for [write_start, write_start + write_length).
  SlotBuffer write_buffer;
  int64_t write_start = 0;
  size_t write_length = 0;
};

struct FileTable {
  std::vector<FileChannel> table;
  std::vector<SlotIo> io;  // indexed by slot, beside the table
  std::vector<int32_t> free_list;  // released slots; the last released is on top
  uint64_t next_id = 1;
  // Channel table: entry n - 1 holds the slot of channel n, -1 when free.
  std::vector<int32_t> channels;
  // Slots whose write buffer holds bytes.
  int32_t dirty_slots = 0;
  // errno of the last failed slot_open.
  int open_errno = 0;
};

// The one file-layer record: program thread only (the shutdown's close-all
// runs after the program thread has parked). Constant-initialised, so it is
// usable from any static initialiser, and never destroyed: exit handlers
// flush through it while other threads may still hold slots.
extern NeverDestroyed<FileTable> file_table_record;
inline FileTable& file_table() { return *file_table_record; }
// Flushes and closes every open slot, then empties both tables and restarts
// the id counter.
void file_table_reset();

// Channel table.
constexpr int32_t kChannelBelowOne = -2;
constexpr int32_t kChannelTooLarge = -3;
// -2 below 1, 1 linked, 0 free (growing the table to exactly n), -3 above
// kChannelTableMax or when the table cannot grow.
int32_t channel_state(int32_t n);
// The slot linked to channel n; -1 when none (no growth).
int32_t channel_slot(int32_t n);
void channel_link(int32_t n, int32_t slot);
void channel_unlink(int32_t n);
int32_t channel_table_size();

// Slot calls. name/length: the typed name; it ends at its first zero byte.
[[nodiscard]] int32_t slot_open(const uint8_t* name, size_t length, int32_t access_bits, int32_t lock_bits,
                                SlotCreation creation);
int32_t slot_close(int32_t slot);
[[nodiscard]] int32_t slot_read(int32_t slot, int64_t position, void* buffer, int64_t count);
[[nodiscard]] int32_t slot_write(int32_t slot, int64_t position, const void* bytes, int64_t count);
[[nodiscard]] int32_t slot_seek(int32_t slot, int64_t position);
int64_t slot_position(int32_t slot);
int64_t slot_length(int32_t slot);
int32_t slot_at_length(int32_t slot);
int32_t slot_end_passed(int32_t slot);
// Writes the slot's buffered bytes; 0 or the status of the failed write.
// Bytes that did not reach the file stay buffered for the next write-out.
[[nodiscard]] int32_t slot_flush(int32_t slot);
// Makes the next writes of count bytes in all at the position go into the
// write buffer without a write-out, so that a print is taken whole or not at
// all: returns a failure no write has reported yet, or the status of the
// write-out that makes room. 0 when nothing is in the way (and always for a
// count above the buffer's size).
[[nodiscard]] int32_t slot_write_room(int32_t slot, size_t count);
// The read-ahead bytes from the position on, reading on when none are left:
// 0 with *at and *count (at least 1) set, kFsShortRead when no byte is left,
// or the status of the failed read. Neither the position nor the end-passed
// flag changes.
[[nodiscard]] int32_t slot_peek(int32_t slot, const uint8_t** at, size_t* count);
void slot_flush_all();

// Sets (nullptr: removes) the reader ahead of a slot on a file that cannot
// seek; nothing for another slot.
void slot_set_stream_supplier(int32_t slot, StreamSupplier* supplier);

// The slot's descriptor for positional reads that change neither its
// position nor its buffers (fs_read_fully at an offset, on any thread);
// -1 when the slot is not a buffered file that can seek, or output to the
// same file still waits in a buffer.
int slot_read_descriptor(int32_t slot);

// Reads up to n bytes of an ordinary file from offset on into `into`,
// beside the position and the buffers (neither changes). Refused
// (kFsWrongDirection) for a file that cannot seek, and for one whose
// unwritten output another slot holds. 0 with *got bytes (fewer at the end
// of the file), or the status of a failed read.
[[nodiscard]] int32_t slot_read_at(int32_t slot, int64_t offset, uint8_t* into, size_t n, size_t* got);

// The open slot's record, or nullptr when slot is not an open slot.
FileChannel* slot_record(int32_t slot);

// The serial-port name check: 0 not a serial name, 1 a well-formed one,
// -1 malformed.
int32_t serial_port_name(const uint8_t* name, size_t length);

// The calls on the per-line paths, inline: they only look at the buffers.

// True for a slot on a file that cannot seek (a pipe, a FIFO, a device).
inline bool slot_is_stream(int32_t slot) { return file_table().io[slot].stream; }

// The read-ahead bytes from the position on, without reading: false when
// none are there.
inline bool slot_read_ahead(int32_t slot, const uint8_t** at, size_t* count) {
  FileTable& s = file_table();
  SlotIo& io = s.io[slot];
  const int64_t p = s.table[slot].position;
  const int64_t end = io.read_start + static_cast<int64_t>(io.read_length);
  if (p < io.read_start || p >= end) return false;
  *at = io.read_buffer.data() + (p - io.read_start);
  *count = static_cast<size_t>(end - p);
  return true;
}

// Takes n of the bytes slot_peek or slot_read_ahead gave and sets the
// end-passed flag as the reads that took them would have (a full read
// clears it).
inline void slot_consume(int32_t slot, size_t n, bool end_passed = false) {
  FileChannel& f = file_table().table[slot];
  f.position += static_cast<int64_t>(n);
  f.end_passed = end_passed ? 1 : 0;
}

// Moves the position to a byte that reads from it would have reached
// without meeting the end, and clears the end-passed flag as they did.
inline void slot_read_move(int32_t slot, int64_t position) {
  FileChannel& f = file_table().table[slot];
  f.position = position;
  f.end_passed = 0;
}

// slot_read_move, and the n bytes at `bytes` taken as the file's bytes from
// there on (read ahead by positional reads of the same file), so that the
// reads that follow find them in memory instead of reading the buffer
// anew. At most the read buffer's capacity is kept; nothing when the slot
// is not a buffered file.
void slot_read_seed(int32_t slot, int64_t position, const uint8_t* bytes, size_t n);

// Whether writes of count bytes in all at the position go straight into the
// write buffer: it holds bytes that end at the position, no failure waits,
// and they fit. Otherwise slot_write_room makes the room, or says why not.
inline bool slot_write_fits(int32_t slot, size_t count) {
  const FileTable& s = file_table();
  const SlotIo& io = s.io[slot];
  return io.write_length != 0 && io.read_length == 0 && io.deferred_status == 0 && !io.write_retry &&
         s.table[slot].position == io.write_start + static_cast<int64_t>(io.write_length) &&
         io.write_length + count < io.write_buffer.capacity;
}

// slot_write at the position, appending straight to the write buffer when the
// bytes fit there (the outcome slot_write would give).
[[gnu::always_inline]] inline int32_t slot_write_append(int32_t slot, const uint8_t* bytes, size_t n) {
  if (slot_write_fits(slot, n)) {
    FileTable& s = file_table();
    SlotIo& io = s.io[slot];
    copy_bytes_apart(io.write_buffer.data() + io.write_length, bytes, n);
    io.write_length += n;
    s.table[slot].position += static_cast<int64_t>(n);
    return 0;
  }
  return slot_write(slot, -1, bytes, static_cast<int64_t>(n));
}

// The free room at the end of the write buffer, where slot_write_fits would
// take bytes: false when there is none to offer. One byte always stays
// free, as it does for prints.
inline bool slot_write_span(int32_t slot, uint8_t** at, size_t* room) {
  if (!slot_write_fits(slot, 1)) return false;
  SlotIo& io = file_table().io[slot];
  *at = io.write_buffer.data() + io.write_length;
  *room = io.write_buffer.capacity - 1 - io.write_length;
  return true;
}

// Makes the first n bytes of the room given by slot_write_span part of the
// file, as writes of them would.
inline void slot_write_commit(int32_t slot, size_t n) {
  FileTable& s = file_table();
  s.io[slot].write_length += n;
  s.table[slot].position += static_cast<int64_t>(n);
}

}  // namespace facetor
