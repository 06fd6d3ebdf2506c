// facetor-batch -t DIR DXF...: many drawings converted by the group reader,
// each to DIR/NAME.obj (app/output_names.h), up to --jobs of them at once.
//
// One file's failure neither stops nor touches the others. Each OBJ file
// (and its material library) is written under a temporary name in DIR and
// renamed into place only once whole, so a file that fails or is stopped
// leaves nothing under its name (an older file of that name stays as it
// was), and an orderly stop leaves no temporary file behind. The lines of
// each file that failed or warned come in the order the files were given,
// then one summary line.
#pragma once

#include "app/batch_options.h"

namespace facetor {

// Returns the worst status of the files (0 to 3), or 128 + the signal that
// stopped the run; 2 when DIR is not a folder (nothing converted).
int run_many(const BatchOptions& options);

}  // namespace facetor
