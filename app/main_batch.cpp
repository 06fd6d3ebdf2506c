// facetor-batch: the conversion without a window, for scripts and benchmarks.
#include <cstdio>
#include <string>

#include "app/any_layout_run.h"
#include "app/batch_options.h"
#include "app/batch_run.h"

#ifndef FACETOR_VERSION
#define FACETOR_VERSION "0"
#endif

int main(int argc, char** argv) {
  facetor::BatchOptions options;
  std::string problem = facetor::parse_batch_options(argc, argv, options);
  // A parse problem is settled first, so a bad command line ends with 2 even when options.help is
  // set.
  if (!problem.empty()) {
    std::fprintf(stderr, "facetor-batch: %s\n%s", problem.c_str(), facetor::batch_usage().c_str());
    return 2;
  }
  if (options.help) {
    std::string help = facetor::batch_help();
    std::fwrite(help.data(), 1, help.size(), stdout);
    // stdout may be buffered, so a full disk can show up only at the flush; without this check,
    // lost help text would still give status 0.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (options.version) {
    std::printf("facetor-batch %s\n", FACETOR_VERSION);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (options.any_layout) {
    std::string messages;
    const int status =
        facetor::run_any_layout({options.dxf_name, options.obj_name, options.quads, options.jobs}, messages);
    // The status is fixed before this write, so messages that cannot be written leave it
    // unchanged.
    std::fwrite(messages.data(), 1, messages.size(), stderr);
    return status;
  }
  facetor::run_batch(argc, argv, options);
}
