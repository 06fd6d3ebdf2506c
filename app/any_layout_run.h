// One drawing converted by the group reader (converter/drawing/any_layout_reader.h)
// without the runtime's routine, its screen or its threads: the checks made
// before anything of the user's is touched, the conversion over the file
// layer, and what it ended in, as a status and the lines for standard
// error. The run of one file and the run of many (-t) call it, each on a
// thread whose blocking calls a stop interrupts (app/call_interrupts.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace facetor {

struct DrawingJob {
  std::string dxf_name;  // as given ("-": standard input)
  std::string obj_name;  // as given ("-": standard output); with `many` the path DIR/NAME.obj
  std::string mtl_name;  // the material library's path; "": none
  // The OBJ file and its library are written under temporary names in
  // their folder and get their names only once whole (-t).
  bool many = false;
  bool quads = false;
  bool y_up = false;
  int jobs = 1;  // the reader's threads for this drawing
};

// What a progress line shows of a conversion; any thread reads them.
struct DrawingCounts {
  std::atomic<int64_t> bytes_read{0};
  std::atomic<int64_t> size{-1};  // the DXF file's length; -1: none (a pipe) or not known yet
  std::atomic<int64_t> faces{0};  // face lines written
};

struct DrawingResult {
  // 0 done; 1 an error, a drawing cut short or without a face; 2 the DXF
  // file cannot be read, or an output would write over it (nothing was
  // touched); 3 out of memory.
  int status = 0;
  std::string lines;           // for standard error, each ending in LF
  bool out_of_memory = false;  // lines is then empty: report_out_of_memory(dxf_name) stands for them
  bool stopped = false;        // a stop request ended it before its OBJ file was whole
  bool converted = false;      // the OBJ file is whole (with `many`: under its name)
};

// Converts the job's drawing. counts: updated while it runs (nullptr: not
// wanted). Never throws for want of memory or of a thread: that is status 3,
// with the OBJ file cut back to its last whole line (with `many`, removed).
DrawingResult convert_drawing(const DrawingJob& job, DrawingCounts* counts);

}  // namespace facetor
