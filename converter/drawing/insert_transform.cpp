#include "converter/drawing/insert_transform.h"

#include <cmath>
#include <numbers>

namespace facetor {

namespace {

// Below this in both x and y, the extrusion is taken as "near the z axis".
constexpr double kArbitraryAxisLimit = 1.0 / 64.0;

Point3 cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

bool normalized(Point3& v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 0) || !std::isfinite(length)) return false;
  if (length != 1) {
    for (double& c : v) c /= length;
  }
  return true;
}

}  // namespace

Point3 Affine::apply(const Point3& p) const {
  Point3 out;
  for (int i = 0; i < 3; ++i)
    out[i] = linear[i][0] * p[0] + linear[i][1] * p[1] + linear[i][2] * p[2] + offset[i];
  return out;
}

Affine Affine::then_after(const Affine& inner) const {
  Affine out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      out.linear[i][j] = linear[i][0] * inner.linear[0][j] + linear[i][1] * inner.linear[1][j] +
                         linear[i][2] * inner.linear[2][j];
    out.offset[i] = linear[i][0] * inner.offset[0] + linear[i][1] * inner.offset[1] +
                    linear[i][2] * inner.offset[2] + offset[i];
  }
  return out;
}

bool ocs_axes(const Point3& extrusion, double axes[3][3]) {
  Point3 z = extrusion;
  if (!normalized(z)) return false;
  const Point3 world_y{0, 1, 0};
  const Point3 world_z{0, 0, 1};
  Point3 x = std::fabs(z[0]) < kArbitraryAxisLimit && std::fabs(z[1]) < kArbitraryAxisLimit
                 ? cross(world_y, z)
                 : cross(world_z, z);
  if (!normalized(x)) return false;
  Point3 y = cross(z, x);
  if (!normalized(y)) return false;
  for (int k = 0; k < 3; ++k) {
    axes[0][k] = x[k];
    axes[1][k] = y[k];
    axes[2][k] = z[k];
  }
  return true;
}

void sin_cos_degrees(double degrees, double& sine, double& cosine) {
  // 1. The angle as a number of quarter turns and a rest of at most 45
  //    degrees either way; the rest is exactly 0 at a multiple of 90.
  double turn = std::fmod(degrees, 360.0);
  if (turn < 0) turn += 360.0;
  const double quarters = std::nearbyint(turn / 90.0);
  const double rest = (turn - quarters * 90.0) * (std::numbers::pi / 180.0);
  const double s = rest == 0 ? 0.0 : std::sin(rest);
  const double c = rest == 0 ? 1.0 : std::cos(rest);
  // 2. Each quarter turn maps (c, s) to (-s, c).
  switch (static_cast<int>(quarters) & 3) {
    case 0: sine = s; cosine = c; break;
    case 1: sine = c; cosine = -s; break;
    case 2: sine = -s; cosine = -c; break;
    default: sine = -c; cosine = s; break;
  }
}

bool insert_maps(const InsertPlacement& placement, const Point3& base_point, InsertMaps& maps) {
  double ocs[3][3];
  if (!ocs_axes(placement.extrusion, ocs)) return false;
  double sine, cosine;
  sin_cos_degrees(placement.rotation_degrees, sine, cosine);
  // In the object coordinate system: R S (p - base) + insertion, and
  // R (column spacing, 0, 0) and R (0, row spacing, 0) for the steps.
  const double turn[3][3] = {{cosine, -sine, 0}, {sine, cosine, 0}, {0, 0, 1}};
  double local[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) local[i][j] = turn[i][j] * placement.scale[j];
  Point3 local_offset, local_column, local_row;
  for (int i = 0; i < 3; ++i) {
    local_offset[i] = placement.insertion[i] -
                      (local[i][0] * base_point[0] + local[i][1] * base_point[1] + local[i][2] * base_point[2]);
    local_column[i] = turn[i][0] * placement.column_spacing;
    local_row[i] = turn[i][1] * placement.row_spacing;
  }
  // Then into the coordinates the INSERT stands in: the OCS axes are the
  // columns of that map.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      maps.first.linear[i][j] = ocs[0][i] * local[0][j] + ocs[1][i] * local[1][j] + ocs[2][i] * local[2][j];
    maps.first.offset[i] = ocs[0][i] * local_offset[0] + ocs[1][i] * local_offset[1] + ocs[2][i] * local_offset[2];
    maps.column_step[i] = ocs[0][i] * local_column[0] + ocs[1][i] * local_column[1] + ocs[2][i] * local_column[2];
    maps.row_step[i] = ocs[0][i] * local_row[0] + ocs[1][i] * local_row[1] + ocs[2][i] * local_row[2];
  }
  return true;
}

Affine InsertMaps::copy(int64_t column, int64_t row) const {
  Affine map = first;
  if (column == 0 && row == 0) return map;
  const double c = static_cast<double>(column);
  const double r = static_cast<double>(row);
  for (int i = 0; i < 3; ++i) map.offset[i] = first.offset[i] + (c * column_step[i] + r * row_step[i]);
  return map;
}

}  // namespace facetor
