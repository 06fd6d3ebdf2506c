// What the two ways of taking passes share: the bulk path's settings, and
// the end of a stride, where the routine's variables, texts and channels
// take the state the statements would have left after the passes taken.
// Program thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/fast_path/bulk_passes.h"
#include "converter/fast_path/bulk_scan.h"
#include "converter/routine/conversion_variables.h"
#include "converter/routine/routine_channels.h"

namespace facetor::bulk {

using facetor::kDxfChannel;
using facetor::kObjChannel;

// The options of the run under way, as bulk_path_start_run took them.
const BulkPathOptions& run_options();

// The variables a face pass sets (92 to 173): the codes of its third
// corner, its nine coordinates, and corner_count back to 0.
void set_face_variables(ConversionVariables& v, const float n[18]);

// 170 and 171 once per face written, in single precision and with the count
// wrapping, as the statements add them.
void count_faces_written(ConversionVariables& v, int64_t faces);

// The end of a stride: line_buffer holds `last` padded with spaces and
// entity_name `entity`, as after the last pass taken; *line_kept tells the
// routine how much of line_buffer is text.
void end_stride(ConversionVariables& v, Line last, Line entity, int32_t* line_kept);

// Passes taken from the windows of more jobs (bulk_windows.cpp); 0 when
// they hold none at the position.
int64_t take_from_windows(ConversionVariables& v, int32_t* line_kept);
// Forgets the windows (a new run).
void windows_start_run();

}  // namespace facetor::bulk
