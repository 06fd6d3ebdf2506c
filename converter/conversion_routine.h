// The conversion routine: greets, asks for the DXF and the OBJ file names,
// copies the first three corners of every 3DFACE into "v " lines, writes the
// counts and one "f " line per face, prints " Done ! " and ends the program.
#pragma once

#include <atomic>
#include <cstdint>

namespace facetor {

// Runs on the program thread; never returns (it ends in end_program, or parks).
[[noreturn]] void run_conversion();

// What the batch program's progress line shows. Written by the program
// thread, read by the progress thread; relaxed.
struct ConversionProgress {
  std::atomic<int32_t> faces_written{0};
  // "3DFACE" lines the scan met: each starts a face, written or not.
  std::atomic<int64_t> faces_seen{0};
  // Bytes of the DXF file read so far: updated every few thousand passes of
  // the scan loop and when it ends.
  std::atomic<int64_t> dxf_bytes{0};
};
ConversionProgress& conversion_progress();

}  // namespace facetor
