// libFuzzer target of the default reader on drawings a DXF library wrote,
// mutated (make fuzz; tests/fuzz/tests.cmake; the seeds come from
// drawing_seeds.py: R12, R2000 and R2018 drawings of faces, meshes, blocks
// and INSERTs on layers).
//
// The input is the DXF file. It is converted three ways: whole reads with
// the default options; in small pieces (1 to 13 bytes, following the
// input's size), which must give the same outcome, problem, warnings,
// counts and bytes; and with every face whole, Y up and a material library,
// which must end as the first (the same outcome and problem) with the same
// vertices and no more face lines. Whatever the input, nothing may crash
// (ASan, UBSan) or hang, and what check_run says holds of each run.
#include <cstdint>
#include <string_view>

#include "tests/fuzz/group_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace facetor;
  using namespace facetor::testing;
  const std::string_view dxf(reinterpret_cast<const char*>(data), size);
  const FiredFaults none;
  shown_runs[0] = shown_runs[1] = shown_runs[2] = nullptr;

  PlannedSource whole_source(dxf, SIZE_MAX);
  PlannedSink whole_obj;
  const GroupReaderRun whole = convert_planned(whole_source, whole_obj, nullptr, AnyLayoutOptions{});
  shown_runs[0] = &whole;
  check_run(whole, false, none);
  must(!whole.out_of_memory, "out of memory");

  PlannedSource piece_source(dxf, 1 + size % 13);
  PlannedSink piece_obj;
  const GroupReaderRun pieces = convert_planned(piece_source, piece_obj, nullptr, AnyLayoutOptions{});
  shown_runs[1] = &pieces;
  check_run(pieces, false, none);

  AnyLayoutOptions all;
  all.quads = true;
  all.y_up = true;
  PlannedSource all_source(dxf, SIZE_MAX);
  PlannedSink all_obj;
  PlannedSink all_mtl;
  const GroupReaderRun whole_faces = convert_planned(all_source, all_obj, &all_mtl, all);
  shown_runs[2] = &whole_faces;
  check_run(whole_faces, true, none);

  if (whole.long_run || pieces.long_run || whole_faces.long_run) return 0;
  must(same_runs(pieces, whole), "reading in pieces changed the run");
  must(whole_faces.outcome.status == whole.outcome.status, "whole faces changed how the run ended");
  must(whole_faces.outcome.problem == whole.outcome.problem, "whole faces changed the problem");
  if (whole.outcome.status == AnyLayoutOutcome::Status::kDone) {
    must(whole_faces.outcome.vertices == whole.outcome.vertices, "whole faces changed the vertices");
    must(whole_faces.outcome.faces <= whole.outcome.faces, "whole faces gave more face lines than triangles");
  }
  return 0;
}
