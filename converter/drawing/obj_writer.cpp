/*
 * Vertices and polygons from the caller become compact records in one of two batches, and the
 * records become OBJ text in chunks_. A batch handed over goes to the writer's own formatting
 * thread, or to the ObjUnits of a parallel run once set_units() has named them. The counters
 * handed_word_ and formatted_word_ tell each thread which buffer it may touch, and chunks_ and
 * text_ belong to the formatting thread until drain() has joined it. finish() drains, then adds
 * the counts and the material library; abandon() only brings out what was taken. Once failed_ is
 * set, no further vertex or polygon is accepted.
 */
#include "converter/drawing/obj_writer.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "converter/text/obj_text.h"
#include "platform/thread_wait.h"

namespace facetor {

ObjWriter::ObjWriter(ByteSink& sink, const ObjWriterOptions& options)
    : sink_(sink),
      quads_(options.quads),
      y_up_(options.y_up),
      materials_sink_(options.materials),
      head_(obj_header() + kObjLineEnd),
      chunks_(sink) {
  if (materials_sink_ != nullptr) head_ += obj_material_library_line(options.materials_name);
  text_.materials = records_start_.materials = materials_sink_ != nullptr;
  for (auto& b : batches_) b.reserve(kBatchBytes + 4 * obj_text::kLineRoom);
}

ObjWriter::~ObjWriter() {
  // A std::thread destroyed while joinable ends the program, so it is joined here. Neither chunks_
  // nor the sink is finished by this.
  if (thread_.joinable()) drain();
}

// --- the caller's side ---------------------------------------------------------

bool ObjWriter::start() {
  if (started_) return true;
  started_ = true;
  // The header is queued as a record like the rest, so it keeps its place ahead of the first
  // vertex.
  batch().text(head_.data(), head_.size());
  return true;
}

void ObjWriter::note_write_failure(const std::string& problem) {
  // The first write failure is the one kept; problem() prefers it to a limit reached.
  if (write_failed_) return;
  write_failed_ = true;
  write_problem_ = problem;
}

const std::string& ObjWriter::problem() const { return write_failed_ ? write_problem_ : limit_problem_; }

bool ObjWriter::too_many(const char* what) {
  // The thread ends first, so that what it tells of its writes can be read.
  drain();
  failed_ = true;
  limit_problem_ =
      std::string("more ") + what + " than an OBJ file can number (" + std::to_string(kMostNumbered) + ")";
  return false;
}

bool ObjWriter::vertex(const Point3& p) {
  if (failed_ || !start()) return false;
  if (vertices_ == kMostNumbered) return too_many("vertices");
  // With y_up_ the point is turned about the x axis, which keeps the faces' orientation: (1, 2, 3)
  // becomes (1, 3, -2).
  batch().vertex(p[0], y_up_ ? p[2] : p[1], y_up_ ? -p[1] : p[2]);
  ++vertices_;
  return batch_room() || (failed_ = true, false);
}

bool ObjWriter::vertex(const Point3& p, const uint64_t* decimals) {
  if (failed_ || !start()) return false;
  if (vertices_ == kMostNumbered) return too_many("vertices");
  if (y_up_) {
    const double xyz[3] = {p[0], p[2], -p[1]};
    // The packed decimals must follow their coordinates through the turn, sign included, or the
    // text would disagree with the doubles.
    const uint64_t text[3] = {decimals[0], decimals[2], decimal_negated(decimals[1])};
    batch().vertex(xyz, text);
  } else {
    batch().vertex(p.data(), decimals);
  }
  ++vertices_;
  return batch_room() || (failed_ = true, false);
}

bool ObjWriter::polygon(const int64_t* numbers, size_t n) {
  if (failed_) return false;
  if (n < 3) return true;
  if (!start()) return false;
  // With quads_ a polygon of any size stays one face line; otherwise n corners give n - 2
  // triangles, so 6 corners count as 4 lines.
  const int64_t lines = quads_ || n == 3 ? 1 : static_cast<int64_t>(n) - 2;
  // Compared by subtraction, so that the sum cannot overflow, and before anything is recorded.
  if (lines > kMostNumbered - faces_) return too_many("faces");
  RecordBuffer& b = batch();
  if (group_ != record_group_ || colour_ != record_colour_) {
    b.style(group_, colour_);
    record_group_ = group_;
    record_colour_ = colour_;
    use_colour(colour_);
  }
  if (lines == 1) {
    // A tag byte, the corner count and the corners, four bytes each: a quad takes 1 + 4 * 5 = 21
    // bytes.
    const size_t bytes = 1 + sizeof(uint32_t) * (n + 1);
    uint8_t* at = b.room(bytes);
    *at++ = static_cast<uint8_t>(ObjRecord::kFace);
    at = RecordBuffer::put(at, static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) at = RecordBuffer::put(at, static_cast<uint32_t>(numbers[k]));
    b.used(bytes);
  } else {
    const uint32_t first = static_cast<uint32_t>(numbers[0]);
    // A fan around the first corner: corners 0 to 4 give (0,1,2), (0,2,3) and (0,3,4).
    for (size_t k = 1; k + 1 < n; ++k) {
      b.triangle(first, static_cast<uint32_t>(numbers[k]), static_cast<uint32_t>(numbers[k + 1]));
    }
  }
  faces_ += lines;
  return batch_room() || (failed_ = true, false);
}

bool ObjWriter::hand_over() {
  if (units_ != nullptr) {
    if (units_->records_full()) return true;
    units_failed();
    return false;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { format_loop(); });
  ++handed_;
  // The release store makes the batch's records visible to the thread, which loads this word with
  // acquire.
  handed_word_.store(static_cast<uint32_t>(handed_) & kCountMask, std::memory_order_release);
  word_wake_all(handed_word_);
  // The next batch reuses the buffer of batch handed_ - 2: at most one
  // handed batch may be left unformatted.
  for (;;) {
    const uint32_t formatted = formatted_word_.load(std::memory_order_acquire);
    // With batches 0, 1 and 2 handed over, batch 3 needs the buffer of batch 1, so two must be
    // formatted: 3 - 2 = 1 passes. The mask keeps the difference right when the counter wraps.
    if (((static_cast<uint32_t>(handed_) - formatted) & kCountMask) <= 1) break;
    word_wait(formatted_word_, formatted, std::chrono::nanoseconds(-1));
  }
  // Relaxed is enough: the flag is set before the release store of formatted_word_ that was just
  // acquired. A failure in the batch still being formatted shows at a later hand-over or in
  // drain().
  const bool ok = !thread_failed_.load(std::memory_order_relaxed);
  batch().clear();
  if (!ok) {
    drain();
    return false;
  }
  return true;
}

bool ObjWriter::drain() {
  if (units_ != nullptr) {
    if (!units_->drain()) units_failed();
    return !write_failed_;
  }
  if (thread_.joinable()) {
    // The stop bit is added beside the count, and format_loop() heeds it only when no handed batch
    // is left, so nothing handed over is lost.
    handed_word_.fetch_or(kStopping, std::memory_order_release);
    word_wake_all(handed_word_);
    thread_.join();
  }
  // The batch being filled, on this thread.
  RecordBuffer& rest = batch();
  // This must come after the join: the earlier batches have to be in chunks_ first, and only then
  // may this thread use it.
  if (!chunks_.failed() && !rest.empty()) format_batch(rest);
  rest.clear();
  if (chunks_.failed()) note_write_failure(chunks_.problem());
  return !write_failed_;
}

void ObjWriter::format_loop() {
  uint32_t formatted = formatted_word_.load(std::memory_order_relaxed);
  for (;;) {
    const uint32_t handed = handed_word_.load(std::memory_order_acquire);
    if ((handed & kCountMask) == formatted) {
      if ((handed & kStopping) != 0) return;
      word_wait(handed_word_, handed, std::chrono::nanoseconds(-1));
      continue;
    }
    // After a failed write the later batches go by unwritten, so that the
    // caller's thread never waits for nothing.
    const bool written = !chunks_.failed() && format_batch(batches_[formatted % 2]);
    if (!written) thread_failed_.store(true, std::memory_order_relaxed);
    formatted = (formatted + 1) & kCountMask;
    formatted_word_.store(formatted, std::memory_order_release);
    word_wake_all(formatted_word_);
  }
}

void ObjWriter::abandon() {
  if (!started_ || ended_) return;
  // Setting ended_ makes this and finish() exclude each other, so the sink is finished at most
  // once.
  ended_ = failed_ = true;
  if (!drain()) return;
  if (!chunks_.flush()) {
    note_write_failure(chunks_.problem());
  } else if (!sink_.finish()) {
    note_write_failure(sink_.problem());
  }
}

bool ObjWriter::finish() {
  // Calling start() here gives a drawing without any geometry its header too.
  if (failed_ || ended_ || !start()) return false;
  failed_ = ended_ = true;  // nothing more is taken
  if (!drain()) return false;
  char* o = chunks_.room(obj_text::kCountLinesRoom);
  if (o != nullptr) chunks_.advance(obj_text::put_count_lines(o, vertices_, faces_));
  if (o == nullptr || !chunks_.flush()) {
    note_write_failure(chunks_.problem());
    return false;
  }
  if (!sink_.finish()) {
    note_write_failure(sink_.problem());
    return false;
  }
  if (materials_sink_ != nullptr && !materials_.write(*materials_sink_, obj_header())) {
    note_write_failure("the material library: " + materials_sink_->problem());
    return false;
  }
  return true;
}

bool ObjWriter::format_batch(const RecordBuffer& records) {
  return format_obj_records(records.data(), records.data() + records.size(), text_, chunks_);
}

// --- a parallel run's side --------------------------------------------------------

void ObjWriter::set_units(ObjUnits* units) {
  // What was written before goes out first, on this thread from now on.
  if (thread_.joinable()) drain();
  // This catches a batch that never reached a thread; after a drain() above it is already empty.
  if (!batch().empty()) {
    if (!chunks_.failed()) format_batch(batch());
    batch().clear();
  }
  if (chunks_.failed()) {
    note_write_failure(chunks_.problem());
    failed_ = true;
  }
  units_ = units;
  records_start_ = text_state();
}

ObjTextState ObjWriter::text_state() const {
  ObjTextState s;
  s.materials = materials_sink_ != nullptr;
  s.group = record_group_;
  s.colour = s.materials ? record_colour_ : kNoOwnColour;
  return s;
}

void ObjWriter::seal(RecordBuffer& into) {
  // The buffers change places instead of being copied. The new batch then begins in the style last
  // recorded, which records_start_ keeps.
  std::swap(into, batch());
  batch().clear();
  records_start_ = text_state();
}

bool ObjWriter::take_counts(int64_t vertices, int64_t face_lines) {
  // Both limits are checked before either count moves, so a refusal leaves the two unchanged.
  if (vertices > kMostNumbered - vertices_ || face_lines > kMostNumbered - faces_) return false;
  vertices_ += vertices;
  faces_ += face_lines;
  return true;
}

void ObjWriter::units_failed() {
  failed_ = true;
  if (chunks_.failed()) note_write_failure(chunks_.problem());
}

}  // namespace facetor
