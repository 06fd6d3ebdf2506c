// facetor-batch with the bulk path switch, for the benchmarks:
//   conversion_run [--statements] FACETOR-BATCH-ARGUMENTS...
// --statements runs the conversion with the statements alone, as before the
// bulk path; without it, the program is facetor-batch itself.
#include <cstring>

#include "app/batch_options.h"
#include "app/batch_run.h"
#include "converter/fast_path/bulk_scan.h"

int main(int argc, char** argv) {
  bool statements = false;
  if (argc > 1 && std::strcmp(argv[1], "--statements") == 0) {
    statements = true;
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  facetor::BatchOptions options;
  if (facetor::parse_batch_options(argc, argv, options) || options.help || options.version) return 2;
  options.statements_only = statements;
  facetor::run_batch(argc, argv, options);
}
