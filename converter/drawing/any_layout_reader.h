// The conversion of a DXF file read as groups, whatever program wrote it,
// in whatever order its groups come. What has faces is converted whole:
//   - 3DFACE: a triangle, or a four-cornered face where its fourth corner
//     differs from the third;
//   - POLYLINE polyface meshes (flag 64): their vertices and the faces of
//     their face records (three or four vertex numbers);
//   - POLYLINE polygon meshes (flag 16): M x N vertices (groups 71 and 72),
//     one four-cornered face per cell, closed in M and/or N (flags 1, 32);
//   - MESH: the vertices and faces of its base cage (the subdivision level
//     is not applied), faces of any number of corners;
//   - the same inside blocks, wherever an INSERT of the drawing places them
//     (turned, scaled, in arrays, nested).
// A four-cornered face is written as the triangles 1-2-3 and 1-3-4, a face
// of n corners as the fan of n - 2 triangles from its first corner; with
// `quads`, every face is one face line with all its corners. A mesh writes
// each of its vertices once (once per placed copy) and its faces share
// them; a 3DFACE has its own corners. The OBJ file is described in
// obj_writer.h, the layers, groups and colours in dxf_layers.h.
//
// Not converted, and told in one warning: solids and surfaces held as
// modeler data (3DSOLID, BODY, REGION, the SURFACE kinds), faces in blocks
// that no INSERT places, and faces in paper space (group 67 = 1 in
// ENTITIES, and the "*Paper_Space" layout blocks).
//
// What is kept while reading: the layers, the blocks defined so far (their
// pieces and INSERTs) and the face being read; the drawing's own entities
// go to the OBJ file as they are read.
//
// With more than one job, the ENTITIES section is read ahead in windows and
// cut into pieces that the workers read at once, while the calling thread
// takes their records in order (any_layout_parallel.h). The OBJ bytes, the
// warnings, the problem and the outcome are those of one job, for every job
// count and piece size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/drawing/byte_stream.h"

namespace facetor {

// What a parallel run did, for tests and benchmarks.
struct ParallelCounts {
  int64_t windows = 0;       // read ahead
  int64_t pieces = 0;        // read by the workers
  int64_t pieces_taken = 0;  // taken by the whole-file run
};

struct AnyLayoutOptions {
  bool quads = false;  // every face whole: one face line with all its corners
  bool y_up = false;   // each point written as (x, z, -y): Y up instead of the drawing's Z up
  // The material library (one material per colour used), written when
  // given; `materials_name` is the name the OBJ's "mtllib" line gives it.
  ByteSink* materials = nullptr;
  std::string materials_name;
  // The threads that read: 1 reads on the calling thread alone (beside the
  // writer's own thread).
  int jobs = 1;
  // The sizes of a parallel run's windows and pieces (0: its own), for tests
  // that cut at every entity or read a few windows of a small file.
  size_t window_bytes = 0;
  size_t piece_bytes = 0;
  ParallelCounts* counts = nullptr;  // told what the parallel run did, when given
};

struct AnyLayoutOutcome {
  enum class Status {
    kDone,          // the OBJ file is complete
    kUnreadable,    // the DXF file cannot be read as faces: problem says where and why
    kOutputFailed,  // the OBJ file (or the material library) could not be written: problem says why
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
  int64_t faces = 0;     // face lines written
  int64_t vertices = 0;  // vertex lines written
  // After a failed write (kOutputFailed) only the status and the problem
  // are told: what reached the file is not known, the warnings and counts
  // are empty.
};

// Reads the whole DXF text from `dxf` and writes the OBJ file to `obj`.
// Writes nothing before the first vertex is known, and nothing at all when
// the file turns out unreadable before it; after a fault or a stop the OBJ
// bytes end at the last whole line written, without the count lines.
AnyLayoutOutcome convert_any_layout(ByteSource& dxf, ByteSink& obj, const AnyLayoutOptions& options);

}  // namespace facetor
