// Where the pieces of the drawing's own entities go (model space, and the
// copies of blocks that its INSERTs place): to the OBJ writer, each piece's
// vertices numbered from the writer's count, its faces naming them by
// those numbers, each face under its layer's group and its colour. And
// where the pieces of what is not converted go: only counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/drawing/block_table.h"
#include "converter/drawing/byte_stream.h"
#include "converter/drawing/dxf_layers.h"
#include "converter/drawing/obj_writer.h"

namespace facetor {

class DrawingOutput : public PieceSink {
 public:
  DrawingOutput(ObjWriter& writer, const LayerTable& layers, ByteSource& source)
      : writer_(writer), layers_(layers), source_(source) {}

  // The line that a problem names: the entity's, or the INSERT's whose
  // copies are being written.
  void at_line(int64_t line, bool placing) {
    line_ = line;
    placing_ = placing;
  }

  // The style is concrete (placed).
  bool begin_piece(const Style& style) override;
  bool point(const Point3& p) override { return point_text(p, nullptr); }
  bool point_text(const Point3& p, const uint64_t* decimals) override;
  bool polygon(const uint32_t* corners, uint32_t n, DxfColour own) override;
  const std::string& problem() const override { return problem_; }
  bool output_failed() const override { return writer_.output_failed(); }
  // Whether the writing stopped because the process was asked to stop.
  bool stopped() const { return stopped_; }
  // Counts n points written elsewhere as point() counts them between its
  // looks at the stop request, and looks where point() would. False when
  // the request came: the point at *stop_at (from 0) and those after it
  // are not written.
  bool take_points(int64_t n, int64_t* stop_at);

 private:
  bool writer_fault();

  ObjWriter& writer_;
  const LayerTable& layers_;
  ByteSource& source_;
  Style style_;
  int64_t first_ = 1;  // the number of the piece's first vertex
  std::vector<int64_t> numbers_;
  int64_t line_ = 0;
  bool placing_ = false;
  bool stopped_ = false;
  uint32_t until_stop_check_ = 0;
  std::string problem_;
};

// Counts the faces given to it into a count of its owner's (what is not
// converted, such as the faces of paper-space entities).
class FaceCounter : public PieceSink {
 public:
  explicit FaceCounter(int64_t& faces) : faces_(faces) {}
  bool begin_piece(const Style&) override { return true; }
  bool point(const Point3&) override { return true; }
  bool polygon(const uint32_t*, uint32_t n, DxfColour) override {
    if (n >= 3) ++faces_;
    return true;
  }
  const std::string& problem() const override { return problem_; }

 private:
  int64_t& faces_;
  std::string problem_;
};

}  // namespace facetor
