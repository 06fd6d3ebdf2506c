// The conversion of a DXF file read as groups, whatever program wrote it:
// every 3DFACE of the ENTITIES section in whatever order its groups come,
// the faces of polyface meshes (POLYLINE with flag 64), and the faces of
// blocks where an INSERT of the ENTITIES section places them. The OBJ file
// is the one the fixed-layout conversion writes (see obj_writer.h).
//
// What is kept while reading: the blocks defined so far (their faces and
// INSERTs) and the vertices of the polyface mesh being read; every other face
// goes to the OBJ file as soon as its entity ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/byte_stream.h"

namespace facetor {

struct AnyLayoutOptions {
  bool quads = false;  // a fourth corner that differs from the third is written too
  bool y_up = false;   // each point written as (x, z, -y): Y up instead of the drawing's Z up
  // The material library (one material per colour used), written when
  // given; `materials_name` is the name the OBJ's "mtllib" line gives it.
  ByteSink* materials = nullptr;
  std::string materials_name;
};

struct AnyLayoutOutcome {
  enum class Status {
    kDone,          // the OBJ file is complete
    kUnreadable,    // the DXF file cannot be read as faces: problem says where and why
    kOutputFailed,  // the OBJ file could not be written: problem says why
    kStopped,       // the source reported a stop request (ByteSource::kStopped)
  };
  Status status = Status::kDone;
  std::string problem;
  // What was not converted or not whole, one text a line, without the
  // program's or the file's name (the caller adds them).
  std::vector<std::string> warnings;
  // The drawing ended before its end (no EOF group, or inside a section or
  // an entity): the faces before the cut are written, one of the warnings
  // says where it ended, and the run is not a success.
  bool truncated = false;
  int64_t faces = 0;  // faces written
};

// Reads the whole DXF text from `dxf` and writes the OBJ file to `obj`. Writes
// nothing before the first face is known, and nothing at all when the file
// turns out unreadable before it; after a fault the OBJ bytes end where the
// reading stopped, without the count and face lines.
AnyLayoutOutcome convert_any_layout(ByteSource& dxf, ByteSink& obj, const AnyLayoutOptions& options);

}  // namespace facetor
