// What the fuzz targets of the group reader (the default reader) share: a
// source of the input's bytes and a sink for the OBJ file and the material
// library that fail where a plan says, one conversion run with what it
// gave, and the checks of what must hold whatever the input:
// - the outcome is one of the defined ones, and a failure has its problem;
// - the OBJ file is whole lines (CR LF each) unless a write failed, and a
//   complete one ends in the three count lines, whose numbers are the
//   vertex and face lines written (and the outcome's);
// - every face line names vertices written before it.
// A check that fails prints what failed and traps, so that the fuzzer
// keeps the input.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "converter/drawing/any_layout_reader.h"
#include "converter/drawing/byte_stream.h"

namespace facetor::testing {

struct GroupReaderRun;
// The runs a target has made, shown when a check fails.
inline const GroupReaderRun* shown_runs[3] = {};
void show_run(const char* name, const GroupReaderRun& run);

[[noreturn]] inline void fuzz_failure(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  const char* names[3] = {"first run", "second run", "third run"};
  for (int i = 0; i < 3; ++i) {
    if (shown_runs[i] != nullptr) show_run(names[i], *shown_runs[i]);
  }
  __builtin_trap();
}
inline void must(bool holds, const char* what) {
  if (!holds) fuzz_failure(what);
}

// A run that takes longer than this is asked to stop, as a signal asks the
// program: work that is long by right (a large array of one INSERT) ends
// as a stop; a run that does not end at the stop hangs, which the fuzzer's
// own timeout catches.
inline constexpr auto kRunDeadline = std::chrono::seconds(5);
// What a sink takes before it reports a full disk: an input of a few
// kilobytes may place millions of faces.
inline constexpr size_t kSinkRoom = size_t{16} << 20;

// The bytes of the input read in pieces of at most `piece` bytes; the
// `fail_at`th read fails, or reports a stop (0: none). Once failed or
// stopped it stays so. Its reads and stop checks may come from any thread.
class PlannedSource : public ByteSource {
 public:
  enum class Fault { kNone, kReadFails, kStop };
  PlannedSource(std::string_view bytes, size_t piece, Fault fault = Fault::kNone, uint64_t at = 0)
      : bytes_(bytes), piece_(piece == 0 ? 1 : piece), fault_(fault), at_(at),
        deadline_(std::chrono::steady_clock::now() + kRunDeadline) {}

  ptrdiff_t read(uint8_t* into, size_t n) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (failed_) return kFailed;
    if (stopped_.load()) return kStopped;
    const uint64_t count = ++reads_;
    if (fault_ != Fault::kNone && count == at_) {
      fired_ = true;
      if (fault_ == Fault::kReadFails) {
        failed_ = true;
        return kFailed;
      }
      stopped_.store(true);
      return kStopped;
    }
    if (past_deadline()) return kStopped;
    const size_t take = std::min({n, piece_, bytes_.size() - offset_});
    std::memcpy(into, bytes_.data() + offset_, take);
    offset_ += take;
    return static_cast<ptrdiff_t>(take);
  }
  std::string problem() const override { return "Input/output error"; }
  bool stop_requested() override { return stopped_.load() || past_deadline(); }

  bool fired() const { return fired_; }
  bool deadline_passed() const { return deadline_passed_.load(); }

 private:
  bool past_deadline() {
    if (deadline_passed_.load()) return true;
    if (std::chrono::steady_clock::now() < deadline_) return false;
    deadline_passed_.store(true);
    stopped_.store(true);
    return true;
  }

  std::string_view bytes_;
  size_t piece_;
  Fault fault_;
  uint64_t at_;
  std::chrono::steady_clock::time_point deadline_;
  std::mutex lock_;
  size_t offset_ = 0;
  uint64_t reads_ = 0;
  bool failed_ = false;
  bool fired_ = false;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> deadline_passed_{false};
};

// Keeps what it is given until the `fail_at`th write, which fails whole or,
// torn, after its first `torn_bytes` bytes (a disk that fills up part way);
// every write after a failure fails too, and so does one that would pass
// kSinkRoom. Its writes may come from the writer's thread.
class PlannedSink : public ByteSink {
 public:
  enum class Fault { kNone, kWriteFails, kTornWrite };
  explicit PlannedSink(Fault fault = Fault::kNone, uint64_t at = 0, size_t torn_bytes = 0)
      : fault_(fault), at_(at), torn_bytes_(torn_bytes) {}

  bool write(const uint8_t* bytes, size_t n) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (failed_) return false;
    const uint64_t count = ++writes_;
    if (fault_ != Fault::kNone && count == at_) {
      fired_ = true;
      failed_ = true;
      if (fault_ == Fault::kTornWrite) bytes_.append(reinterpret_cast<const char*>(bytes), std::min(n, torn_bytes_));
      return false;
    }
    if (bytes_.size() + n > kSinkRoom) {
      full_ = true;
      failed_ = true;
      return false;
    }
    bytes_.append(reinterpret_cast<const char*>(bytes), n);
    return true;
  }
  bool finish() override {
    std::lock_guard<std::mutex> hold(lock_);
    return !failed_;
  }
  std::string problem() const override { return "No space left on device"; }

  std::string bytes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
  }
  bool fired() const {
    std::lock_guard<std::mutex> hold(lock_);
    return fired_;
  }
  bool full() const {
    std::lock_guard<std::mutex> hold(lock_);
    return full_;
  }

 private:
  Fault fault_;
  uint64_t at_;
  size_t torn_bytes_;
  mutable std::mutex lock_;
  std::string bytes_;
  uint64_t writes_ = 0;
  bool failed_ = false;
  bool fired_ = false;
  bool full_ = false;
};

// The allocations the seam counts (tests/support/allocation_faults): those
// of the thread that runs the conversion, while it runs.
inline thread_local bool converting = false;
inline bool counts_allocation() { return converting; }

// One conversion and what it gave.
struct GroupReaderRun {
  AnyLayoutOutcome outcome;
  bool out_of_memory = false;  // std::bad_alloc came out of it (the program's critical error)
  std::string obj;
  std::string mtl;
  bool long_run = false;  // stopped at the deadline, or a sink was full
};

inline GroupReaderRun convert_planned(PlannedSource& source, PlannedSink& obj, PlannedSink* mtl,
                                      const AnyLayoutOptions& given) {
  AnyLayoutOptions options = given;
  options.materials = mtl;
  options.materials_name = mtl != nullptr ? "fuzz.mtl" : "";
  GroupReaderRun run;
  converting = true;
  try {
    run.outcome = convert_any_layout(source, obj, options);
  } catch (const std::bad_alloc&) {
    run.out_of_memory = true;
  }
  converting = false;
  run.obj = obj.bytes();
  if (mtl != nullptr) run.mtl = mtl->bytes();
  run.long_run = source.deadline_passed() || obj.full() || (mtl != nullptr && mtl->full());
  return run;
}

inline void show_run(const char* name, const GroupReaderRun& run) {
  static const char* const statuses[] = {"done", "unreadable", "output failed", "stopped"};
  const int status = static_cast<int>(run.outcome.status);
  std::fprintf(stderr, "%s: %s%s, problem [%s], %lld vertices, %lld faces, %zu OBJ bytes%s%s\n", name,
               status >= 0 && status < 4 ? statuses[status] : "?", run.out_of_memory ? " (out of memory)" : "",
               run.outcome.problem.c_str(), static_cast<long long>(run.outcome.vertices),
               static_cast<long long>(run.outcome.faces), run.obj.size(), run.outcome.truncated ? ", truncated" : "",
               run.long_run ? ", a long run" : "");
  for (const std::string& w : run.outcome.warnings) std::fprintf(stderr, "  warning: %s\n", w.c_str());
}

// --- the shape of an OBJ file ---------------------------------------------------

struct ObjShape {
  bool whole_lines = true;  // empty, or ending in CR LF
  bool counted = false;     // ending in the three count lines
  int64_t vertex_lines = 0;
  int64_t face_lines = 0;
  int64_t counted_vertices = -1;
  int64_t counted_faces = -1;
  bool faces_name_written_vertices = true;
  size_t most_corners = 0;
};

// The whole number at the start of text, -1 when there is none.
inline int64_t leading_number(std::string_view text, size_t* used) {
  int64_t value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 18) value = value * 10 + (text[i++] - '0');
  *used = i;
  return i == 0 ? -1 : value;
}

inline ObjShape obj_shape(const std::string& obj) {
  ObjShape shape;
  shape.whole_lines = obj.empty() || (obj.size() >= 2 && obj.compare(obj.size() - 2, 2, "\r\n") == 0);
  std::string_view lines[3];  // the last three
  size_t at = 0;
  while (at < obj.size()) {
    const size_t end = obj.find("\r\n", at);
    if (end == std::string::npos) break;
    const std::string_view line(obj.data() + at, end - at);
    at = end + 2;
    lines[0] = lines[1];
    lines[1] = lines[2];
    lines[2] = line;
    if (line.rfind("v ", 0) == 0) {
      ++shape.vertex_lines;
    } else if (line.rfind("f ", 0) == 0) {
      ++shape.face_lines;
      size_t corners = 0;
      size_t i = 2;
      while (i < line.size()) {
        size_t used = 0;
        const int64_t k = leading_number(line.substr(i), &used);
        if (k < 1 || k > shape.vertex_lines) shape.faces_name_written_vertices = false;
        if (used == 0) break;
        ++corners;
        i += used;
        while (i < line.size() && line[i] == ' ') ++i;
      }
      shape.most_corners = std::max(shape.most_corners, corners);
    }
  }
  size_t used = 0;
  const auto counts_line = [&](std::string_view line, std::string_view tail, int64_t* value) {
    if (line.rfind("# ", 0) != 0) return false;
    *value = leading_number(line.substr(2), &used);
    return *value >= 0 && line.substr(2 + used) == tail;
  };
  int64_t normals = -1;
  shape.counted = counts_line(lines[0], " vertices", &shape.counted_vertices) &&
                  counts_line(lines[1], " normals ", &normals) && normals == 0 &&
                  counts_line(lines[2], " elements ", &shape.counted_faces);
  if (!shape.counted) shape.counted_vertices = shape.counted_faces = -1;
  return shape;
}

// The faults that fired in a run.
struct FiredFaults {
  bool read = false;    // a read failed
  bool stop = false;    // a read reported a stop
  bool output = false;  // a write of the OBJ file or the library failed
  bool allocation = false;  // an allocation of the converting thread failed
};

// What holds of every run, whatever its input and faults. After a failed
// write the bytes that reached the sink may end inside a line (the program
// cuts them back to the last whole line).
inline void check_run(const GroupReaderRun& run, bool quads, const FiredFaults& fired) {
  using Status = AnyLayoutOutcome::Status;
  const ObjShape shape = obj_shape(run.obj);
  must(shape.faces_name_written_vertices, "a face line names a vertex not written before it");
  if (!quads && shape.face_lines > 0) must(shape.most_corners == 3, "a face line of triangles with more corners");
  if (run.out_of_memory) return;
  const AnyLayoutOutcome& o = run.outcome;
  const bool whole_lines_due = !fired.output;
  switch (o.status) {
    case Status::kDone:
      must(!fired.read, "a failed read reported as done");
      must(!fired.stop, "a stop reported as done");
      must(!fired.output, "a failed write reported as done");
      must(shape.whole_lines, "a complete OBJ file ends inside a line");
      must(run.obj.empty() || shape.counted, "a complete OBJ file without its count lines");
      if (shape.counted) {
        must(shape.counted_vertices == shape.vertex_lines, "the vertex count is not the vertex lines written");
        must(shape.counted_faces == shape.face_lines, "the element count is not the face lines written");
      }
      must(o.vertices == shape.vertex_lines, "the outcome's vertices are not the vertex lines written");
      must(o.faces == shape.face_lines, "the outcome's faces are not the face lines written");
      break;
    case Status::kUnreadable:
      must(!o.problem.empty(), "an unreadable file without its problem");
      if (whole_lines_due) must(shape.whole_lines, "the OBJ file of an unreadable drawing ends inside a line");
      must(!shape.counted, "the OBJ file of an unreadable drawing has its count lines");
      break;
    case Status::kStopped:
      must(fired.stop || run.long_run, "a stop that nothing asked for");
      if (whole_lines_due) must(shape.whole_lines, "the OBJ file of a stopped run ends inside a line");
      must(!shape.counted, "the OBJ file of a stopped run has its count lines");
      break;
    case Status::kOutputFailed:
      must(fired.output || run.long_run, "a write failed where none was made to");
      must(!o.problem.empty(), "a failed write without its problem");
      break;
    default:
      fuzz_failure("an outcome that is none of the defined ones");
  }
}

// Whether two runs gave the same: outcome, problem, warnings, counts and bytes.
inline bool same_runs(const GroupReaderRun& a, const GroupReaderRun& b) {
  return a.out_of_memory == b.out_of_memory && a.outcome.status == b.outcome.status &&
         a.outcome.problem == b.outcome.problem && a.outcome.warnings == b.outcome.warnings &&
         a.outcome.truncated == b.outcome.truncated && a.outcome.faces == b.outcome.faces &&
         a.outcome.vertices == b.outcome.vertices && a.obj == b.obj && a.mtl == b.mtl;
}

inline bool starts_with(const std::string& whole, const std::string& part) {
  return whole.compare(0, part.size(), part) == 0;
}

}  // namespace facetor::testing
