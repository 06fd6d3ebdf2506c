// One stride of the bulk path: the passes are taken over the read-ahead bytes
// of channel 13 and written into the free room of channel 12's buffer; the
// channels hear of it once, when the stride ends (channel_read_consume,
// channel_write_commit), together with the variables the statements would
// have set. Until then nothing but the routine's own variables is touched,
// so a stride can stop before any pass and leave everything as it was after
// the last one taken.
#include "converter/bulk_scan.h"

#include <cmath>
#include <cstring>

#include "converter/bulk_number.h"
#include "converter/conversion_routine.h"
#include "files/channel_span.h"
#include "files/channels.h"
#include "runtime/byte_scan.h"
#include "runtime/errors.h"
#include "runtime/fpu.h"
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

int64_t bulk_scan_passes(ConversionVariables& v, int32_t* line_kept) {
  if (!stride_may_start()) return 0;
  const ReadSpan in = channel_read_span(kDxfChannel);
  if (in.count == 0) return 0;
  const WriteSpan out = channel_write_span(kObjChannel);
  const uint8_t* p = in.bytes;
  const uint8_t* const end = in.bytes + in.count;
  uint8_t* o = out.bytes;
  uint8_t* const o_end = out.bytes + out.room;
  ConversionProgress& progress = conversion_progress();

  int64_t passes = 0;
  int64_t faces_seen = 0;  // "3DFACE" passes taken, for the batch program's warning
  Line last{};    // line_buffer after the last pass taken: its trimmed line
  Line entity{};  // entity_name after it
  for (;;) {
    // 84 to 88: one line read, trimmed and compared.
    Line name;
    const uint8_t* q = take_line(p, end, &name);
    if (q == nullptr) break;
    name = trimmed(name);
    if (!is_face_name(name)) {
      // 175: the foot finds more text (the next byte is read ahead and is
      // not 26, so the end-passed flag is clear) and goes on.
      last = name;
      entity = name;
      p = q;
      ++passes;
      continue;
    }
    // A face: the event flag is looked at once per face.
    if (event_flag_set()) break;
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
    float n[18];
    bool plain = true;
    for (int k = 0; k < 18 && plain; ++k) {
      const Line t = trimmed(lines[k + 2]);
      plain = read_plain_single(t.text, t.length, &n[k]);
    }
    if (!plain) break;
    // 110 to 165: the corner tests, in single precision as the statements
    // do them.
    float corners = v.corner_count;
    if (n[0] == 10 && n[2] == 20 && n[4] == 30) corners = 1;
    if (n[6] == 11 && n[8] == 21 && n[10] == 31) corners = corners + 1;
    if (n[12] == 12 && n[14] == 22 && n[16] == 32) corners = corners + 1;
    const bool whole = corners == 3;
    if (whole && (o == nullptr || static_cast<size_t>(o_end - o) < kVertexLinesRoom)) break;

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
    if (whole) {
      // 167 to 171.
      o = put_vertex_line(o, v.x1, v.y1, v.z1);
      o = put_vertex_line(o, v.x2, v.y2, v.z2);
      o = put_vertex_line(o, v.x3, v.y3, v.z3);
      v.vertex_count = v.vertex_count + 3;
      v.face_count = static_cast<int32_t>(static_cast<uint32_t>(v.face_count) + 1u);
      progress.faces_written.store(v.face_count, std::memory_order_relaxed);
    }
    v.corner_count = 0;  // 173
    last = trimmed(lines[19]);
    entity = name;
    p = q;
    ++passes;
    ++faces_seen;
  }
  if (passes == 0) return 0;
  ++counts.strides;
  counts.scan_passes += passes;

  // The stride ends: the channels and the texts take the state of the last
  // pass.
  channel_read_consume(kDxfChannel, static_cast<size_t>(p - in.bytes), false);
  progress.faces_seen.store(progress.faces_seen.load(std::memory_order_relaxed) + faces_seen,
                            std::memory_order_relaxed);
  progress.dxf_bytes.store(channel_position(kDxfChannel), std::memory_order_relaxed);
  if (o != out.bytes) channel_write_commit(kObjChannel, static_cast<size_t>(o - out.bytes));
  uint8_t* buffer = v.line_buffer->text;
  std::memmove(buffer, last.text, last.length);
  std::memset(buffer + last.length, ' ', kLineMax - last.length);
  StringValue name = string_view_of(entity.text, static_cast<int32_t>(entity.length));
  string_assign(v.entity_name, &name);
  *line_kept = static_cast<int32_t>(last.length);
  return passes;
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
