#include "app/any_layout_run.h"

#include <sched.h>
#include <unistd.h>

#include <new>
#include <optional>
#include <system_error>

#include "app/batch_names.h"
#include "app/batch_options.h"
#include "app/call_interrupts.h"
#include "app/drawing_files.h"
#include "app/output_names.h"
#include "converter/drawing/any_layout_reader.h"
#include "platform/fs.h"
#include "runtime/failure.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

constexpr char kProgram[] = "facetor-batch: ";

bool stop_asked() { return process_flags().stop_request.load(std::memory_order_relaxed) != 0; }

void add_line(std::string& lines, const std::string& name, const std::string& what) {
  lines += kProgram + name + ": " + what + "\n";
}

bool runs_out_of_memory(const std::system_error& e) {
  return e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory;
}

// The run of one job, with the sinks it leaves behind for the clean-up
// after a failure.
class DrawingConversion {
 public:
  DrawingConversion(const DrawingJob& job, DrawingCounts* counts) : job_(job), counts_(counts) {}

  void run(DrawingResult& r);
  // What is left after a failure or a stop: files cut back to whole lines,
  // or (with `many`) removed.
  void clean_up();

 private:
  bool checks_pass(const BatchDxf& dxf, DrawingResult& r);
  void take_outcome(const AnyLayoutOutcome& outcome, DrawingResult& r);
  bool commit(DrawingResult& r);

  const DrawingJob& job_;
  DrawingCounts* counts_;
  std::optional<DrawingSink> obj_;
  std::optional<DrawingSink> mtl_;
};

// Nothing is written over the input, whatever name or descriptor leads to
// it; status 2 and nothing touched.
bool DrawingConversion::checks_pass(const BatchDxf& dxf, DrawingResult& r) {
  Failure refused;
  if (job_.obj_name == kStandardStream) {
    refused = batch_standard_output_check(dxf);
  } else if (batch_path_is_dxf(job_.obj_name, dxf)) {
    refused = Failure(job_.obj_name + ": is the DXF file itself; it was left as it is");
  }
  if (!refused && !job_.mtl_name.empty() && batch_path_is_dxf(job_.mtl_name, dxf))
    refused = Failure(job_.mtl_name + ": the material library would be the DXF file itself; it was left as it is");
  if (!refused) return true;
  r.status = 2;
  r.lines += kProgram + refused.words() + "\n";
  return false;
}

void DrawingConversion::run(DrawingResult& r) {
  BatchDxf dxf;
  Failure unreadable;
  {
    CallInterruptScope scope;  // a FIFO waits for its writer
    unreadable = batch_dxf_open(job_.dxf_name, dxf);
  }
  if (unreadable) {
    if (stop_asked()) {
      r.stopped = true;
      return;
    }
    r.status = 2;
    r.lines += kProgram + unreadable.words() + "\n";
    return;
  }
  struct Closer {
    BatchDxf& dxf;
    ~Closer() { batch_dxf_close(dxf); }
  } closer{dxf};
  if (counts_ != nullptr) counts_->size.store(dxf.facts.regular ? dxf.facts.size : -1, std::memory_order_relaxed);
  if (!checks_pass(dxf, r)) return;

  if (job_.many) {
    obj_.emplace(SinkTarget::kTemporary, fs_folder_of(job_.obj_name));
    if (!job_.mtl_name.empty()) mtl_.emplace(SinkTarget::kTemporary, fs_folder_of(job_.mtl_name));
  } else {
    if (job_.obj_name == kStandardStream) obj_.emplace(SinkTarget::kDescriptor, std::string(), STDOUT_FILENO);
    else obj_.emplace(SinkTarget::kPath, job_.obj_name);
    if (!job_.mtl_name.empty()) mtl_.emplace(SinkTarget::kPath, job_.mtl_name);
  }
  if (counts_ != nullptr) obj_->count_faces(&counts_->faces);
  DrawingSource source(dxf.fd, counts_ != nullptr ? &counts_->bytes_read : nullptr);
  AnyLayoutOptions options;
  options.quads = job_.quads;
  options.y_up = job_.y_up;
  options.jobs = job_.jobs;
  if (mtl_) {
    options.materials = &*mtl_;
    options.materials_name = file_name_of(job_.mtl_name);
  }
  const AnyLayoutOutcome outcome = convert_any_layout(source, *obj_, options);
  take_outcome(outcome, r);
}

void DrawingConversion::take_outcome(const AnyLayoutOutcome& outcome, DrawingResult& r) {
  using Status = AnyLayoutOutcome::Status;
  const bool done = outcome.status == Status::kDone;
  // A stop that came before the end ends the run without a word: its status
  // tells it. An OBJ file that was finished before the stop stays.
  if (!done && stop_asked()) {
    r.stopped = true;
    return;
  }
  const std::string& dxf = job_.dxf_name;
  switch (outcome.status) {
    case Status::kDone:
      break;
    case Status::kUnreadable:
      add_line(r.lines, dxf, outcome.problem);
      r.status = 1;
      return;
    case Status::kOutputFailed:
      // The library's sink, when that is the one that failed.
      if (mtl_ && mtl_->failed() && !obj_->failed()) add_line(r.lines, job_.mtl_name, outcome.problem);
      else add_line(r.lines, job_.obj_name, outcome.problem);
      r.status = 1;
      return;
    case Status::kStopped:
      // Only a stop request makes the source say so, and that was seen above.
      r.stopped = true;
      return;
  }
  // A library the reader did not write to is still made, empty, since the
  // option asked for it.
  if (mtl_ && !mtl_->finished() && !mtl_->finish()) {
    add_line(r.lines, job_.mtl_name, mtl_->problem());
    r.status = 1;
    return;
  }
  for (const std::string& warning : outcome.warnings) r.lines += kProgram + std::string("warning: ") + dxf + ": " + warning + "\n";
  if (outcome.faces == 0) {
    // An empty result is no success.
    if (outcome.warnings.empty())
      r.lines += kProgram + std::string("warning: ") + dxf +
                 ": no face found (no 3DFACE, polyface or polygon mesh, or MESH in model space, nor in a "
                 "block that an INSERT there places)\n";
    r.status = 1;
  }
  if (outcome.truncated) r.status = 1;
  if (!job_.many || commit(r)) r.converted = true;
}

// The library first, so that an OBJ file under its name never names a
// library that is not there.
bool DrawingConversion::commit(DrawingResult& r) {
  if (mtl_ && !mtl_->commit(job_.mtl_name)) {
    add_line(r.lines, job_.mtl_name, mtl_->problem());
    r.status = 1;
    return false;
  }
  if (!obj_->commit(job_.obj_name)) {
    add_line(r.lines, job_.obj_name, obj_->problem());
    r.status = 1;
    return false;
  }
  return true;
}

void DrawingConversion::clean_up() {
  for (std::optional<DrawingSink>* sink : {&obj_, &mtl_}) {
    if (!*sink) continue;
    if (job_.many) (*sink)->discard();
    else (*sink)->cut_to_whole_lines();
  }
}

}  // namespace

DrawingResult convert_drawing(const DrawingJob& job, DrawingCounts* counts) {
  DrawingResult r;
  // Outside the handler: what it made is cleaned up after it.
  DrawingConversion conversion(job, counts);
  bool out_of_memory = false;
  try {
    conversion.run(r);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (const std::system_error& e) {
    if (!runs_out_of_memory(e)) throw;
    out_of_memory = true;
  }
  if (out_of_memory) {
    r = DrawingResult{};
    r.out_of_memory = true;
    r.status = 3;
  }
  if (!r.converted) conversion.clean_up();
  return r;
}

}  // namespace facetor
