// facetor-batch: the conversion without a window, for scripts and benchmarks.
#include <cstdio>
#include <string>

#include "app/batch_options.h"
#include "app/batch_run.h"

#ifndef FACETOR_VERSION
#define FACETOR_VERSION "0"
#endif

int main(int argc, char** argv) {
  facetor::BatchOptions options;
  std::string problem = facetor::parse_batch_options(argc, argv, options);
  if (!problem.empty()) {
    std::fprintf(stderr, "facetor-batch: %s\n%s", problem.c_str(), facetor::kBatchUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(facetor::kBatchUsage, stdout);
    std::fputs("\nConverts the 3DFACE entities of the DXF file into the OBJ file, as the\n"
               "windowed program does when the two names are typed at its prompts.\n"
               "  --continue  answer Yes to every error dialog (default: No, which stops)\n"
               "  --screen    print the final text screen to standard output\n"
               "  --quiet     no progress line on standard error\n"
               "Exit status: 0 done, 1 an error was reported, 2 usage, 3 critical error;\n"
               "128 + the signal number when SIGINT, SIGTERM or SIGHUP stopped the run\n"
               "(the OBJ file then holds every line written so far).\n",
               stdout);
    return 0;
  }
  if (options.version) {
    std::printf("facetor-batch %s\n", FACETOR_VERSION);
    return 0;
  }
  facetor::run_batch(argc, argv, options);
}
