#include "app/drawing_run.h"

#include <unistd.h>

#include <new>
#include <system_error>

#include "app/any_layout_run.h"
#include "app/batch_progress.h"
#include "app/drawing_process.h"
#include "app/output_names.h"
#include "platform/fs.h"
#include "runtime/never_destroyed.h"

namespace facetor {

namespace {

// What the run keeps until the process ends: the progress thread reads the
// counts and the progress record after the run has returned.
struct DrawingRunState {
  DrawingJob job;
  DrawingCounts counts;
  BatchProgress progress;
  DrawingResult result;
};

int run(const BatchOptions& options, DrawingRunState& s) {
  s.job.dxf_name = options.dxf_name;
  s.job.obj_name = options.obj_name;
  if (options.materials) s.job.mtl_name = materials_name_for(options.obj_name);
  s.job.quads = options.quads;
  s.job.y_up = options.y_up;
  s.job.jobs = options.jobs != 0 ? options.jobs : usable_cores();
  const bool shown = !options.quiet && fs_is_terminal(STDERR_FILENO);
  try {
    if (shown) {
      s.progress.start([&s] {
        return BatchProgress::line(s.counts.bytes_read.load(std::memory_order_relaxed),
                                   s.counts.size.load(std::memory_order_relaxed),
                                   s.counts.faces.load(std::memory_order_relaxed));
      });
    }
  } catch (const std::system_error&) {
    // No thread for the progress line: the run goes on without it.
  }
  drawing_process_note_job(0, &s.job.dxf_name);
  const int ran = run_watched(1, [&s, shown](int) { s.result = convert_drawing(s.job, shown ? &s.counts : nullptr); },
                              [] {});
  drawing_process_note_job(0, nullptr);
  s.progress.stop();

  if (ran == 0 || s.result.out_of_memory) {
    report_out_of_memory(options.dxf_name);
    return 3;
  }
  int status = s.result.status;
  if (const int sig = drawing_process_stop_signal(); sig != 0) status = 128 + sig;
  if (!write_standard_error(s.result.lines) && status == 0) status = 1;
  return status;
}

}  // namespace

int run_drawing(const BatchOptions& options) {
  drawing_process_start();
  static NeverDestroyed<DrawingRunState> state;
  try {
    return run(options, *state);
  } catch (const std::bad_alloc&) {
    // Making the names or the progress line: nothing was converted.
  }
  state->progress.stop();
  report_out_of_memory(options.dxf_name);
  return 3;
}

}  // namespace facetor
