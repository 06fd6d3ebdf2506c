#include "app/many_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "app/any_layout_run.h"
#include "app/batch_progress.h"
#include "app/drawing_process.h"
#include "app/output_names.h"
#include "platform/fs.h"
#include "runtime/never_destroyed.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

// run's word for a run that could not even start for want of memory.
constexpr int kNoMemory = -1;

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The state of a run of many files; it lives until the process ends (the
// progress thread reads it).
struct ManyFiles {
  std::vector<DrawingJob> jobs;
  std::unique_ptr<DrawingResult[]> results;
  std::unique_ptr<DrawingCounts[]> counts;
  // Written by the converting threads (release), read by the watcher
  // (acquire): results[i] is complete once done[i] is set.
  std::unique_ptr<std::atomic<bool>[]> done;
  std::atomic<int> next{0};      // the next job to take
  std::atomic<int> finished{0};  // jobs ended, the watcher's news
  int shown = 0;                 // jobs whose lines are written (watcher only)
};

// Both live until the process ends: the progress thread reads them.
NeverDestroyed<ManyFiles> state;
NeverDestroyed<BatchProgress> progress;

std::string progress_line(const ManyFiles& m) {
  int64_t read = 0;
  int64_t faces = 0;
  const int n = static_cast<int>(m.jobs.size());
  const int taken = std::min(n, m.next.load(std::memory_order_relaxed));
  for (int i = 0; i < taken; ++i) {
    read += m.counts[i].bytes_read.load(std::memory_order_relaxed);
    faces += m.counts[i].faces.load(std::memory_order_relaxed);
  }
  return std::to_string(m.finished.load(std::memory_order_relaxed)) + " of " + plural(n, "file", "files") + ", " +
         BatchProgress::line(read, -1, faces);
}

// The run, once the process is set up; kNoMemory when it could not even
// make its list of files.
int run(const BatchOptions& options) {
  const std::string& folder = options.target_directory;
  {
    FsFileFacts facts;
    const bool there = fs_path_facts(folder, &facts);
    if (!there || !facts.directory) {
      (void)write_standard_error("facetor-batch: " + folder + ": " + std::strerror(there ? ENOTDIR : errno) + "\n");
      return 2;
    }
  }
  ManyFiles& m = *state;
  const int n = static_cast<int>(options.dxf_names.size());
  // The --jobs budget: files at once, and what is left of it for each file's
  // own reader (the worker pool serves one of them at a time).
  const int budget = options.jobs != 0 ? options.jobs : usable_cores();
  const int per_file = std::max(1, budget / std::max(1, std::min(n, budget)));
  try {
    for (const std::string& dxf : options.dxf_names) {
      DrawingJob job;
      job.dxf_name = dxf;
      job.obj_name = many_obj_path(folder, many_obj_name(dxf));
      if (options.materials) job.mtl_name = materials_name_for(job.obj_name);
      job.many = true;
      job.quads = options.quads;
      job.y_up = options.y_up;
      job.jobs = per_file;
      m.jobs.push_back(std::move(job));
    }
    m.results.reset(new DrawingResult[n]);
    m.counts.reset(new DrawingCounts[n]);
    m.done.reset(new std::atomic<bool>[n]);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  for (int i = 0; i < n; ++i) m.done[i].store(false);

  const bool shown_progress = !options.quiet && fs_is_terminal(STDERR_FILENO);
  bool write_failed = false;
  int worst = 0;
  int converted = 0;
  int failed = 0;
  // The lines of the files that have ended, in the order given.
  const auto show_ended = [&] {
    while (m.shown < n && m.done[m.shown].load(std::memory_order_acquire)) {
      const DrawingResult& r = m.results[m.shown];
      const DrawingJob& job = m.jobs[m.shown];
      ++m.shown;
      if (r.stopped) continue;
      worst = std::max(worst, r.status);
      if (r.status == 0 && r.converted) ++converted;
      else ++failed;
      if (r.out_of_memory) {
        progress->without_line([&] { report_out_of_memory(job.dxf_name); });
        continue;
      }
      if (r.lines.empty()) continue;
      progress->without_line([&] { write_failed = !write_standard_error(r.lines) || write_failed; });
    }
  };
  // Each thread takes the next file until none is left or a stop is asked.
  const auto convert_files = [&](int slot) {
    for (;;) {
      if (process_flags().stop_request.load(std::memory_order_relaxed) != 0) break;
      const int i = m.next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) break;
      drawing_process_note_job(slot, &m.jobs[i].dxf_name);
      m.results[i] = convert_drawing(m.jobs[i], shown_progress ? &m.counts[i] : nullptr);
      drawing_process_note_job(slot, nullptr);
      m.done[i].store(true, std::memory_order_release);
      m.finished.fetch_add(1, std::memory_order_release);
      process_flags_notify();
    }
  };

  try {
    if (shown_progress) progress->start([] { return progress_line(*state); });
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
    // No thread for the progress line.
  }
  const int jobs = std::min(n, budget);
  const int ran = run_watched(jobs, convert_files, show_ended, &m.finished);
  show_ended();
  progress->stop();
  if (ran == 0) {
    report_out_of_memory(m.jobs[0].dxf_name);
    return 3;
  }

  const int not_converted = n - converted - failed;
  std::string summary = "facetor-batch: " + plural(converted, "file", "files") + " converted, " +
                        std::to_string(failed) + " failed";
  if (not_converted > 0) summary += ", " + std::to_string(not_converted) + " not converted (stopped)";
  summary += "\n";
  write_failed = !write_standard_error(summary) || write_failed;
  if (const int sig = drawing_process_stop_signal(); sig != 0) return 128 + sig;
  if (write_failed && worst == 0) return 1;
  return worst;
}

}  // namespace

int run_many(const BatchOptions& options) {
  drawing_process_start();
  int status = kNoMemory;
  try {
    status = run(options);
  } catch (const std::bad_alloc&) {
  }
  if (status != kNoMemory) return status;
  progress->stop();
  report_out_of_memory(options.target_directory);
  return 3;
}

}  // namespace facetor
