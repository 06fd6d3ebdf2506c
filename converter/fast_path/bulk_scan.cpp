// One stride of the bulk path on the program thread: the passes are taken
// over the read-ahead bytes of channel 13 and written into the free room of
// channel 12's buffer; the channels hear of it once, when the stride ends
// (channel_read_consume, channel_write_commit), together with the variables
// the statements would have set. Until then nothing but the routine's own
// variables is touched, so a stride can stop before any pass and leave
// everything as it was after the last one taken.
#include "converter/fast_path/bulk_scan.h"

#include <cstring>

#include "converter/fast_path/bulk_passes.h"
#include "converter/fast_path/bulk_stride.h"
#include "converter/routine/conversion_progress.h"
#include "converter/text/obj_text.h"
#include "files/channel_span.h"
#include "files/channels.h"
#include "runtime/errors.h"
#include "runtime/fpu.h"
#include "runtime/string_value.h"

namespace facetor {

namespace bulk {

namespace {
// Written by bulk_path_start_run at the routine's entry, read by the
// strides of that run; program thread only.
BulkPathOptions options_of_run;
}  // namespace

const BulkPathOptions& run_options() { return options_of_run; }

void set_face_variables(ConversionVariables& v, const float n[18]) {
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
}

void count_faces_written(ConversionVariables& v, int64_t faces) {
  if (faces == 0) return;
  for (int64_t f = 0; f < faces; ++f) v.vertex_count = v.vertex_count + 3;
  v.face_count = static_cast<int32_t>(static_cast<uint32_t>(v.face_count) + static_cast<uint32_t>(faces));
  conversion_progress().faces_written.store(v.face_count, std::memory_order_relaxed);
}

void end_stride(ConversionVariables& v, Line last, Line entity, int32_t* line_kept) {
  uint8_t* buffer = v.line_buffer->text;
  std::memmove(buffer, last.text, last.length);
  std::memset(buffer + last.length, ' ', kLineKept - last.length);
  StringValue name = string_view_of(entity.text, static_cast<int32_t>(entity.length));
  string_assign(v.entity_name, &name);
  *line_kept = static_cast<int32_t>(last.length);
  ConversionProgress& progress = conversion_progress();
  progress.dxf_bytes.store(channel_position(kDxfChannel), std::memory_order_relaxed);
}

}  // namespace bulk

namespace {

using bulk::Line;

BulkCounts counts;

inline bool event_flag_set() { return error_state().event_flag.load(std::memory_order_relaxed) != 0; }

// Whether a stride may start: the statements would run with no error
// pending and the event flag clear, and the number reader's arithmetic holds.
inline bool stride_may_start() {
  return bulk::run_options().enabled && !error_pending() && !event_flag_set() && fpu_extended_and_to_nearest();
}

// The passes of the program thread's own stride over the channel's
// read-ahead bytes: each line pass, and each face pass whose numbers it can
// read and whose lines fit the room left, until the bytes run out, the event
// flag is set, or a face needs the statements.
int64_t serial_stride(ConversionVariables& v, int32_t* line_kept) {
  const ReadSpan in = channel_read_span(bulk::kDxfChannel);
  if (in.count == 0) return 0;
  const WriteSpan out = channel_write_span(bulk::kObjChannel);
  const uint8_t* p = in.bytes;
  const uint8_t* const end = in.bytes + in.count;
  uint8_t* o = out.bytes;
  uint8_t* const o_end = out.bytes + out.room;

  int64_t passes = 0;
  int64_t faces_seen = 0;
  int64_t faces_written = 0;
  Line last;
  Line entity;
  float face_numbers[18] = {};
  bool face_taken = false;
  for (;;) {
    // 84 to 88: one line read, trimmed and compared.
    Line name;
    const uint8_t* q = bulk::take_line(p, end, &name);
    if (q == nullptr) break;
    name = bulk::trimmed(name);
    if (!bulk::is_face_name(name)) {
      // 175: the foot finds more text (the next byte is read ahead and is
      // not 26, so the end-passed flag is clear) and goes on.
      last = name;
      entity = name;
      p = q;
      ++passes;
      continue;
    }
    // 90 to 173: the face pass, into a record of its own until it is known
    // to be taken.
    if (event_flag_set()) break;
    bulk::FacePass f;
    if (!bulk::read_face_pass(q, end, &f) || !f.readable) break;
    if (f.whole) {
      if (o == nullptr || static_cast<size_t>(o_end - o) < bulk::kVertexLinesRoom) break;
      o = bulk::put_face_vertices(o, f.numbers);
      ++faces_written;
    }
    std::memcpy(face_numbers, f.numbers, sizeof face_numbers);
    face_taken = true;
    last = f.last;
    entity = name;
    p = f.next;
    ++passes;
    ++faces_seen;
  }
  if (passes == 0) return 0;
  ++counts.strides;
  counts.scan_passes += passes;
  if (face_taken) {
    bulk::set_face_variables(v, face_numbers);
    bulk::count_faces_written(v, faces_written);
  }
  ConversionProgress& progress = conversion_progress();
  progress.faces_seen.store(progress.faces_seen.load(std::memory_order_relaxed) + faces_seen,
                            std::memory_order_relaxed);
  channel_read_consume(bulk::kDxfChannel, static_cast<size_t>(p - in.bytes), false);
  if (o != out.bytes) channel_write_commit(bulk::kObjChannel, static_cast<size_t>(o - out.bytes));
  bulk::end_stride(v, last, entity, line_kept);
  return passes;
}

}  // namespace

BulkCounts& bulk_counts() { return counts; }
void bulk_counts_reset() { counts = BulkCounts{}; }

void bulk_path_start_run(const BulkPathOptions& options) {
  bulk::options_of_run = options;
  if (bulk::options_of_run.jobs < 1) bulk::options_of_run.jobs = 1;
  if (bulk::options_of_run.window_from < 0) bulk::options_of_run.window_from = 0;
  bulk::windows_start_run();
}
void bulk_path_end_scan() { bulk::windows_start_run(); }

int64_t bulk_scan_passes(ConversionVariables& v, int32_t* line_kept) {
  if (!stride_may_start() || v.corner_count != 0) return 0;
  if (bulk::run_options().jobs > 1) {
    if (const int64_t taken = bulk::take_from_windows(v, line_kept); taken != 0) return taken;
  }
  return serial_stride(v, line_kept);
}

int64_t bulk_face_line_passes(ConversionVariables& v, long double limit) {
  if (!stride_may_start()) return 0;
  // Whole counters well below 10^15, where the double additions are exact
  // and a whole double's text form is its decimal digits.
  constexpr double kCounterMax = 1e14;
  const double first_vertex = v.face_vertex;
  const double first_number = v.face_number;
  if (!(first_vertex >= 1 && first_vertex < kCounterMax &&
        first_vertex == static_cast<double>(static_cast<uint64_t>(first_vertex))))
    return 0;
  if (!(first_number >= 1 && first_number < kCounterMax &&
        first_number == static_cast<double>(static_cast<uint64_t>(first_number))))
    return 0;
  if (!(static_cast<long double>(first_number) <= limit)) return 0;
  const WriteSpan out = channel_write_span(bulk::kObjChannel);
  if (out.bytes == nullptr) return 0;
  uint8_t* o = out.bytes;
  uint8_t* const o_end = out.bytes + out.room;

  uint64_t vertex = static_cast<uint64_t>(first_vertex);
  uint64_t number = static_cast<uint64_t>(first_number);
  // The last counter the loop takes: limit is a 32-bit count.
  const uint64_t last_number = static_cast<uint64_t>(limit);
  obj_text::DecimalCounter a(vertex);
  obj_text::DecimalCounter b(vertex + 1);
  obj_text::DecimalCounter c(vertex + 2);
  int64_t passes = 0;
  while (number <= last_number && static_cast<size_t>(o_end - o) >= obj_text::kCountedFaceLineRoom) {
    if (passes != 0 && event_flag_set()) break;
    o = reinterpret_cast<uint8_t*>(obj_text::put_face_line(reinterpret_cast<char*>(o), a, b, c));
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
  channel_write_commit(bulk::kObjChannel, static_cast<size_t>(o - out.bytes));
  v.face_vertex = static_cast<double>(vertex);
  v.face_number = static_cast<double>(number);
  return passes;
}

}  // namespace facetor
