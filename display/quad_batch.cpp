/*
 * Turns source and window rectangles into the vertex and texture arrays of one triangle batch.
 */
#include "display/quad_batch.h"

namespace facetor {

TextureSpan texture_span(int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t tw, int32_t th) {
  const float w = tw > 0 ? static_cast<float>(tw) : 1.0f;
  const float h = th > 0 ? static_cast<float>(th) : 1.0f;
  // The 0.01 goes with the smaller corner, the 0.99 with the larger.
  const auto low = [](int32_t v) { return static_cast<float>(v) + 0.01f; };
  const auto high = [](int32_t v) { return static_cast<float>(v) + 0.99f; };
  TextureSpan t;
  // For sx1 = 0, sx2 = 7 and tw = 8 this gives 0.01 / 8 and 7.99 / 8; swapping the corners swaps
  // the two results, which mirrors the image.
  t.s1 = (sx1 <= sx2 ? low(sx1) : high(sx1)) / w;
  t.s2 = (sx1 <= sx2 ? high(sx2) : low(sx2)) / w;
  t.t1 = (sy1 <= sy2 ? low(sy1) : high(sy1)) / h;
  t.t2 = (sy1 <= sy2 ? high(sy2) : low(sy2)) / h;
  return t;
}

void quad_batch_append(QuadBatch& batch, const PixelRect& w, const TextureSpan& t) {
  const int32_t left = w.x1, right = w.x2 + 1, top = w.y1, bottom = w.y2 + 1;
  const int32_t xy[12] = {left, top, right, top, left, bottom, left, bottom, right, top, right, bottom};
  // Same corner order as xy, so that entry i of both arrays describes one vertex; changing one
  // order alone would twist the image.
  const float st[12] = {t.s1, t.t1, t.s2, t.t1, t.s1, t.t2, t.s1, t.t2, t.s2, t.t1, t.s2, t.t2};
  batch.vertices.insert(batch.vertices.end(), xy, xy + 12);
  batch.texture_coordinates.insert(batch.texture_coordinates.end(), st, st + 12);
}

}  // namespace facetor
