// One stride of the bulk path: the passes are taken over the read-ahead bytes
// of channel 13 and written into the free room of channel 12's buffer; the
// channels hear of it once, when the stride ends (channel_read_consume,
// channel_write_commit), together with the variables the statements would
// have set. Until then nothing but the routine's own variables is touched,
// so a stride can stop before any pass and leave everything as it was after
// the last one taken.
#include "converter/bulk_scan.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "converter/bulk_number.h"
#include "converter/bulk_workers.h"
#include "converter/conversion_routine.h"
#include "files/channel_span.h"
#include "files/channels.h"
#include "runtime/byte_scan.h"
#include "runtime/errors.h"
#include "runtime/fpu.h"
#include "runtime/never_destroyed.h"
#include "runtime/number_text.h"

namespace facetor {

namespace {

constexpr int32_t kObjChannel = 12;
constexpr int32_t kDxfChannel = 13;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kEndOfText = 26;
// The longest line the bulk path takes: the length of line_buffer.
constexpr size_t kLineMax = static_cast<size_t>(kLineBufferLength);
// The room three "v " lines may need: each number's text has at most 14
// bytes, and a number is formatted into kNumberTextCapacity bytes first.
constexpr size_t kVertexLinesRoom = 3 * (2 + 3 * 14 + 2 + 2) + kNumberTextCapacity;
// The room of one "f " line: three whole numbers below 10^15, each copied
// as 16 bytes.
constexpr size_t kFaceLineRoom = 2 + 3 * 16 + 2 + 2;

bool enabled = true;
BulkCounts counts;

struct Line {
  const uint8_t* text;
  size_t length;
};

// The first CR, LF or 26 at or after p, among the kLineMax + 1 bytes from p
// (and before end); nullptr when there is none there.
inline const uint8_t* find_line_stop(const uint8_t* p, const uint8_t* end) {
  const size_t n = end - p > static_cast<ptrdiff_t>(kLineMax) ? kLineMax + 1 : static_cast<size_t>(end - p);
  const size_t at = offset_of_first_of(p, n, kCr, kLf, kEndOfText);
  return at < n ? p + at : nullptr;
}

// Takes the line at p as a line read would: the bytes up to CR or LF, the
// line end and its partner byte (LF after CR, CR after LF). Returns the
// first byte of the next line, or nullptr when the read is not one the bulk
// path takes: the line is longer than kLineMax, its end or the byte after it
// is not read ahead, or a byte 26 ends it or follows it (the end of the text,
// where the end-passed flag is set).
inline const uint8_t* take_line(const uint8_t* p, const uint8_t* end, Line* line) {
  const uint8_t* stop = find_line_stop(p, end);
  if (stop == nullptr || *stop == kEndOfText) return nullptr;
  const uint8_t partner = *stop == kLf ? kCr : kLf;
  const uint8_t* next = stop + 1;
  if (next >= end) return nullptr;
  if (*next == partner && ++next >= end) return nullptr;
  if (*next == kEndOfText) return nullptr;
  line->text = p;
  line->length = static_cast<size_t>(stop - p);
  return next;
}

// Left trim of right trim: spaces (32) only.
inline Line trimmed(Line l) {
  while (l.length != 0 && l.text[l.length - 1] == ' ') --l.length;
  while (l.length != 0 && l.text[0] == ' ') {
    ++l.text;
    --l.length;
  }
  return l;
}

inline bool is_face_name(const Line& l) { return l.length == 6 && std::memcmp(l.text, "3DFACE", 6) == 0; }

// Appends a number's text form without its leading blank (the sign blank)
// after the space at o[-1]. The form is written where it stands, its sign
// position on that space when the sign is a blank: the space is then written
// again as it was. Needs kNumberTextCapacity bytes of room from o - 1.
inline uint8_t* put_single(uint8_t* o, float x) {
  // Zero, positive numbers and a NaN without sign bit start with the blank.
  const bool blank = !std::signbit(x) || x == 0;
  char* at = reinterpret_cast<char*>(blank ? o - 1 : o);
  return reinterpret_cast<uint8_t*>(at + format_single(x, at));
}

inline uint8_t* put_vertex_line(uint8_t* o, float x, float y, float z) {
  *o++ = 'v';
  *o++ = ' ';
  o = put_single(o, x);
  *o++ = ' ';
  o = put_single(o, y);
  *o++ = ' ';
  o = put_single(o, z);
  *o++ = kCr;
  *o++ = kLf;
  return o;
}

// A whole number below 10^15 kept as its decimal digits, which are the text
// form of the same whole double without its sign blank; it moves on by
// adding to the digits, carrying as on paper.
struct DecimalCounter {
  static constexpr int kWidth = 20;
  // The number in digits[first, kWidth); put copies 16 bytes from first on,
  // so 16 more follow.
  uint8_t digits[kWidth + 16];
  int first = kWidth;

  explicit DecimalCounter(uint64_t n) {
    do {
      digits[--first] = static_cast<uint8_t>('0' + n % 10);
      n /= 10;
    } while (n != 0);
  }
  // Adds k (at most 9).
  void add(unsigned k) {
    int at = kWidth - 1;
    unsigned sum = static_cast<unsigned>(digits[at] - '0') + k;
    while (sum > 9) {
      digits[at] = static_cast<uint8_t>('0' + sum - 10);
      if (--at < first) {
        digits[--first] = '1';
        return;
      }
      sum = static_cast<unsigned>(digits[at] - '0') + 1;
    }
    digits[at] = static_cast<uint8_t>('0' + sum);
  }
  uint8_t* put(uint8_t* o) const {
    // The digits are copied 16 at a time; the room of a face line allows it.
    std::memcpy(o, digits + first, 16);
    return o + (kWidth - first);
  }
};

inline bool event_flag_set() { return error_state().event_flag.load(std::memory_order_relaxed) != 0; }

// Whether a stride may start: the statements would run with no error
// pending and the event flag clear, and the number reader's arithmetic holds.
inline bool stride_may_start() { return enabled && !error_pending() && !event_flag_set() && bulk_arithmetic_ready(); }

}  // namespace

bool bulk_arithmetic_ready() {
  const int word = fpu_control_word();
  // Precision control 64-bit (both bits 8 and 9) and round to nearest (bits
  // 10 and 11 clear).
  return word >= 0 && (word & 0x0F00) == 0x0300;
}

void bulk_path_enable(bool on) { enabled = on; }
BulkCounts& bulk_counts() { return counts; }
void bulk_counts_reset() { counts = BulkCounts{}; }
bool bulk_path_enabled() { return enabled; }

namespace {

// A face pass of a piece, kept so that the passes can be taken into the
// routine one face at a time, later and in file order.
struct FaceRecord {
  const uint8_t* begin;   // its "3DFACE" line
  const uint8_t* end;     // the line after its 20 lines
  const uint8_t* out;     // its three "v " lines in the piece's output
  uint32_t out_length;    // 0: the face was not whole
  Line before_last;       // line_buffer's line and entity_name's before it
  Line before_entity;
};

// One run of passes over bytes read ahead: from begin, every pass that
// starts before limit (the last one may end past it, before end), written
// into out. It stops early before a pass it cannot take. Only the piece's
// own fields are written, so pieces run on several threads at once.
struct Piece {
  const uint8_t* begin = nullptr;
  const uint8_t* limit = nullptr;
  uint8_t* out = nullptr;  // nullptr: no room (a whole face stops it)
  size_t room = 0;
  // What it did.
  const uint8_t* end_at = nullptr;  // after the last pass taken
  size_t written = 0;
  int64_t passes = 0;
  int64_t faces_seen = 0;     // "3DFACE" passes
  int64_t faces_written = 0;  // of those, the whole faces written
  bool stopped = false;       // stopped before limit
  Line last{};                // the trimmed last line of the last pass
  Line entity{};              // the trimmed "3DFACE" or name line of it
  float numbers[18];          // the 18 numbers of the last face pass
  std::vector<FaceRecord>* faces = nullptr;  // when given, every face pass
};

// Takes the passes of a piece. corner_count is the variable's value at its
// first pass; event: whether the event flag is looked at once per face (the
// program thread's own stride) or not at all (a worker's piece, whose
// commit the program thread decides).
void take_passes(Piece& piece, const uint8_t* end, float corner_count, bool event) {
  const uint8_t* p = piece.begin;
  uint8_t* o = piece.out;
  uint8_t* const o_end = piece.out + piece.room;
  if (!bulk_arithmetic_ready()) {
    piece.end_at = p;
    piece.stopped = true;
    return;
  }
  float* n = piece.numbers;
  while (p < piece.limit) {
    // 84 to 88: one line read, trimmed and compared.
    Line name;
    const uint8_t* q = take_line(p, end, &name);
    if (q == nullptr) break;
    name = trimmed(name);
    if (!is_face_name(name)) {
      // 175: the foot finds more text (the next byte is read ahead and is
      // not 26, so the end-passed flag is clear) and goes on.
      piece.last = name;
      piece.entity = name;
      p = q;
      ++piece.passes;
      continue;
    }
    if (event && event_flag_set()) break;
    // 90 to 153: the group after "3DFACE", then 18 numbers.
    Line lines[20];
    bool whole_read = true;
    for (Line& l : lines) {
      q = take_line(q, end, &l);
      if (q == nullptr) {
        whole_read = false;
        break;
      }
    }
    if (!whole_read) break;
    float read[18];
    bool plain = true;
    for (int k = 0; k < 18 && plain; ++k) {
      const Line t = trimmed(lines[k + 2]);
      plain = read_plain_single(t.text, t.length, &read[k]);
    }
    if (!plain) break;
    // 110 to 165: the corner tests, in single precision as the statements
    // do them.
    float corners = corner_count;
    if (read[0] == 10 && read[2] == 20 && read[4] == 30) corners = 1;
    if (read[6] == 11 && read[8] == 21 && read[10] == 31) corners = corners + 1;
    if (read[12] == 12 && read[14] == 22 && read[16] == 32) corners = corners + 1;
    const bool whole = corners == 3;
    if (whole && (o == nullptr || static_cast<size_t>(o_end - o) < kVertexLinesRoom)) break;
    std::memcpy(n, read, sizeof read);
    if (piece.faces != nullptr) {
      piece.faces->push_back(FaceRecord{p, q, o, 0, piece.last, piece.entity});
    }
    if (whole) {
      // 167 to 169; 170 and 171 are counted.
      o = put_vertex_line(o, n[1], n[3], n[5]);
      o = put_vertex_line(o, n[7], n[9], n[11]);
      o = put_vertex_line(o, n[13], n[15], n[17]);
      ++piece.faces_written;
      if (piece.faces != nullptr) piece.faces->back().out_length = static_cast<uint32_t>(o - piece.faces->back().out);
    }
    corner_count = 0;  // 173
    piece.last = trimmed(lines[19]);
    piece.entity = name;
    p = q;
    ++piece.passes;
    ++piece.faces_seen;
  }
  piece.end_at = p;
  piece.stopped = p < piece.limit;
  piece.written = o != nullptr ? static_cast<size_t>(o - piece.out) : 0;
}

// The state of the routine after the passes of pieces taken one after the
// other: what the variables hold, and what the channels and texts get at the
// end of the stride.
struct Stride {
  ConversionVariables& v;
  int64_t passes = 0;
  int64_t faces_seen = 0;
  Line last{};
  Line entity{};

  // Takes a piece's passes into the variables: 170 and 171 once per face
  // written, in single precision and with the count wrapping, as the
  // statements add them.
  void add(const Piece& piece) {
    if (piece.passes == 0) return;
    passes += piece.passes;
    last = piece.last;
    entity = piece.entity;
    if (piece.faces_seen != 0) {
      faces_seen += piece.faces_seen;
      const float* n = piece.numbers;
      v.code1 = n[12];
      v.code2 = n[14];
      v.code3 = n[16];
      v.x1 = n[1];
      v.y1 = n[3];
      v.z1 = n[5];
      v.x2 = n[7];
      v.y2 = n[9];
      v.z2 = n[11];
      v.x3 = n[13];
      v.y3 = n[15];
      v.z3 = n[17];
      v.corner_count = 0;
      for (int64_t f = 0; f < piece.faces_written; ++f) {
        v.vertex_count = v.vertex_count + 3;
        v.face_count = static_cast<int32_t>(static_cast<uint32_t>(v.face_count) + 1u);
      }
      if (piece.faces_written != 0) {
        conversion_progress().faces_written.store(v.face_count, std::memory_order_relaxed);
      }
    }
  }
};

int jobs = 1;
size_t piece_size = 0;    // 0: kPieceSize (below)
int64_t window_from = 0;  // 0: kWindowFrom and a retry after kWindowLeast (below)

// The windows of the parallel path: bytes read ahead of the position with
// positional reads, split into pieces of about kPieceSize at guessed face
// starts. While the routine takes the faces of one window, the workers
// convert the next, which begins where the first one's faces end. Their
// size follows the jobs and the piece size, never the file.
constexpr size_t kPieceSize = 256 * 1024;
constexpr size_t kWindowLeast = 1024 * 1024;
// Below this many bytes left in the file a window is not worth reading.
constexpr int64_t kWindowFrom = 256 * 1024;

struct Window {
  bool valid = false;    // converted, its chain made, not used up
  bool pending = false;  // handed to the workers, not yet waited for
  int64_t offset = 0;    // the file offset of bytes[0], a pass boundary
  int64_t length = 0;    // the file's length when it was read
  std::vector<uint8_t> bytes;
  size_t count = 0;
  std::vector<Piece> pieces;
  std::vector<std::vector<FaceRecord>> records;  // one list per piece
  std::vector<uint8_t> arena;                    // the pieces' output
  // The faces of the pieces that follow on from each other, in file order,
  // and where the last of those pieces ended, with its last and entity
  // lines.
  std::vector<FaceRecord> chain;
  const uint8_t* chain_end = nullptr;
  Line tail_last{};
  Line tail_entity{};
  size_t next = 0;  // the chain's next face to take

  int64_t chain_end_offset() const { return offset + (chain_end - bytes.data()); }
};

struct Windows {
  Window slot[2];
  int current = 0;
  // No new window is made before this file offset: the last one made here
  // took nothing, or could not be made.
  int64_t retry_from = 0;
  Window& now() { return slot[current]; }
  Window& ahead() { return slot[1 - current]; }
};
Windows& windows() {
  static NeverDestroyed<Windows> w;
  return *w;
}

// The guessed start of a piece: the first "3DFACE" line at or after from
// that follows a line end byte and is followed by one; nullptr when none.
// A guess may be wrong (a "3DFACE" inside a face's lines); the chain finds
// that out, as a piece that does not begin where the one before ended.
const uint8_t* guess_piece_start(const uint8_t* begin, const uint8_t* from, const uint8_t* end) {
  while (from < end) {
    const void* hit = memmem(from, static_cast<size_t>(end - from), "3DFACE", 6);
    if (hit == nullptr) return nullptr;
    const uint8_t* s = static_cast<const uint8_t*>(hit);
    if (s + 6 < end && s > begin && (s[-1] == kLf || s[-1] == kCr) && (s[6] == kLf || s[6] == kCr)) return s;
    from = s + 1;
  }
  return nullptr;
}

void run_piece(void* context, size_t item) {
  Window& w = *static_cast<Window*>(context);
  take_passes(w.pieces[item], w.bytes.data() + w.count, 0, false);
}

// The 18 numbers of a face pass taken before.
void face_numbers(const FaceRecord& face, const uint8_t* end, float n[18]) {
  Line l{};
  const uint8_t* q = take_line(face.begin, end, &l);
  for (int k = 0; k < 20; ++k) {
    q = take_line(q, end, &l);
    if (k >= 2) {
      const Line t = trimmed(l);
      read_plain_single(t.text, t.length, &n[k - 2]);
    }
  }
}

// Reads a window at a pass boundary and hands its pieces to the workers;
// false when there is none to read (a failed or short read, too little
// left, no memory).
bool start_window(Window& w, int64_t position) {
  w.valid = false;
  const int64_t length = channel_file_length(kDxfChannel);
  if (length - position < (window_from != 0 ? window_from : kWindowFrom)) return false;
  const size_t size_of_piece = piece_size != 0 ? piece_size : kPieceSize;
  const size_t want = std::min<size_t>(static_cast<size_t>(length - position),
                                       std::max(kWindowLeast, size_of_piece * static_cast<size_t>(jobs)));
  try {
    if (w.bytes.size() < want) w.bytes.resize(want);
    size_t got = 0;
    if (channel_read_at(kDxfChannel, position, w.bytes.data(), want, &got) != 0 || got != want) return false;
    w.count = got;
    w.offset = position;
    w.length = length;
    const uint8_t* begin = w.bytes.data();
    const uint8_t* end = begin + w.count;
    // The pieces and their output room: a piece that runs out of room stops
    // there, which only ends the chain early.
    w.pieces.clear();
    size_t room_total = 0;
    for (const uint8_t* start = begin; start != nullptr && start < end;) {
      Piece piece;
      piece.begin = start;
      const uint8_t* next =
          static_cast<size_t>(end - start) > size_of_piece ? guess_piece_start(begin, start + size_of_piece, end) : nullptr;
      piece.limit = next != nullptr ? next : end;
      piece.room = static_cast<size_t>(piece.limit - piece.begin) / 4 * 3 + 4 * kVertexLinesRoom;
      room_total += piece.room;
      w.pieces.push_back(piece);
      start = next;
    }
    if (w.arena.size() < room_total) w.arena.resize(room_total);
    if (w.records.size() < w.pieces.size()) w.records.resize(w.pieces.size());
    size_t at = 0;
    for (size_t k = 0; k < w.pieces.size(); ++k) {
      w.pieces[k].out = w.arena.data() + at;
      at += w.pieces[k].room;
      w.records[k].clear();
      w.records[k].reserve(static_cast<size_t>(w.pieces[k].limit - w.pieces[k].begin) / 128 + 4);
      w.pieces[k].faces = &w.records[k];
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  bulk_workers_start(jobs, w.pieces.size(), run_piece, &w);
  w.pending = true;
  return true;
}

// Waits for a window's pieces and makes its chain: pieces taken in file
// order while each begins where the one before ended; the first one that
// does not (its start was guessed inside a face), or one that stopped
// early, ends it.
bool finish_window(Window& w) {
  if (!w.pending) return w.valid;
  bulk_workers_wait();
  w.pending = false;
  try {
    w.chain.clear();
    w.chain_end = w.bytes.data();
    w.tail_last = Line{};
    w.tail_entity = Line{};
    for (size_t k = 0; k < w.pieces.size(); ++k) {
      const Piece& piece = w.pieces[k];
      if (piece.begin != w.chain_end) break;
      for (FaceRecord face : w.records[k]) {
        // A face that begins its piece follows the lines of the piece
        // before.
        if (face.before_last.text == nullptr) {
          face.before_last = w.tail_last;
          face.before_entity = w.tail_entity;
        }
        w.chain.push_back(face);
      }
      if (piece.passes != 0) {
        w.tail_last = piece.last;
        w.tail_entity = piece.entity;
      }
      w.chain_end = piece.end_at;
      if (piece.stopped) break;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  w.next = 0;
  w.valid = true;
  return true;
}

// Whether the routine, at a pass boundary, stands where a window can go on:
// right after one of its faces or in a run of other lines between them
// (every line there is a pass of its own). Sets the face to take next.
bool window_resumes(Window& w, int64_t position) {
  if (!w.valid || position < w.offset || position > w.chain_end_offset()) return false;
  const uint8_t* at = w.bytes.data() + (position - w.offset);
  const auto first = std::lower_bound(w.chain.begin(), w.chain.end(), at,
                                      [](const FaceRecord& f, const uint8_t* a) { return f.begin < a; });
  const size_t i = static_cast<size_t>(first - w.chain.begin());
  const uint8_t* run_start = i == 0 ? w.bytes.data() : w.chain[i - 1].end;
  if (at < run_start) return false;  // inside a face
  w.next = i;
  return true;
}

// Passes taken from the windows: faces in file order from the chain into
// the output room while the event flag is clear and the room holds a face;
// then the channel moves on to where they end, and the variables and texts
// take the state of the last pass taken. Returns the faces taken (with the
// passes between them), 0 when none.
int64_t take_from_window(ConversionVariables& v, int32_t* line_kept) {
  Windows& all = windows();
  const int64_t position = channel_position(kDxfChannel);
  // 1. The window the routine stands in: the one in use, else the one the
  // workers converted ahead, else a new one, converted here and now.
  if (!window_resumes(all.now(), position)) {
    all.now().valid = false;
    if (all.ahead().pending) finish_window(all.ahead());
    if (window_resumes(all.ahead(), position)) {
      all.current = 1 - all.current;
    } else {
      all.ahead().valid = false;
      if (position < all.retry_from) return 0;
      if (!start_window(all.now(), position) || !finish_window(all.now()) ||
          !window_resumes(all.now(), position) || all.now().chain_end_offset() == position) {
        // Nothing to take here (too little left, a read that failed, or
        // passes the pieces leave to the statements): the ordinary path
        // goes on for a window's length before the next try.
        all.now().valid = false;
        all.retry_from = position + (window_from != 0 ? window_from : static_cast<int64_t>(kWindowLeast));
        return 0;
      }
    }
  }
  Window& w = all.now();
  if (channel_file_length(kDxfChannel) != w.length) {
    w.valid = false;
    return 0;
  }
  // 2. The next window, converted by the workers while this one is taken.
  if (!all.ahead().pending && !all.ahead().valid) start_window(all.ahead(), w.chain_end_offset());

  const uint8_t* const bytes = w.bytes.data();
  const uint8_t* const end = bytes + w.count;
  const uint8_t* const from = bytes + (position - w.offset);
  const WriteSpan out = channel_write_span(kObjChannel);
  uint8_t* o = out.bytes;
  uint8_t* const o_end = out.bytes + out.room;
  int64_t faces = 0;
  int64_t faces_written = 0;
  const FaceRecord* last_face = nullptr;
  bool handed_back = false;
  // 3. Face by face.
  for (; w.next < w.chain.size(); ++w.next) {
    const FaceRecord& face = w.chain[w.next];
    const bool room = face.out_length == 0 || (o != nullptr && static_cast<size_t>(o_end - o) >= kVertexLinesRoom);
    if (!room || event_flag_set()) {
      // The statements take this face.
      handed_back = true;
      break;
    }
    if (face.out_length != 0) {
      std::memcpy(o, face.out, face.out_length);
      o += face.out_length;
      ++faces_written;
    }
    ++faces;
    last_face = &face;
  }
  // 4. Where the passes taken end: before the face handed back, or at the
  // end of the chain (the pass there is the statements').
  const uint8_t* stop;
  Line last;
  Line entity;
  if (handed_back) {
    stop = w.chain[w.next].begin;
    last = w.chain[w.next].before_last;
    entity = w.chain[w.next].before_entity;
  } else {
    stop = w.chain_end;
    last = w.tail_last;
    entity = w.tail_entity;
    w.valid = false;
  }
  if (stop == from) return 0;
  if (last_face != nullptr) {
    Piece record;
    face_numbers(*last_face, end, record.numbers);
    record.passes = 1;
    record.faces_seen = faces;
    record.faces_written = faces_written;
    Stride stride{v};
    stride.add(record);
    ConversionProgress& progress = conversion_progress();
    progress.faces_seen.store(progress.faces_seen.load(std::memory_order_relaxed) + faces,
                              std::memory_order_relaxed);
  }
  counts.window_faces += faces;
  ++counts.strides;
  channel_read_move(kDxfChannel, w.offset + (stop - bytes));
  conversion_progress().dxf_bytes.store(channel_position(kDxfChannel), std::memory_order_relaxed);
  if (o != out.bytes) channel_write_commit(kObjChannel, static_cast<size_t>(o - out.bytes));
  uint8_t* buffer = v.line_buffer->text;
  std::memmove(buffer, last.text, last.length);
  std::memset(buffer + last.length, ' ', kLineMax - last.length);
  StringValue name = string_view_of(entity.text, static_cast<int32_t>(entity.length));
  string_assign(v.entity_name, &name);
  *line_kept = static_cast<int32_t>(last.length);
  return faces != 0 ? faces : 1;
}

}  // namespace

void bulk_path_set_jobs(int n) { jobs = n < 1 ? 1 : n; }
int bulk_path_jobs() { return jobs; }
void bulk_path_set_piece_size(size_t bytes) { piece_size = bytes; }
void bulk_path_set_window_from(int64_t bytes) { window_from = bytes < 0 ? 0 : bytes; }

void bulk_path_start_run() {
  Windows& all = windows();
  for (Window& w : all.slot) {
    if (w.pending) finish_window(w);
    w.valid = false;
  }
  all.retry_from = 0;
}

int64_t bulk_scan_passes(ConversionVariables& v, int32_t* line_kept) {
  if (!stride_may_start()) return 0;
  const ReadSpan in = channel_read_span(kDxfChannel);
  // With more jobs, an ordinary buffered file is read in windows ahead of
  // the position (pipes and devices have no read span and stay sequential).
  // (Pipes and devices have no read span and no windows.)
  if (jobs > 1 && v.corner_count == 0 &&
      (in.count != 0 || windows().now().valid || windows().ahead().valid || windows().ahead().pending)) {
    if (const int64_t taken = take_from_window(v, line_kept); taken != 0) return taken;
  }
  if (in.count == 0) return 0;
  const WriteSpan out = channel_write_span(kObjChannel);
  const uint8_t* p = in.bytes;
  const uint8_t* const end = in.bytes + in.count;
  uint8_t* o = out.bytes;
  uint8_t* const o_end = out.bytes + out.room;

  Stride stride{v};
  {
    Piece piece;
    piece.begin = p;
    piece.limit = end;
    piece.out = o;
    piece.room = o != nullptr ? static_cast<size_t>(o_end - o) : 0;
    take_passes(piece, end, v.corner_count, true);
    stride.add(piece);
    p = piece.end_at;
    if (o != nullptr) o += piece.written;
  }
  if (stride.passes == 0) return 0;
  ++counts.strides;
  counts.scan_passes += stride.passes;

  // The stride ends: the channels and the texts take the state of the last
  // pass.
  ConversionProgress& progress = conversion_progress();
  channel_read_consume(kDxfChannel, static_cast<size_t>(p - in.bytes), false);
  progress.faces_seen.store(progress.faces_seen.load(std::memory_order_relaxed) + stride.faces_seen,
                            std::memory_order_relaxed);
  progress.dxf_bytes.store(channel_position(kDxfChannel), std::memory_order_relaxed);
  if (o != out.bytes) channel_write_commit(kObjChannel, static_cast<size_t>(o - out.bytes));
  const Line last = stride.last;
  uint8_t* buffer = v.line_buffer->text;
  std::memmove(buffer, last.text, last.length);
  std::memset(buffer + last.length, ' ', kLineMax - last.length);
  StringValue name = string_view_of(stride.entity.text, static_cast<int32_t>(stride.entity.length));
  string_assign(v.entity_name, &name);
  *line_kept = static_cast<int32_t>(last.length);
  return stride.passes;
}

int64_t bulk_face_line_passes(ConversionVariables& v, long double limit) {
  if (!stride_may_start()) return 0;
  // Whole counters well below 10^15, where the double additions are exact
  // and a whole double's text form is its decimal digits.
  constexpr double kCounterMax = 1e14;
  const double first_vertex = v.face_vertex;
  const double first_number = v.face_number;
  if (!(first_vertex >= 1 && first_vertex < kCounterMax && first_vertex == static_cast<double>(static_cast<uint64_t>(first_vertex)))) return 0;
  if (!(first_number >= 1 && first_number < kCounterMax && first_number == static_cast<double>(static_cast<uint64_t>(first_number)))) return 0;
  if (!(static_cast<long double>(first_number) <= limit)) return 0;
  const WriteSpan out = channel_write_span(kObjChannel);
  if (out.bytes == nullptr) return 0;
  uint8_t* o = out.bytes;
  uint8_t* const o_end = out.bytes + out.room;

  uint64_t vertex = static_cast<uint64_t>(first_vertex);
  uint64_t number = static_cast<uint64_t>(first_number);
  // The last counter the loop takes: limit is a 32-bit count.
  const uint64_t last_number = static_cast<uint64_t>(limit);
  DecimalCounter a(vertex);
  DecimalCounter b(vertex + 1);
  DecimalCounter c(vertex + 2);
  int64_t passes = 0;
  while (number <= last_number && static_cast<size_t>(o_end - o) >= kFaceLineRoom) {
    if (passes != 0 && event_flag_set()) break;
    *o++ = 'f';
    *o++ = ' ';
    o = a.put(o);
    *o++ = ' ';
    o = b.put(o);
    *o++ = ' ';
    o = c.put(o);
    *o++ = kCr;
    *o++ = kLf;
    a.add(3);
    b.add(3);
    c.add(3);
    vertex += 3;
    ++number;
    ++passes;
  }
  if (passes == 0) return 0;
  ++counts.strides;
  counts.face_line_passes += passes;
  channel_write_commit(kObjChannel, static_cast<size_t>(o - out.bytes));
  v.face_vertex = static_cast<double>(vertex);
  v.face_number = static_cast<double>(number);
  return passes;
}

}  // namespace facetor
