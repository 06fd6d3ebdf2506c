// The OBJ file of a conversion, line for line the one the fixed-layout
// conversion writes: the header, three "v " lines per face (four for a quad
// when quads are asked for), "# N vertices" with the count in the
// single-precision text form, "# 0 normals ", one "f " line per face with the
// vertex numbers in the double-precision text form, and "# N elements ".
// Every line ends in CR LF; numbers are in their text form without the sign
// blank.
//
// Faces are written in the order they come; what is kept until the face
// lines is only which faces were quads, as runs of equal kinds. The vertex
// lines of a long file are formatted and written by a thread of the writer's
// own, a batch of faces behind the reader, so that reading and writing
// overlap; the bytes are the same either way.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

 ~ObjWriter();
  ObjWriter(const ObjWriter&) = delete;
  ObjWriter& operator=(const ObjWriter&) = delete;

  // Faces in a batch: a file with fewer is formatted without the thread.
  static constexpr size_t kBatchFaces = 4096;

 private:
  bool room(size_t n);  // makes room for n bytes in the buffer
  bool flush();
  void put(const char* text, size_t n);
  void put_single(float v);
  void put_double(double v);
  void put_vertex(const float* corner);
  bool put_header();
  void line_end();
  bool is_quad(const FaceCorners& c) const;
  // Formats the vertex lines of a batch and writes them out as the buffer
  // fills; false once the sink has failed.
  bool write_batch(const std::vector<FaceCorners>& faces);
  // Hands the batch being filled to the thread (starting it the first
  // time); false when the thread has met a failed write.
  bool hand_over();
  // Writes what is left of the batches and ends the thread; false when a
  // write failed.
  bool drain();
  void format_loop();

  ByteSink& sink_;
  bool quads_;
  bool header_written_ = false;
  bool failed_ = false;  // the caller's thread: no more faces are taken
  float vertex_count_ = 0;   // counted in single precision, as the count line shows it
  int32_t face_count_ = 0;
  // Lengths of alternating runs of triangles and quads, a run of triangles
  // first (maybe of length 0).
  std::vector<uint32_t> runs_{0};
  // The buffer, the sink, io_failed_ and problem_ belong to the formatting
  // thread while it runs, and to the caller's thread before it starts and
  // after it ends.
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  bool io_failed_ = false;  // a write to the sink failed
  std::string problem_;

  // Batch n is filled in batches_[n % 2]. The caller's thread fills batch
  // `handed_` and may start on it once batch handed_ - 2 is formatted; the
  // thread formats batch `formatted_` once it is handed over. Both counts,
  // `stopping_` and `thread_failed_` are guarded by lock_.
  std::vector<FaceCorners> batches_[2];
  uint64_t handed_ = 0;
  uint64_t formatted_ = 0;
  bool stopping_ = false;
  bool thread_failed_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace facetor
