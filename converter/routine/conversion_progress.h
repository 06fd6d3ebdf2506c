// How far a conversion has come, for the batch program's progress line and
// its closing warning: written by the program thread (the routine and its
// bulk path), read by the progress thread; relaxed.
#pragma once

#include <atomic>
#include <cstdint>

namespace facetor {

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
