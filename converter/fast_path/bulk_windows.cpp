// The read-ahead windows of more jobs.
//
// A window is a run of the DXF file read ahead of the position by the
// workers (positional reads, a chunk each), then cut into pieces: the first
// piece of a run of windows starts at the position itself, every other piece
// at the first face start found at or after the previous start plus a piece
// size (a "3DFACE" line after a "0" line, else the first line start). A piece
// takes every pass that starts before the next piece's start; its last pass
// may run on past that. The workers convert the pieces into records of their
// faces and buffers of "v " lines, while the program thread takes the faces
// of the window before, in file order.
//
// Invariant of the taking: the position is a pass boundary, and a piece's
// records are used from there only when the position is one of the piece's
// own pass boundaries (its start, its end, or a line between its faces).
// Where it is not (the start found was a "3DFACE" inside another face's
// lines, or the piece before stopped short), the piece is converted again
// from the position, on the program thread: the passes from a boundary are
// the same whoever takes them, so the outcome is that of one job.
//
// A face only the statements can read, one whose lines do not fit the
// output room, and the event flag stop the taking before that face; the
// statements take the face, and the next call goes on after it in the same
// piece. The run of windows ends where a piece met the end of the file's
// text (its end, a byte 26), where a read failed or memory ran out; the
// statements and the program thread's own strides go on from there.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "converter/fast_path/bulk_passes.h"
#include "converter/fast_path/bulk_stride.h"
#include "converter/routine/conversion_progress.h"
#include "files/channel_span.h"
#include "files/channels.h"
#include "platform/fs.h"
#include "runtime/bulk_workers.h"
#include "runtime/errors.h"
#include "runtime/never_destroyed.h"

namespace facetor::bulk {

namespace {

constexpr size_t kPieceSize = 256 * 1024;
constexpr size_t kWindowLeast = 1024 * 1024;
// Below this many bytes left in the file the windows do not start.
constexpr int64_t kWindowFrom = 256 * 1024;
// Bytes read before a window's first piece (to see the line before a face
// start found there, and to go on from a position a little before it) and
// after its end (to find the start of the next window's first piece and to
// finish the last piece's passes).
constexpr size_t kLookBehind = 4 * 1024;
constexpr size_t kLookAhead = 64 * 1024;
// How far after an offset a face start is looked for before the first line
// start is taken instead.
constexpr size_t kFaceSearch = 32 * 1024;
// The least bytes one worker reads of a window.
constexpr size_t kChunkLeast = 64 * 1024;
constexpr uint32_t kNoLine = UINT32_MAX;
// The bytes of a window handed to the statements with a face they take: the
// face's lines and the start of what follows.
constexpr size_t kSeedBytes = 4 * 1024;

constexpr char kFaceName[] = "3DFACE";

// A face pass of a piece. Offsets are into the window's bytes and the
// piece's output.
struct FaceRecord {
  uint32_t begin;     // its "3DFACE" line
  uint32_t end;       // the line after its 20 lines
  uint32_t before;    // the last line of the pass before it; kNoLine: before the piece's first pass
  uint32_t out_from;  // its "v " lines (none when it is not whole)
  uint32_t out_to;
  bool after_face;  // the pass before it was a face pass
  bool readable;    // false: a number only the statements read
};

struct Piece {
  uint32_t start = 0;  // its first pass
  uint32_t limit = 0;  // it takes the passes that start before this
  // What the conversion did.
  uint32_t end = 0;         // after its last pass
  uint32_t tail = kNoLine;  // the last line of its last pass (kNoLine: no pass)
  bool tail_after_face = false;
  bool text_ends = false;  // it stopped at the end of the file's text, or memory ran out
  std::vector<FaceRecord> faces;
  std::vector<uint8_t> out;
  size_t used = 0;  // bytes of out written
};

struct ReadAheadWindow {
  // Read: its bytes are there. Converted: its pieces are cut and converted.
  bool read = false;
  bool converted = false;
  int64_t first = 0;     // where its first piece begins (or after which it is found)
  bool exact = false;    // `first` is a pass boundary: the start of a run of windows
  int64_t offset = 0;    // the file offset of bytes[0]
  int64_t nominal_end = 0;
  bool reaches_end = false;  // its bytes run to the end of the file
  std::vector<uint8_t> bytes;
  size_t count = 0;
  std::vector<Piece> pieces;
  size_t piece_count = 0;
  // The read, a chunk a worker (a file that can seek), or of a stream one
  // read of the bytes from `fresh_from` on, after those copied from the
  // window before.
  int descriptor = -1;
  size_t chunk = 0;
  size_t chunks = 0;
  std::vector<char> chunk_failed;
  size_t fresh_from = 0;
  size_t wanted = 0;       // the bytes a stream's window asks for
  bool stream_end = false;  // its read met the end of the stream
  // A stream's window whose bytes the channel's reads may still be served
  // from (the window read, or what a read that stopped short got).
  bool holds_bytes = false;
};

// The one batch of the workers: the pieces of one window converted and the
// bytes of the one after the next read, both at once.
struct Batch {
  ReadAheadWindow* convert = nullptr;
  ReadAheadWindow* read = nullptr;
  bool pending = false;
};

// Three windows in turn: the one the program thread takes, the one the
// workers convert meanwhile, and the one they read meanwhile.
// Of a DXF file that cannot seek (a pipe), the windows read the descriptor
// themselves, in order, and the channel's reads are served from their bytes
// (or the descriptor, after the last of them) by this supplier.
class WindowsSupplier : public StreamSupplier {
 public:
  bool supply(int64_t position, uint8_t* into, size_t capacity, size_t* got) override;
};

struct Windows {
  bool active = false;
  bool over = false;    // the run of windows ended in this conversion
  int descriptor = -1;  // the DXF file, for positional reads or, a stream, in order
  bool stream = false;  // the file cannot seek
  // The file's length when they started; of a stream, once its end was met
  // (before that, as large as can be).
  int64_t length = 0;
  // Of a stream: the file offset up to which the windows (or the supplier's
  // own reads) have taken its bytes, and the bytes a paused run of windows
  // left before a new one starts.
  int64_t stream_end = 0;
  std::vector<uint8_t> scratch;
  WindowsSupplier supplier;
  ReadAheadWindow slot[3];
  int taking = 0;
  size_t piece = 0;  // the piece of the window taken that the position is in or before
  Batch batch;
  ReadAheadWindow& now() { return slot[taking]; }
  ReadAheadWindow& converting() { return slot[(taking + 1) % 3]; }
  ReadAheadWindow& reading() { return slot[(taking + 2) % 3]; }
};
Windows& windows() {
  static NeverDestroyed<Windows> w;
  return *w;
}

size_t piece_size() { return run_options().piece_size != 0 ? run_options().piece_size : kPieceSize; }

inline bool is_line_end(uint8_t c) { return c == kCr || c == kLf; }

// Whether the line before the one starting at s (s > 0) is "0", with spaces
// around it: the group code that comes before an entity's type. A guess,
// for the choice of a piece's start only.
bool after_entity_code(const uint8_t* bytes, size_t s) {
  size_t i = s;
  int ends = 0;
  while (i > 0 && is_line_end(bytes[i - 1]) && ends < 2) {
    --i;
    ++ends;
  }
  while (i > 0 && bytes[i - 1] == ' ') --i;
  if (i == 0 || bytes[i - 1] != '0') return false;
  --i;
  while (i > 0 && bytes[i - 1] == ' ') --i;
  return i == 0 || is_line_end(bytes[i - 1]);
}

// The start found for a piece at or after s: the first "3DFACE" line that
// follows a "0" line within kFaceSearch bytes; else the first line start;
// else count.
size_t piece_start(const uint8_t* bytes, size_t count, size_t s) {
  const size_t search_end = std::min(count, s + kFaceSearch);
  size_t from = std::max<size_t>(s, 1);
  while (from + 6 < search_end) {
    const void* hit = memmem(bytes + from, search_end - from, kFaceName, 6);
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
    if (at + 6 < count && is_line_end(bytes[at - 1]) && is_line_end(bytes[at + 6]) && after_entity_code(bytes, at)) {
      return at;
    }
    from = at + 1;
  }
  for (size_t at = std::max<size_t>(s, 1); at < count; ++at) {
    if (is_line_end(bytes[at - 1]) && !is_line_end(bytes[at]) && bytes[at] != kEndOfText) return at;
  }
  return count;
}

// Makes room for one more face's "v " lines in the piece's output.
void reserve_output(Piece& piece) {
  if (piece.out.size() - piece.used >= kVertexLinesRoom) return;
  piece.out.resize(std::max<size_t>(piece.out.size() * 2, 64 * 1024));
}

// Converts the passes of a piece from `from` on, while they start before
// its limit. Only the piece's own fields are written, so pieces run on
// several threads at once.
void convert_piece(const ReadAheadWindow& w, Piece& piece, uint32_t from) {
  piece.start = from;
  piece.end = from;
  piece.tail = kNoLine;
  piece.tail_after_face = false;
  piece.text_ends = false;
  piece.faces.clear();
  piece.used = 0;
  const uint8_t* const base = w.bytes.data();
  const uint8_t* const end = base + w.count;
  const uint8_t* const limit = base + std::max(piece.limit, from);
  const uint8_t* p = base + from;
  uint32_t before = kNoLine;
  bool after_face = false;
  try {
    while (p < limit) {
      Line name;
      const uint8_t* q = take_line(p, end, &name);
      if (q == nullptr) break;
      name = trimmed(name);
      if (!is_face_name(name)) {
        before = static_cast<uint32_t>(p - base);
        after_face = false;
        p = q;
        piece.end = static_cast<uint32_t>(p - base);
        continue;
      }
      FacePass f;
      if (!read_face_pass(q, end, &f)) break;
      FaceRecord r{static_cast<uint32_t>(p - base), static_cast<uint32_t>(f.next - base), before,
                   static_cast<uint32_t>(piece.used), 0, after_face, f.readable};
      if (f.readable && f.whole) {
        reserve_output(piece);
        uint8_t* o = piece.out.data() + piece.used;
        piece.used = static_cast<size_t>(put_face_vertices(o, f.numbers) - piece.out.data());
      }
      r.out_to = static_cast<uint32_t>(piece.used);
      piece.faces.push_back(r);
      before = static_cast<uint32_t>(f.last_line - base);
      after_face = true;
      p = f.next;
      piece.end = static_cast<uint32_t>(p - base);
    }
  } catch (const std::bad_alloc&) {
    // A record is added last, after its output, and the end moves only
    // after it: what is there ends at the last pass taken. Nothing goes on
    // after it.
    piece.text_ends = true;
  }
  if (piece.end != from) {
    piece.tail = before;
    piece.tail_after_face = after_face;
  }
  // Stopped before the limit: at the end of the file's text (its last
  // bytes, or a byte 26), or at the end of the window's bytes.
  if (p < limit && (w.reaches_end || std::memchr(p, kEndOfText, static_cast<size_t>(end - p)) != nullptr)) {
    piece.text_ends = true;
  }
}

void read_chunk(ReadAheadWindow& w, size_t item) {
  const size_t from = item * w.chunk;
  const size_t n = std::min(w.chunk, w.count - from);
  size_t got = 0;
  const bool read = fs_read_fully(w.descriptor, w.bytes.data() + from, n, w.offset + static_cast<int64_t>(from), &got);
  w.chunk_failed[item] = !read || got != n;
}

// The one read of a stream's window: the bytes after those it copied.
void read_stream(ReadAheadWindow& w) {
  size_t got = 0;
  const bool read = fs_read_stream(w.descriptor, w.bytes.data() + w.fresh_from, w.wanted - w.fresh_from, &got,
                                   &w.stream_end);
  w.count = w.fresh_from + got;
  w.chunk_failed[0] = !read;
}

void run_item(void* context, size_t item) {
  Batch& b = *static_cast<Batch*>(context);
  const size_t pieces = b.convert != nullptr ? b.convert->piece_count : 0;
  if (item < pieces) {
    Piece& piece = b.convert->pieces[item];
    convert_piece(*b.convert, piece, piece.start);
  } else if (windows().stream) {
    read_stream(*b.read);
  } else {
    read_chunk(*b.read, item - pieces);
  }
}

// Hands the workers one batch: the pieces of `convert` and the chunks of
// `read` (either may be missing).
void start_batch(ReadAheadWindow* convert, ReadAheadWindow* read) {
  Batch& b = windows().batch;
  b.convert = convert;
  b.read = read;
  const size_t items = (convert != nullptr ? convert->piece_count : 0) + (read != nullptr ? read->chunks : 0);
  bulk_workers_start(run_options().jobs, items, run_item, &b);
  b.pending = true;
}

void finish_batch() {
  Batch& b = windows().batch;
  if (!b.pending) return;
  bulk_workers_wait();
  b.pending = false;
  if (b.convert != nullptr) b.convert->converted = true;
  if (b.read != nullptr) {
    ReadAheadWindow& w = *b.read;
    w.read = std::none_of(w.chunk_failed.begin(), w.chunk_failed.end(), [](char f) { return f != 0; });
    Windows& all = windows();
    if (all.stream) {
      // What the read got is the stream's, read or not; a read that got
      // fewer bytes than asked met the end.
      w.holds_bytes = true;
      all.stream_end = w.offset + static_cast<int64_t>(w.count);
      if (w.read && w.stream_end) {
        all.length = all.stream_end;
        w.reaches_end = true;
      }
      // A window the writer paused in holds what came: its pieces end
      // there, and the next window goes on from it.
      w.nominal_end = std::min(w.nominal_end, all.stream_end);
    }
  }
  b.convert = b.read = nullptr;
}

// Sets a window to be read from `first` on (a pass boundary itself when
// `exact`: the start of a run of windows). Of a stream, the bytes it needs
// that the windows have taken already are copied from `known` (the bytes
// [known_offset, stream_end) of the file: the window read before, or the
// channel's read-ahead), and the rest is read in order. False when there is
// none (past the end of the file, no memory).
bool plan_window(ReadAheadWindow& w, int64_t first, bool exact, const uint8_t* known = nullptr, int64_t known_offset = 0) {
  Windows& all = windows();
  w.read = w.converted = w.holds_bytes = false;
  w.piece_count = 0;
  w.chunks = 0;
  if (first >= all.length) return false;
  const int jobs = run_options().jobs;
  const int64_t span = static_cast<int64_t>(std::max(kWindowLeast, piece_size() * static_cast<size_t>(jobs)));
  w.first = first;
  w.exact = exact;
  w.nominal_end = std::min(all.length, first + span);
  w.offset = exact ? first : std::max<int64_t>(0, first - static_cast<int64_t>(kLookBehind));
  if (all.stream) w.offset = std::max(w.offset, known_offset);
  const int64_t read_end = std::min(all.length, w.nominal_end + static_cast<int64_t>(kLookAhead));
  w.count = static_cast<size_t>(read_end - w.offset);
  w.reaches_end = read_end == all.length;
  w.descriptor = all.descriptor;
  w.chunk = std::max(kChunkLeast, (w.count + static_cast<size_t>(jobs) - 1) / static_cast<size_t>(jobs));
  try {
    if (w.bytes.size() < w.count) w.bytes.resize(w.count);
    w.chunks = all.stream ? 1 : (w.count + w.chunk - 1) / w.chunk;
    w.chunk_failed.assign(w.chunks, 0);
  } catch (const std::bad_alloc&) {
    w.chunks = 0;
    return false;
  }
  if (all.stream) {
    w.wanted = w.count;
    w.fresh_from = static_cast<size_t>(std::clamp<int64_t>(all.stream_end - w.offset, 0, static_cast<int64_t>(w.count)));
    if (w.fresh_from != 0) std::memcpy(w.bytes.data(), known + (w.offset - known_offset), w.fresh_from);
    w.count = w.fresh_from;
  }
  return true;
}

// Cuts a window that has been read into its pieces: each from the start
// found a piece size after the one before, each limited by the next one's
// start. False when there is nothing to cut (not read, no memory).
bool cut_window(ReadAheadWindow& w) {
  if (!w.read) return false;
  const int64_t length = windows().length;
  const size_t size_of_piece = piece_size();
  const uint8_t* bytes = w.bytes.data();
  const size_t last = static_cast<size_t>(w.nominal_end - w.offset);
  size_t start = w.exact ? 0 : piece_start(bytes, w.count, static_cast<size_t>(w.first - w.offset));
  w.piece_count = 0;
  try {
    while (start < last) {
      if (w.piece_count == w.pieces.size()) w.pieces.emplace_back();
      Piece& piece = w.pieces[w.piece_count++];
      piece.start = static_cast<uint32_t>(start);
      const size_t next = start + size_of_piece < last ? piece_start(bytes, w.count, start + size_of_piece)
                          : w.nominal_end < length ? piece_start(bytes, w.count, last)
                                                   : w.count;
      piece.limit = static_cast<uint32_t>(std::max(next, start));
      start = std::max(next, start + 1);
    }
  } catch (const std::bad_alloc&) {
    w.piece_count = 0;
    return false;
  }
  ++bulk_counts().windows_read;
  return true;
}

// The run of windows ends. Of a stream, the bytes they hold still serve the
// channel's reads (holds_bytes), then the descriptor.
// A stream whose writer went silent pauses the windows instead: the
// statements wait for its bytes (as they can be interrupted) and a new run
// of windows starts from where they are.
void stop_windows(bool for_good = true) {
  Windows& all = windows();
  finish_batch();
  for (ReadAheadWindow& w : all.slot) w.read = w.converted = false;
  all.active = false;
  all.over = for_good;
}

}  // namespace

bool WindowsSupplier::supply(int64_t position, uint8_t* into, size_t capacity, size_t* got) {
  Windows& all = windows();
  *got = 0;
  for (int tries = 0; tries < 2; ++tries) {
    // 1. From the bytes of a window (overlapping windows hold the same).
    for (const ReadAheadWindow& w : all.slot) {
      if (!w.holds_bytes || position < w.offset || position >= w.offset + static_cast<int64_t>(w.count)) continue;
      const size_t n = std::min(capacity, static_cast<size_t>(w.offset + static_cast<int64_t>(w.count) - position));
      std::memcpy(into, w.bytes.data() + (position - w.offset), n);
      *got = n;
      return true;
    }
    // 2. A window still being read: its bytes come once it is.
    if (!all.batch.pending) break;
    finish_batch();
  }
  // 3. After every byte the windows took: the descriptor itself.
  if (position != all.stream_end) {
    errno = EIO;
    return false;
  }
  const bool read = fs_read_once(all.descriptor, into, capacity, got);
  all.stream_end += static_cast<int64_t>(*got);
  return read;
}

namespace {

// Moves the taking on to the window converted meanwhile: the one read
// meanwhile is cut and converted, and the one after it read into the place
// of the window just taken. False when there is no converted window.
bool next_window() {
  Windows& all = windows();
  finish_batch();
  ReadAheadWindow& taken = all.now();
  ReadAheadWindow& converted = all.converting();
  ReadAheadWindow& read = all.reading();
  if (!converted.converted) return false;
  // A stream that gave nothing more for now.
  if (all.stream && converted.piece_count == 0 && !converted.reaches_end) {
    stop_windows(false);
    return false;
  }
  const bool cut = cut_window(read);
  const bool more = cut && plan_window(taken, read.nominal_end, false, read.bytes.data(), read.offset);
  taken.read = taken.converted = false;
  all.taking = (all.taking + 1) % 3;
  all.piece = 0;
  if (cut || more) start_batch(cut ? &read : nullptr, more ? &taken : nullptr);
  return true;
}

// The bytes a paused run of windows took beyond the position, from the
// channel's read-ahead and the windows that still hold them, gathered for
// the next run's first window. False when they are not all there.
bool gather_stream_bytes(int64_t position, ReadSpan& known) {
  Windows& all = windows();
  const ReadSpan span = channel_read_span(kDxfChannel);
  try {
    all.scratch.clear();
    int64_t at = position;
    while (at < all.stream_end) {
      const uint8_t* from = nullptr;
      size_t n = 0;
      if (at - position < static_cast<int64_t>(span.count)) {
        from = span.bytes + (at - position);
        n = span.count - static_cast<size_t>(at - position);
      } else {
        for (const ReadAheadWindow& w : all.slot) {
          if (!w.holds_bytes || at < w.offset || at >= w.offset + static_cast<int64_t>(w.count)) continue;
          from = w.bytes.data() + (at - w.offset);
          n = static_cast<size_t>(w.offset + static_cast<int64_t>(w.count) - at);
          break;
        }
      }
      if (from == nullptr) return false;
      n = std::min(n, static_cast<size_t>(all.stream_end - at));
      all.scratch.insert(all.scratch.end(), from, from + n);
      at += static_cast<int64_t>(n);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  known = ReadSpan{all.scratch.data(), all.scratch.size()};
  return true;
}

// Starts a run of windows at the position when more than one job may run
// and enough of an ordinary buffered file is left.
bool start_windows(int64_t position) {
  Windows& all = windows();
  if (all.over) return false;
  // An ordinary file with enough left, read with positional reads; or a
  // stream (a pipe), read in order, whose length is not known.
  const int stream = channel_stream_descriptor(kDxfChannel);
  ReadSpan known = stream >= 0 ? channel_read_span(kDxfChannel) : ReadSpan{};
  if (stream >= 0) {
    if (!all.stream) {
      fs_widen_pipe(stream);
      all.stream = true;
      all.descriptor = stream;
      all.length = INT64_MAX;
      all.stream_end = position + static_cast<int64_t>(known.count);
    } else if (!gather_stream_bytes(position, known)) {
      return false;
    }
  } else {
    const int64_t length = channel_file_length(kDxfChannel);
    const int64_t least = run_options().window_from != 0 ? run_options().window_from : kWindowFrom;
    if (length < 0 || length - position < least) return false;
    const int descriptor = channel_read_descriptor(kDxfChannel);
    if (descriptor < 0) return false;
    all.stream = false;
    all.descriptor = descriptor;
    all.length = length;
  }
  all.taking = 0;
  all.piece = 0;
  // 1. The first window read and cut; 2. converted while the second is
  // read; 3. the second converted while the third is read, and the first
  // taken meanwhile. A stream's reads are served by the windows from here on.
  ReadAheadWindow& first = all.slot[0];
  ReadAheadWindow& second = all.slot[1];
  ReadAheadWindow& third = all.slot[2];
  if (!plan_window(first, position, true, known.bytes, position)) {
    stop_windows();
    return false;
  }
  if (all.stream) channel_stream_supplier(kDxfChannel, &all.supplier);
  start_batch(nullptr, &first);
  finish_batch();
  if (!cut_window(first)) {
    stop_windows();
    return false;
  }
  const bool has_second = plan_window(second, first.nominal_end, false, first.bytes.data(), first.offset);
  start_batch(&first, has_second ? &second : nullptr);
  finish_batch();
  const bool second_cut = has_second && cut_window(second);
  const bool has_third = second_cut && plan_window(third, second.nominal_end, false, second.bytes.data(), second.offset);
  if (second_cut || has_third) start_batch(second_cut ? &second : nullptr, has_third ? &third : nullptr);
  all.active = true;
  return true;
}

// The state of the routine's texts after a pass: the last line it read
// (trimmed into line_buffer) and whether it was a face pass (entity_name is
// then "3DFACE"). Copied, since the window it was read from may be read over
// before the stride ends.
struct PassState {
  uint8_t text[kLineKept];
  size_t length = 0;
  bool after_face = false;

  void take(const ReadAheadWindow& w, uint32_t line, bool face) {
    Line l;
    const uint8_t* base = w.bytes.data();
    if (take_line(base + line, base + w.count, &l) == nullptr) return;
    l = trimmed(l);
    std::memcpy(text, l.text, l.length);
    length = l.length;
    after_face = face;
  }
};

// The first record of the piece whose face does not begin before `at`.
size_t first_face_from(const Piece& piece, uint32_t at) {
  const auto it = std::lower_bound(piece.faces.begin(), piece.faces.end(), at,
                                   [](const FaceRecord& f, uint32_t a) { return f.begin < a; });
  return static_cast<size_t>(it - piece.faces.begin());
}

// Whether `at` is one of the piece's pass boundaries.
bool is_boundary_of(const Piece& piece, uint32_t at) {
  if (at < piece.start || at > piece.end) return false;
  const size_t i = first_face_from(piece, at);
  return i == 0 || piece.faces[i - 1].end <= at;
}

}  // namespace

void windows_start_run() {
  Windows& all = windows();
  finish_batch();
  // The channel's reads are its own again (the scan is over, or a new run
  // has not opened it yet).
  if (all.stream) channel_stream_supplier(kDxfChannel, nullptr);
  for (ReadAheadWindow& w : all.slot) w.read = w.converted = w.holds_bytes = false;
  all.active = false;
  all.over = false;
  all.stream = false;
}

int64_t take_from_windows(ConversionVariables& v, int32_t* line_kept) {
  Windows& all = windows();
  const int64_t position = channel_position(kDxfChannel);
  if (!all.active && !start_windows(position)) return 0;
  // Bytes that are no longer the file's: the statements read it from here.
  if (!all.stream && channel_file_length(kDxfChannel) != all.length) {
    stop_windows();
    return 0;
  }
  const WriteSpan out = channel_write_span(kObjChannel);
  uint8_t* o = out.bytes;
  uint8_t* const o_end = out.bytes + out.room;

  int64_t pos = position;
  // Where the position stands in a window's bytes at the end, so that the
  // statements read on from there in memory.
  const uint8_t* seed = nullptr;
  size_t seed_length = 0;
  PassState state;
  int64_t faces_taken = 0;
  int64_t faces_written = 0;
  // The last face taken: its numbers are the variables' at the end.
  float numbers[18];
  bool face_numbers = false;
  bool stop = false;
  while (!stop) {
    ReadAheadWindow& w = all.now();
    if (all.piece == w.piece_count) {
      // 1. The next window, converted meanwhile by the workers.
      if (!next_window()) {
        if (all.active) stop_windows();
        break;
      }
      continue;
    }
    Piece& piece = w.pieces[all.piece];
    if (pos < w.offset) break;  // before the window: the statements go on first
    const int64_t relative = pos - w.offset;
    if (relative >= static_cast<int64_t>(w.count)) {
      all.piece = w.piece_count;  // past the window
      continue;
    }
    const uint32_t at = static_cast<uint32_t>(relative);
    // 2. Past this piece (or where it stopped short): the next one. At its
    // end where it met the end of the text: the run of windows is over.
    if (at >= piece.end) {
      if (piece.text_ends && at == piece.end) {
        stop_windows();
        break;
      }
      ++all.piece;
      continue;
    }
    // 3. The position is not one of the piece's boundaries: the piece is
    // converted again from there.
    if (!is_boundary_of(piece, at)) {
      convert_piece(w, piece, at);
      ++bulk_counts().pieces_redone;
    }
    // 4. Its faces from the position on, into the output room.
    size_t i = first_face_from(piece, at);
    const size_t first = i;
    size_t run_to = i < piece.faces.size() ? piece.faces[i].out_from : 0;
    const size_t run_from = run_to;
    for (; i < piece.faces.size(); ++i) {
      const FaceRecord& f = piece.faces[i];
      const size_t length = f.out_to - f.out_from;
      if (!f.readable || error_state().event_flag.load(std::memory_order_relaxed) != 0 ||
          (length != 0 && (o == nullptr || static_cast<size_t>(o_end - o) - (run_to - run_from) < length))) {
        stop = true;
        break;
      }
      run_to = f.out_to;
      if (length != 0) ++faces_written;
    }
    if (run_to != run_from) {
      std::memcpy(o, piece.out.data() + run_from, run_to - run_from);
      o += run_to - run_from;
    }
    if (i != first) {
      faces_taken += static_cast<int64_t>(i - first);
      // The variables of the last face taken, read again from its lines.
      const FaceRecord& last = piece.faces[i - 1];
      const uint8_t* base = w.bytes.data();
      Line l;
      FacePass f;
      const uint8_t* after_name = take_line(base + last.begin, base + w.count, &l);
      if (after_name != nullptr && read_face_pass(after_name, base + w.count, &f)) {
        std::memcpy(numbers, f.numbers, sizeof numbers);
        face_numbers = true;
      }
    }
    if (stop) {
      // Before the face handed back: the state after the pass before it.
      const FaceRecord& f = piece.faces[i];
      if (f.begin != at) {
        if (f.before != kNoLine) state.take(w, f.before, f.after_face);
        pos = w.offset + f.begin;
      }
      seed = w.bytes.data() + f.begin;
      seed_length = std::min<size_t>(w.count - f.begin, kSeedBytes);
      break;
    }
    if (piece.end != at) {
      if (piece.tail != kNoLine) state.take(w, piece.tail, piece.tail_after_face);
      pos = w.offset + piece.end;
    }
    if (piece.text_ends) {
      stop_windows();
      break;
    }
    ++all.piece;
  }
  if (pos == position) return 0;
  BulkCounts& counts = bulk_counts();
  ++counts.strides;
  counts.window_faces += faces_taken;
  if (face_numbers) set_face_variables(v, numbers);
  count_faces_written(v, faces_written);
  ConversionProgress& progress = conversion_progress();
  progress.faces_seen.store(progress.faces_seen.load(std::memory_order_relaxed) + faces_taken,
                            std::memory_order_relaxed);
  if (o != out.bytes) channel_write_commit(kObjChannel, static_cast<size_t>(o - out.bytes));
  if (seed != nullptr) {
    channel_read_move_seeded(kDxfChannel, pos, seed, seed_length);
  } else {
    channel_read_move(kDxfChannel, pos);
  }
  const Line last{state.text, state.length};
  const Line entity = state.after_face ? Line{reinterpret_cast<const uint8_t*>(kFaceName), 6} : last;
  end_stride(v, last, entity, line_kept);
  return faces_taken != 0 ? faces_taken : 1;
}

}  // namespace facetor::bulk
