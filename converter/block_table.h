// The blocks of a drawing: templates of faces (and of further INSERTs) in
// their own coordinates, kept from their definition on, and placed where an
// INSERT names them. Placing walks the nested INSERTs with a stack of its
// own, so the depth of the nesting costs no call stack. Before a block is
// first placed, what it inserts is checked: a block that inserts itself,
// directly or through others, stops the placement with a message naming the
// chain, and blocks from which no face comes are never walked.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "converter/insert_transform.h"
#include "converter/obj_writer.h"

namespace facetor {

using FaceCorners3 = std::array<Point3, 4>;

struct BlockInsert {
  std::string name;  // as written in the file
  InsertPlacement placement;
  size_t faces_before = 0;  // the block's faces that come before it in the file
  int64_t line = 0;         // the line of the INSERT's name
};

struct Block {
  std::string name;
  Point3 base_point{0, 0, 0};
  std::vector<FaceCorners3> faces;
  std::vector<BlockInsert> inserts;
  int64_t line = 0;  // the line of its name
  // Whether what it inserts has been checked (defined, no block inserting
  // itself), and then whether any face comes out of it.
  enum class Check { kNotYet, kOnPath, kDone };
  Check check = Check::kNotYet;
  bool gives_faces = false;
};

// Where placed faces go, in the coordinates of the drawing, rounded to
// single precision.
class FaceOutput {
 public:
  virtual ~FaceOutput() = default;
  // False stops the placement; the output keeps the reason.
  virtual bool face(const FaceCorners& corners) = 0;
};

class BlockTable {
 public:
  // A new, empty block; nullptr when a block of that name is defined already.
  // Names are compared without regard to ASCII case, as DXF names are.
  Block* define(std::string_view name);
  const Block* find(std::string_view name) const;
  size_t size() const { return blocks_.size(); }

  // Places every copy of the INSERT's array of its block, each face through
  // `outer` after the INSERT's own map. False on a fault: `problem` then
  // says what, or is empty when the output refused a face.
  bool place(const BlockInsert& insert, const Affine& outer, FaceOutput& out, std::string& problem);

 private:
  static std::string key_of(std::string_view name);
  // Checks the INSERTs reached from the block, once; false with the problem.
  bool check(Block* root, std::string& problem);
  Block* find_mutable(std::string_view name);

  std::unordered_map<std::string, size_t> index_;
  std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace facetor
