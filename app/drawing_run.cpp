#include "app/drawing_run.h"

#include <unistd.h>

#include <new>
#include <system_error>

#include "app/any_layout_run.h"
#include "app/batch_progress.h"
#include "app/drawing_process.h"
#include "app/output_names.h"
#include "runtime/never_destroyed.h"

namespace facetor {

int run_drawing(const BatchOptions& options) {
  drawing_process_start();
  DrawingJob job;
  job.dxf_name = options.dxf_name;
  job.obj_name = options.obj_name;
  if (options.materials) job.mtl_name = materials_name_for(options.obj_name);
  job.quads = options.quads;
  job.y_up = options.y_up;
  job.out_of_memory_line = "facetor-batch: " + options.dxf_name + ": out of memory\n";

  // Both live until the process ends: the progress thread reads them.
  static NeverDestroyed<DrawingCounts> counts;
  static NeverDestroyed<BatchProgress> progress;
  const bool shown = !options.quiet && ::isatty(STDERR_FILENO) == 1;
  DrawingResult result;
  bool ran = false;
  try {
    if (shown) {
      progress->start([] {
        return BatchProgress::line(counts->bytes_read.load(std::memory_order_relaxed),
                                   counts->size.load(std::memory_order_relaxed),
                                   counts->faces.load(std::memory_order_relaxed));
      });
    }
    drawing_process_note_job(0, &job.out_of_memory_line);
    ran = run_watched(1, [&](int) { result = convert_drawing(job, shown ? &*counts : nullptr); }, [] {}) == 1;
    drawing_process_note_job(0, nullptr);
  } catch (const std::bad_alloc&) {
    // No memory for the progress line's thread.
  } catch (const std::system_error&) {
    // No thread for the progress line.
  }
  progress->stop();

  if (!ran || result.out_of_memory) {
    (void)write_standard_error(job.out_of_memory_line);
    return 3;
  }
  int status = result.status;
  if (const int sig = drawing_process_stop_signal(); sig != 0) status = 128 + sig;
  if (!write_standard_error(result.lines) && status == 0) status = 1;
  return status;
}

}  // namespace facetor
