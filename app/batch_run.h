// The batch program's --fixed-layout: the same runtime and conversion
// without a window. The two names are handed to the prompts whole (see
// app/batch_names.h), and the key at "Press any key to continue" counts as
// pressed.
#pragma once

#include <cstdint>
#include <string>

#include "app/batch_options.h"

namespace facetor {

// Runs the whole program; never returns (the process ends through the
// runtime's shutdown or a critical error). Exit status: 0 when the routine
// reached its end and no error was reported, 1 when an unhandled error was
// reported, 3 after a critical error.
[[noreturn]] void run_batch(int argc, char** argv, const BatchOptions& options);

// The warning for "3DFACE" lines that gave no face, or "" when every one
// did. Printed when the run ends with status 0.
std::string skipped_faces_warning(int64_t seen, int64_t written);

// The display page as text: 25 rows, trailing blanks cut, each ending in LF.
std::string screen_text();

}  // namespace facetor
