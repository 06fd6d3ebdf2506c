// facetor-batch: the conversion without a window, for scripts and for the
// drawings people have. The group reader by default (one file, or many with
// -t); the window's routine with --fixed-layout.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/batch_options.h"
#include "app/batch_run.h"
#include "app/drawing_run.h"
#include "app/many_run.h"
#include "app/out_of_memory.h"
#include "platform/message_box.h"
#include "platform/message_box_stderr.h"
#include "platform/process_exit.h"
#include "runtime/failure.h"

#ifndef FACETOR_VERSION
#define FACETOR_VERSION "0"
#endif

namespace {

// Until a run installs its own: a critical error (memory gone before the
// run has begun, or where a run reports none itself) is its line on
// standard error and status 3.
facetor::StderrMessageBoxer& early_boxer() {
  static facetor::StderrMessageBoxer boxer(false);
  return boxer;
}
void early_exit(int status) { std::exit(early_boxer().critical_errors() > 0 ? 3 : status); }

}  // namespace

int main(int argc, char** argv) {
  // Before anything allocates: running out of memory from the first step on
  // is the critical error, never an abort.
  facetor::set_message_boxer(&early_boxer());
  facetor::set_process_exit_handler(early_exit);
  facetor::out_of_memory_handlers_install();
  facetor::BatchOptions options;
  if (const facetor::Failure usage = facetor::parse_batch_options(argc, argv, options)) {
    std::fprintf(stderr, "facetor-batch: %s\n%s", usage.words().c_str(), facetor::batch_usage().c_str());
    return 2;
  }
  if (options.help) {
    std::string help = facetor::batch_help();
    std::fwrite(help.data(), 1, help.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (options.version) {
    std::printf("facetor-batch %s\n", FACETOR_VERSION);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  switch (facetor::batch_form(options)) {
    case facetor::kFormFixed:
      facetor::run_batch(argc, argv, options);
    case facetor::kFormMany:
      return facetor::run_many(options);
    default:
      return facetor::run_drawing(options);
  }
}
