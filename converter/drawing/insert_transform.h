// Where an INSERT puts the entities of a block: the affine map from the
// block's coordinates to the coordinates the INSERT stands in, as the DXF
// format defines it. For the copy in column c and row r of the INSERT's
// array, a point p of the block goes to
//   OCS( insertion + R(rotation) (c * column spacing, r * row spacing, 0)
//        + R(rotation) S(scales) (p - base point) )
// where R turns about the z axis, S scales each axis, and OCS is the
// INSERT's object coordinate system, found from its extrusion direction by
// the arbitrary-axis rule.
#pragma once

#include <array>
#include <cstdint>

namespace facetor {

using Point3 = std::array<double, 3>;

// p -> linear * p + offset.
struct Affine {
  double linear[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double offset[3] = {0, 0, 0};

  Point3 apply(const Point3& p) const;
  // The map that applies `inner` first, then this one.
  Affine then_after(const Affine& inner) const;
};

struct InsertPlacement {
  Point3 insertion{0, 0, 0};
  Point3 scale{1, 1, 1};
  double rotation_degrees = 0;
  Point3 extrusion{0, 0, 1};
  int64_t columns = 1;
  int64_t rows = 1;
  double column_spacing = 0;
  double row_spacing = 0;
};

// The axes of the object coordinate system of an extrusion direction, as
// the rows x, y, z of a matrix; false when the direction has no length.
bool ocs_axes(const Point3& extrusion, double axes[3][3]);

// Sine and cosine of an angle in degrees; exact at the multiples of 90
// degrees, so that a quarter turn moves no coordinate off a whole number.
void sin_cos_degrees(double degrees, double& sine, double& cosine);

// What the maps of an INSERT's copies share, found once: the map of the
// copy in column 0 and row 0, and how far one column and one row move a
// copy in the coordinates the INSERT stands in.
struct InsertMaps {
  Affine first;
  Point3 column_step{0, 0, 0};
  Point3 row_step{0, 0, 0};

  // The map of the copy in the given column and row.
  Affine copy(int64_t column, int64_t row) const;
};

// False when the extrusion direction has no length.
bool insert_maps(const InsertPlacement& placement, const Point3& base_point, InsertMaps& maps);

}  // namespace facetor
