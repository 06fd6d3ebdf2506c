// What the tests of the group reader (the default reader) share: generated
// faces from the one fixture writer, for drawings written a face at a time
// or as a whole file; the reader's conversion of some bytes in this
// process; and the check of an OBJ file cut short.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "converter/drawing/any_layout_reader.h"
#include "converter/drawing/byte_stream.h"
#include "tests/support/dxf_fixture.h"

namespace facetor::testing {

// Generated faces, from the one fixture writer, for drawings written a
// face at a time (into a pipe) or as a whole file.
class GeneratedFaces {
 public:
  void head(std::string& out) const { writer_.append_head(out); }
  void face(std::string& out) { writer_.append_face(out); }
  void tail(std::string& out) const { writer_.append_tail(out); }

 private:
  DxfFaceWriter writer_;
};
inline bool write_generated_dxf(const std::string& path, uint64_t faces) { return write_dxf(path.c_str(), faces); }

// What the group reader makes of the bytes in this process: the OBJ file,
// and the material library when materials_name is given.
struct Converted {
  std::string obj;
  std::string mtl;
  AnyLayoutOutcome outcome;
};
inline Converted convert_here(const std::string& dxf, bool quads = false, bool y_up = false,
                              const std::string& materials_name = "") {
  MemorySource source(dxf);
  MemorySink obj;
  MemorySink mtl;
  AnyLayoutOptions options;
  options.quads = quads;
  options.y_up = y_up;
  if (!materials_name.empty()) {
    options.materials = &mtl;
    options.materials_name = materials_name;
  }
  Converted c;
  c.outcome = convert_any_layout(source, obj, options);
  c.obj = obj.bytes();
  c.mtl = mtl.bytes();
  return c;
}

// An OBJ file cut short by a stop or a failed write: not empty, ending at a
// line end, and the start of what the whole conversion writes.
inline ::testing::AssertionResult whole_lines_of(const std::string& part, const std::string& whole) {
  if (part.empty()) return ::testing::AssertionFailure() << "nothing was written";
  if (part.back() != '\n') return ::testing::AssertionFailure() << "the file ends inside a line";
  if (whole.compare(0, part.size(), part) != 0) {
    size_t at = 0;
    while (at < part.size() && at < whole.size() && part[at] == whole[at]) ++at;
    return ::testing::AssertionFailure() << "not the start of the whole conversion: they differ at byte " << at
                                         << " of " << part.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace facetor::testing
