// The batch of textured rectangles drawn with one array draw: integer vertex
// pairs in window pixels and a parallel array of texture-coordinate pairs,
// two triangles per rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include "display/destination_rect.h"

namespace facetor {

struct QuadBatch {
  std::vector<int32_t> vertices;  // x, y per vertex
  std::vector<float> texture_coordinates;  // s, t per vertex
  bool empty() const { return vertices.empty(); }
  int32_t vertex_count() const { return static_cast<int32_t>(vertices.size() / 2); }
  void clear() {
    vertices.clear();
    texture_coordinates.clear();
  }
};

// Texture coordinates of a source rectangle in an image of texture size
// (tw, th): from 0.01 inside the lower corner to 0.99 inside the upper one,
// following the corners' order (a reversed pair mirrors the image).
struct TextureSpan {
  float s1 = 0, t1 = 0, s2 = 0, t2 = 0;
};
TextureSpan texture_span(int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t tw, int32_t th);

// Appends the window rectangle w (inclusive corners, so it covers w.x1 to
// w.x2 + 1) as the triangles (x1,y1) (x2+1,y1) (x1,y2+1) and
// (x1,y2+1) (x2+1,y1) (x2+1,y2+1) with the matching texture corners.
void quad_batch_append(QuadBatch& batch, const PixelRect& w, const TextureSpan& t);

}  // namespace facetor
