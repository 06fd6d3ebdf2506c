#include "converter/any_layout_reader.h"

#include <cstdlib>
#include <vector>

#include "converter/block_table.h"
#include "converter/dxf_groups.h"
#include "converter/dxf_text.h"
#include "converter/dxf_values.h"
#include "converter/obj_writer.h"

namespace facetor {

namespace {

constexpr int64_t kPolyfaceMesh = 64;      // POLYLINE flag 70
constexpr int64_t kVertexOfMesh = 64;      // VERTEX flag 70: a 3D mesh vertex
constexpr int64_t kVertexOfPolyface = 128;  // VERTEX flag 70: part of a polyface mesh

using Corner = std::array<DxfReal, 3>;

enum class Section { kNone, kHeaderOfSection, kBlocks, kEntities, kOther };
enum class Entity { kNone, kSectionName, kFace, kPolyline, kVertex, kInsert, kBlock, kOther };

// The faces of the ENTITIES section go to the OBJ writer.
class WriterOutput : public FaceOutput {
 public:
  explicit WriterOutput(ObjWriter& writer) : writer_(writer) {}
  bool face(const FaceCorners& corners) override { return writer_.add_face(corners); }

 private:
  ObjWriter& writer_;
};

class Reader {
 public:
  Reader(ByteSource& dxf, ByteSink& obj, const AnyLayoutOptions& options)
      : groups_(dxf), writer_(obj, options.quads), output_(writer_), quads_(options.quads) {}

  AnyLayoutOutcome run();

 private:
  // Each returns false on a fault, with outcome_ telling which.
  bool group(const DxfGroup& g);
  bool start_entity(const DxfGroup& g);
  bool end_entity();
  bool end_face();
  bool end_polyline();
  bool end_vertex();
  bool end_insert();
  bool end_block_head();
  bool face(const Corner (&corners)[4]);
  bool real(const DxfGroup& g, DxfReal& into);
  bool real(const DxfGroup& g, double& into);
  bool whole(const DxfGroup& g, int64_t& into);
  bool unreadable(std::string problem);
  bool output_failed();
  void close_mesh();

  DxfGroupReader groups_;
  ObjWriter writer_;
  WriterOutput output_;
  BlockTable blocks_;
  const bool quads_;
  AnyLayoutOutcome outcome_;

  Section section_ = Section::kNone;
  Entity entity_ = Entity::kNone;
  int64_t entity_line_ = 0;  // the line of the entity's type
  bool in_application_group_ = false;
  Block* block_ = nullptr;   // the block being defined, between BLOCK and ENDBLK

  // 3DFACE: the corners, and which groups of the fourth were given.
  Corner corners_[4];
  // Which coordinates were given, bit 3 * corner + axis: the others are 0
  // (and a fourth corner of which none is given is the third).
  uint32_t given_ = 0;
  // POLYLINE and VERTEX: flags, point and vertex numbers.
  int64_t flags_ = 0;
  int64_t numbers_[4] = {0, 0, 0, 0};
  int64_t number_lines_[4] = {0, 0, 0, 0};
  // The polyface mesh being read: open from its POLYLINE to its SEQEND.
  bool mesh_open_ = false;
  std::vector<Corner> mesh_vertices_;
  // INSERT, and BLOCK's name and base point.
  BlockInsert insert_;
  std::string name_;
  int64_t name_line_ = 0;
  Point3 base_point_{0, 0, 0};
};

bool Reader::unreadable(std::string problem) {
  outcome_.status = AnyLayoutOutcome::Status::kUnreadable;
  outcome_.problem = std::move(problem);
  return false;
}

bool Reader::output_failed() {
  outcome_.status = AnyLayoutOutcome::Status::kOutputFailed;
  outcome_.problem = writer_.problem();
  return false;
}

bool Reader::real(const DxfGroup& g, DxfReal& into) {
  if (dxf_real(g.value, into)) return true;
  return unreadable("line " + std::to_string(g.line) + ": the value of group " + std::to_string(g.code) + ", " +
                    dxf_quoted(g.value) + ", is not a number");
}

bool Reader::real(const DxfGroup& g, double& into) {
  DxfReal v;
  if (!real(g, v)) return false;
  into = v.wide;
  return true;
}

bool Reader::whole(const DxfGroup& g, int64_t& into) {
  if (dxf_whole_number(g.value, into)) return true;
  return unreadable("line " + std::to_string(g.line) + ": the value of group " + std::to_string(g.code) + ", " +
                    dxf_quoted(g.value) + ", is not a whole number");
}

// A face of the ENTITIES section has the singles of the numbers read, as the
// fixed-layout conversion stores them; a face of a block is kept in double
// precision until an INSERT places it.
bool Reader::face(const Corner (&c)[4]) {
  if (block_ != nullptr) {
    FaceCorners3 kept;
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 3; ++i) kept[k][i] = c[k][i].wide;
    block_->faces.push_back(kept);
    return true;
  }
  if (section_ != Section::kEntities) return true;
  FaceCorners out;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 3; ++i) out[k][i] = c[k][i].single;
  return writer_.add_face(out) || output_failed();
}

bool Reader::end_face() {
  constexpr uint32_t kAll = 0xFFF;
  constexpr uint32_t kFourth = 0xE00;
  const bool fourth_absent = (given_ & kFourth) == 0;
  const uint32_t set = given_ | (fourth_absent ? kFourth : 0);
  if (set != kAll) {
    for (int bit = 0; bit < 12; ++bit) {
      if ((set & (1u << bit)) == 0) corners_[bit / 3][bit % 3] = DxfReal{0, 0};
    }
  }
  if (fourth_absent) corners_[3] = corners_[2];
  return face(corners_);
}

bool Reader::end_polyline() {
  if ((flags_ & kPolyfaceMesh) != 0) {
    mesh_open_ = true;
    mesh_vertices_.clear();
  }
  return true;
}

void Reader::close_mesh() {
  mesh_open_ = false;
  mesh_vertices_.clear();
  mesh_vertices_.shrink_to_fit();
}

// A VERTEX of a polyface mesh is either one of its points or, with flag 128
// and without flag 64, a face record naming up to four of those points by
// their numbers (from 1, in the order they came; a negative number marks an
// invisible edge and names the same point). A record naming fewer than three
// points is an edge, not a face.
bool Reader::end_vertex() {
  if (!mesh_open_) return true;
  const bool face_record = (flags_ & kVertexOfPolyface) != 0 && (flags_ & kVertexOfMesh) == 0;
  if (!face_record) {
    mesh_vertices_.push_back(corners_[0]);
    return true;
  }
  Corner picked[4];
  int count = 0;
  for (int k = 0; k < 4; ++k) {
    if (numbers_[k] == 0) continue;
    const int64_t n = std::llabs(numbers_[k]);
    if (n > static_cast<int64_t>(mesh_vertices_.size())) {
      return unreadable("line " + std::to_string(number_lines_[k]) + ": the face names vertex " +
                        std::to_string(n) + " of a polyface mesh that has " +
                        std::to_string(mesh_vertices_.size()) + " vertices before it");
    }
    picked[count++] = mesh_vertices_[static_cast<size_t>(n - 1)];
  }
  if (count < 3) return true;
  if (count == 3) picked[3] = picked[2];
  return face(picked);
}

bool Reader::end_insert() {
  if (insert_.placement.columns < 1) insert_.placement.columns = 1;
  if (insert_.placement.rows < 1) insert_.placement.rows = 1;
  if (block_ != nullptr) {
    insert_.faces_before = block_->faces.size();
    block_->inserts.push_back(insert_);
    return true;
  }
  if (section_ != Section::kEntities) return true;
  std::string problem;
  if (blocks_.place(insert_, Affine{}, output_, problem)) return true;
  return problem.empty() ? output_failed() : unreadable(problem);
}

bool Reader::end_block_head() {
  block_ = blocks_.define(name_);
  if (block_ == nullptr) {
    return unreadable("line " + std::to_string(name_line_) + ": the block " + dxf_quoted(name_) +
                      " is defined a second time");
  }
  block_->base_point = base_point_;
  block_->line = name_line_;
  return true;
}

bool Reader::end_entity() {
  const Entity ended = entity_;
  entity_ = Entity::kNone;
  in_application_group_ = false;
  switch (ended) {
    case Entity::kFace: return end_face();
    case Entity::kPolyline: return end_polyline();
    case Entity::kVertex: return end_vertex();
    case Entity::kInsert: return end_insert();
    case Entity::kBlock: return end_block_head();
    default: return true;
  }
}

bool Reader::start_entity(const DxfGroup& g) {
  const std::string_view type = g.value;
  entity_line_ = g.line;
  entity_ = Entity::kOther;
  if (type == "SECTION") {
    block_ = nullptr;
    close_mesh();
    section_ = Section::kHeaderOfSection;
    entity_ = Entity::kSectionName;
    return true;
  }
  if (type == "ENDSEC") {
    block_ = nullptr;
    close_mesh();
    section_ = Section::kNone;
    return true;
  }
  if (section_ != Section::kEntities && section_ != Section::kBlocks) return true;
  // A polyface mesh ends at its SEQEND; anything but a VERTEX ends it too.
  if (mesh_open_ && type != "VERTEX") {
    close_mesh();
    if (type == "SEQEND") return true;
  }
  if (section_ == Section::kBlocks) {
    if (type == "BLOCK") {
      block_ = nullptr;
      name_.clear();
      name_line_ = g.line;
      base_point_ = {0, 0, 0};
      entity_ = Entity::kBlock;
      return true;
    }
    if (type == "ENDBLK") {
      block_ = nullptr;
      return true;
    }
  }
  if (type == "3DFACE") {
    given_ = 0;
    entity_ = Entity::kFace;
  } else if (type == "POLYLINE") {
    flags_ = 0;
    entity_ = Entity::kPolyline;
  } else if (type == "VERTEX") {
    if (!mesh_open_) return true;
    flags_ = 0;
    corners_[0] = {};
    for (int k = 0; k < 4; ++k) numbers_[k] = number_lines_[k] = 0;
    entity_ = Entity::kVertex;
  } else if (type == "INSERT") {
    insert_ = BlockInsert{};
    entity_ = Entity::kInsert;
  }
  return true;
}

bool Reader::group(const DxfGroup& g) {
  if (g.code == 0) return end_entity() && start_entity(g);
  // Application groups ("102" "{NAME" ... "102" "}") hold groups of their
  // own application; none of them is a corner.
  if (g.code == 102) {
    if (g.value.starts_with("{")) in_application_group_ = true;
    else if (g.value == "}") in_application_group_ = false;
    return true;
  }
  if (in_application_group_) return true;
  const int32_t c = g.code;
  switch (entity_) {
    case Entity::kSectionName:
      if (c == 2) {
        section_ = g.value == "ENTITIES" ? Section::kEntities
                   : g.value == "BLOCKS" ? Section::kBlocks
                                         : Section::kOther;
      }
      return true;
    case Entity::kFace:
      // Corner k has the codes 10 + k, 20 + k and 30 + k.
      if (c >= 10 && c <= 33) {
        const int axis = c >= 30 ? 2 : c >= 20 ? 1 : 0;
        const int corner = c - 10 * (axis + 1);
        if (corner > 3) return true;
        given_ |= 1u << (3 * corner + axis);
        // Without quads the fourth corner is never written: only checked.
        if (corner == 3 && !quads_ && dxf_is_real(g.value)) return true;
        return real(g, corners_[corner][axis]);
      }
      return true;
    case Entity::kPolyline:
      return c == 70 ? whole(g, flags_) : true;
    case Entity::kVertex:
      if (c == 10 || c == 20 || c == 30) return real(g, corners_[0][c / 10 - 1]);
      if (c == 70) return whole(g, flags_);
      if (c >= 71 && c <= 74) {
        number_lines_[c - 71] = g.line;
        return whole(g, numbers_[c - 71]);
      }
      return true;
    case Entity::kInsert: {
      InsertPlacement& p = insert_.placement;
      switch (c) {
        case 2: insert_.name = std::string(g.value); insert_.line = g.line; return true;
        case 10: return real(g, p.insertion[0]);
        case 20: return real(g, p.insertion[1]);
        case 30: return real(g, p.insertion[2]);
        case 41: return real(g, p.scale[0]);
        case 42: return real(g, p.scale[1]);
        case 43: return real(g, p.scale[2]);
        case 50: return real(g, p.rotation_degrees);
        case 44: return real(g, p.column_spacing);
        case 45: return real(g, p.row_spacing);
        case 70: return whole(g, p.columns);
        case 71: return whole(g, p.rows);
        case 210: return real(g, p.extrusion[0]);
        case 220: return real(g, p.extrusion[1]);
        case 230: return real(g, p.extrusion[2]);
        default: return true;
      }
    }
    case Entity::kBlock:
      switch (c) {
        case 2:
          name_ = std::string(g.value);
          name_line_ = g.line;
          return true;
        case 10: return real(g, base_point_[0]);
        case 20: return real(g, base_point_[1]);
        case 30: return real(g, base_point_[2]);
        default: return true;
      }
    default:
      return true;
  }
}

AnyLayoutOutcome Reader::run() {
  DxfGroup g;
  for (;;) {
    const DxfRead got = groups_.next(g);
    if (got == DxfRead::kFault) {
      unreadable(groups_.problem());
      break;
    }
    if (got == DxfRead::kEnd) {
      if (end_entity() && !writer_.finish()) output_failed();
      break;
    }
    if (g.code == 0 && g.value == "EOF") {
      if (end_entity() && !writer_.finish()) output_failed();
      break;
    }
    if (!group(g)) break;
  }
  // After a fault in the DXF file, the faces written so far reach the OBJ
  // file: nothing read is lost, and the missing count lines show that the
  // conversion did not end.
  if (outcome_.status == AnyLayoutOutcome::Status::kUnreadable) writer_.abandon();
  outcome_.faces = writer_.faces();
  return outcome_;
}

}  // namespace

AnyLayoutOutcome convert_any_layout(ByteSource& dxf, ByteSink& obj, const AnyLayoutOptions& options) {
  Reader reader(dxf, obj, options);
  return reader.run();
}

}  // namespace facetor
