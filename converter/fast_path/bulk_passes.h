// The passes of the scan loop read straight from bytes in memory: what the
// statements 84 to 175 do with one line, or with a "3DFACE" line and the 20
// lines after it, and what they write, with the outcome the statements would
// give. Both the program thread's own strides and the workers' pieces use
// them; nothing here touches a channel or a shared word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter/routine/conversion_variables.h"
#include "converter/text/obj_text.h"
#include "runtime/byte_scan.h"
#include "runtime/number_read.h"
#include "runtime/number_text.h"

namespace facetor::bulk {

inline constexpr uint8_t kCr = 13;
inline constexpr uint8_t kLf = 10;
inline constexpr uint8_t kEndOfText = 26;
// What line_buffer keeps of a line.
inline constexpr size_t kLineKept = static_cast<size_t>(kLineBufferLength);

struct Line {
  const uint8_t* text = nullptr;
  size_t length = 0;
};

// Takes the line at p as a line read would: the bytes up to CR or LF, the
// line end and its partner byte (LF after CR, CR after LF). Returns the
// first byte of the next line, or nullptr when the read is not one that can
// be done from these bytes: the line end or the byte after the line end and
// its partner is not among them (that byte tells whether the end of the
// text follows), or a byte 26 ends the line or follows it (the end of the
// text, where the end-passed flag is set).
[[gnu::always_inline]] inline const uint8_t* take_line(const uint8_t* p, const uint8_t* end, Line* line) {
  const size_t at = offset_of_first_of(p, static_cast<size_t>(end - p), kCr, kLf, kEndOfText);
  const uint8_t* stop = p + at;
  if (stop == end || *stop == kEndOfText) return nullptr;
  const uint8_t partner = *stop == kLf ? kCr : kLf;
  const uint8_t* next = stop + 1;
  if (next >= end) return nullptr;
  if (*next == partner && ++next >= end) return nullptr;
  if (*next == kEndOfText) return nullptr;
  line->text = p;
  line->length = at;
  return next;
}

// The line as line_buffer holds it after the trim of statement 86: its first
// 80 bytes, without the spaces (32) at either end.
[[gnu::always_inline]] inline Line trimmed(Line l) {
  if (l.length > kLineKept) l.length = kLineKept;
  while (l.length != 0 && l.text[l.length - 1] == ' ') --l.length;
  while (l.length != 0 && l.text[0] == ' ') {
    ++l.text;
    --l.length;
  }
  return l;
}

[[gnu::always_inline]] inline bool is_face_name(const Line& l) {
  return l.length == 6 && std::memcmp(l.text, "3DFACE", 6) == 0;
}

// The single that the statements store for a trimmed value line (read to
// the 64-bit significand, then rounded), or false when only the statements
// can read it: a radix number too long for 64 bits raises an error there.
// Needs the x87 unit at 64-bit precision and rounding to nearest.
[[gnu::always_inline]] inline bool line_single(const Line& t, float* out) {
  long double x;
  if (!read_number_quick(t.text, t.length, &x)) {
    bool overflow = false;
    x = parse_number(t.text, t.length, &overflow);
    if (overflow) return false;
  }
  *out = number_to_single(x);
  return true;
}

// What one face pass read: the 20 lines after its "3DFACE" line.
struct FacePass {
  const uint8_t* next = nullptr;       // the line after them
  const uint8_t* last_line = nullptr;  // the first byte of the 20th
  Line last;                           // the 20th, trimmed: line_buffer after the pass
  float numbers[18];              // code1, x1, code2, y1, code3, z1, code1, x2, ...
  bool whole = false;             // the corner tests passed: three "v " lines
  bool readable = true;           // false: a number only the statements read
};

// Reads the face pass whose "3DFACE" line ends at q (q is the first byte of
// the line after it). False when its lines are not all in [q, end) (or a
// byte 26 comes first): the pass is not one these bytes can take.
[[gnu::always_inline]] inline bool read_face_pass(const uint8_t* q, const uint8_t* end, FacePass* f) {
  Line lines[20];
  for (Line& l : lines) {
    q = take_line(q, end, &l);
    if (q == nullptr) return false;
  }
  f->next = q;
  f->last_line = lines[19].text;
  f->last = trimmed(lines[19]);
  float* n = f->numbers;
  for (int k = 0; k < 18; ++k) {
    if (!line_single(trimmed(lines[k + 2]), &n[k])) {
      f->readable = false;
      return true;
    }
  }
  f->readable = true;
  // 110 to 165: the corner tests, in single precision as the statements do
  // them; corner_count is 0 at every first corner.
  float corners = 0;
  if (n[0] == 10 && n[2] == 20 && n[4] == 30) corners = 1;
  if (n[6] == 11 && n[8] == 21 && n[10] == 31) corners = corners + 1;
  if (n[12] == 12 && n[14] == 22 && n[16] == 32) corners = corners + 1;
  f->whole = corners == 3;
  return true;
}

// The three "v " lines of a whole face (167 to 169), at o; needs
// kVertexLinesRoom bytes.
inline constexpr size_t kVertexLinesRoom = 3 * obj_text::kVertexLineRoom;
[[gnu::always_inline]] inline uint8_t* put_face_vertices(uint8_t* o, const float* n) {
  char* t = reinterpret_cast<char*>(o);
  t = obj_text::put_vertex_line(t, n[1], n[3], n[5]);
  t = obj_text::put_vertex_line(t, n[7], n[9], n[11]);
  t = obj_text::put_vertex_line(t, n[13], n[15], n[17]);
  return reinterpret_cast<uint8_t*>(t);
}

}  // namespace facetor::bulk
