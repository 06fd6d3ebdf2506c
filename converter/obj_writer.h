// The OBJ file of a conversion, line for line the one the fixed-layout
// conversion writes: the header, three "v " lines per face (four for a quad
// when quads are asked for), "# N vertices" with the count in the
// single-precision text form, "# 0 normals ", one "f " line per face with the
// vertex numbers in the double-precision text form, and "# N elements ".
// Every line ends in CR LF; numbers are in their text form without the sign
// blank.
//
// Faces are written as they come; what is kept until the face lines is only
// which faces were quads, as runs of equal kinds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/byte_stream.h"

namespace facetor {

// The four corners of a face, each x, y, z in single precision.
using FaceCorners = std::array<std::array<float, 3>, 4>;

// The header line without its line end.
std::string obj_header();

class ObjWriter {
 public:
  // quads: a face whose fourth corner differs from its third is written
  // with four vertices and a face line of four numbers.
  ObjWriter(ByteSink& sink, bool quads);

  // Writes the vertex lines of a face (the header first, before the first).
  // False when the sink failed or the face would be one too many for the
  // face count; problem() says which.
  bool add_face(const FaceCorners& corners);
  // The header if not written yet, the counts and the face lines; then the
  // sink is finished.
  bool finish();

  // Writes the lines held so far, without the counts and face lines, and
  // finishes the sink; nothing happens when no face was written.
  void abandon();

  int32_t faces() const { return face_count_; }
  const std::string& problem() const { return problem_; }

 private:
  bool room(size_t n);  // makes room for n bytes in the buffer
  bool flush();
  void put(const char* text, size_t n);
  void put_single(float v);
  void put_double(double v);
  void put_vertex(const float* corner);
  bool put_header();
  void line_end();

  ByteSink& sink_;
  bool quads_;
  bool header_written_ = false;
  bool failed_ = false;
  float vertex_count_ = 0;   // counted in single precision, as the count line shows it
  int32_t face_count_ = 0;
  // Lengths of alternating runs of triangles and quads, a run of triangles
  // first (maybe of length 0).
  std::vector<uint32_t> runs_{0};
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  std::string problem_;
};

}  // namespace facetor
