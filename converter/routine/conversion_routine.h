// The conversion routine: greets, asks for the DXF and the OBJ file names,
// copies the first three corners of every 3DFACE into "v " lines, writes the
// counts and one "f " line per face, prints " Done ! " and ends the program.
#pragma once

#include "converter/fast_path/bulk_scan.h"
#include "converter/routine/conversion_progress.h"

namespace facetor {

// Runs on the program thread; never returns (it ends in end_program, or
// parks). `bulk`: how its bulk path runs.
[[noreturn]] void run_conversion(const BulkPathOptions& bulk = {});

}  // namespace facetor
