// facetor-batch --any-layout: the conversion of a DXF file read as groups
// (converter/any_layout_reader.h), without the runtime's routine, its screen
// or its threads. Only the batch program runs it.
#pragma once

#include <string>

namespace facetor {

struct AnyLayoutRun {
  std::string dxf_name;  // "-": standard input
  std::string obj_name;  // "-": standard output
  bool quads = false;
  int jobs = 0;  // the reader's threads; 0: the cores the process may use
};

// Runs the conversion and returns the exit status; every line for standard
// error (each ending in LF, in the form "facetor-batch: NAME: what") is
// added to `messages`.
//   0  done (with a warning line when the file holds no face)
//   1  the DXF file cannot be read as faces, or the OBJ file cannot be
//      written, or the OBJ file is the DXF file itself
//   2  the DXF file cannot be opened for reading (nothing was touched)
// The OBJ file is opened only when its first bytes are ready: a DXF file
// found unreadable before its first face leaves it as it was.
int run_any_layout(const AnyLayoutRun& run, std::string& messages);

}  // namespace facetor
