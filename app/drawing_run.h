// facetor-batch DXF OBJ: one drawing converted by the group reader, with the
// process life the routine's runs have: the progress line on a terminal, an
// orderly end on SIGINT, SIGTERM and SIGHUP (status 128 + the signal, the
// OBJ file holding every whole line written so far), a failed write named,
// and running out of memory as one line and status 3.
#pragma once

#include "app/batch_options.h"

namespace facetor {

// Returns the exit status (see app/any_layout_run.h for 0 to 3).
int run_drawing(const BatchOptions& options);

}  // namespace facetor
