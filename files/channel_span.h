// Direct access to a channel's buffered bytes, for a reader that takes many
// lines in one stride and a writer that appends many lines at once. Both
// sides promise the same outcome as the line reads, end-of-file tests and
// prints that the bytes stand for, and they never make a system call: what
// they cannot serve from memory they do not offer, and the caller goes back
// to the statement-level operations.
//
// Program thread only. A span stays valid until the next operation on any
// channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/file_table.h"

namespace facetor {

struct ReadSpan {
  const uint8_t* bytes = nullptr;
  size_t count = 0;
};

// The bytes from an input channel's position on that line reads would take
// from memory. While the position stays inside them, channel_eof of the
// channel is the end-passed flag alone (the file's length is not asked), and
// a line read whose line end, partner byte and the byte after them all lie
// inside gives exactly these bytes. Empty when the channel is not open for
// input, or when nothing is read ahead at the position.
ReadSpan channel_read_span(int32_t channel);

// Moves the position of an input channel over n bytes of its read span and
// sets its end-passed flag, as the line reads that took those bytes did.
void channel_read_consume(int32_t channel, size_t n, bool end_passed);

// Moves the position of an input channel to a byte that line reads starting
// at its position would have reached without meeting the end of the text
// (the start of a line), and clears its end-passed flag, as those reads did.
// Nothing is read; the next read starts there.
void channel_read_move(int32_t channel, int64_t position);

// channel_read_move, with the n bytes at `bytes` being the file's bytes from
// `position` on (read ahead by the caller): the line reads that follow take
// them from memory.
void channel_read_move_seeded(int32_t channel, int64_t position, const uint8_t* bytes, size_t n);

// Reads up to n bytes of an input channel's file from offset on into `into`,
// for a reader that works ahead of the position: neither the position nor
// the buffers change. Only for an ordinary file (kFsWrongDirection for one
// that cannot seek). Returns 0 and the bytes read in *got (fewer at the end
// of the file), or a failure status; once the process is stopping, the read
// is not made (a failure).
int32_t channel_read_at(int32_t channel, int64_t offset, uint8_t* into, size_t n, size_t* got);

// The descriptor of an input channel's ordinary buffered file, for a reader
// that works ahead of the position on other threads with positional reads
// (fs_read_fully at an offset), which change neither the position nor the
// buffers. -1 when the channel is not such a file, or output to the same
// file still waits in a buffer. Valid while the channel stays open.
int channel_read_descriptor(int32_t channel);

// A reader of a stream input channel (a pipe, a FIFO) ahead of its
// position: the channel's descriptor, or -1 when the channel is not open for
// input on a file that cannot seek. The reader takes the bytes the channel
// has read ahead (its read span) first, then reads the descriptor itself,
// and serves the channel's reads from then on (channel_stream_supplier).
int channel_stream_descriptor(int32_t channel);
// Sets (nullptr: removes) the reader that serves a stream input channel's
// reads.
void channel_stream_supplier(int32_t channel, StreamSupplier* supplier);

// The current length of an input channel's file, or a negative status.
int64_t channel_file_length(int32_t channel);

struct WriteSpan {
  uint8_t* bytes = nullptr;
  size_t room = 0;
};

// Room at the end of an output channel's buffer: any prints whose bytes add
// up to at most `room` would all be kept in memory without a system call and
// without an error (no failed write-out is waiting to be reported). Empty when
// the channel is not open for output, or when its buffer holds nothing yet
// or does not end at the position.
WriteSpan channel_write_span(int32_t channel);

// Makes the first n bytes written into the room part of the file, as prints
// of them would: the position moves on and the column follows the bytes (CR
// goes back to 1, LF does not move it, any other byte adds 1).
void channel_write_commit(int32_t channel, size_t n);

}  // namespace facetor
