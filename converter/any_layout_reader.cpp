#include "converter/any_layout_reader.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "converter/block_table.h"
#include "converter/drawing_output.h"
#include "converter/dxf_groups.h"
#include "converter/dxf_layers.h"
#include "converter/dxf_text.h"
#include "converter/dxf_values.h"
#include "converter/obj_writer.h"

namespace facetor {

namespace {

// POLYLINE flags (group 70).
constexpr int64_t kClosedInM = 1;
constexpr int64_t kPolygonMesh = 16;
constexpr int64_t kClosedInN = 32;
constexpr int64_t kPolyfaceMesh = 64;
// VERTEX flags: a point of a polyface mesh has both; anything else in a
// polyface mesh is a face record.
constexpr int64_t kPolyfacePoint = 64 | 128;

// Entities that hold solids or surfaces as modeler data, not as faces:
// counted, not converted.
constexpr const char* kModelerKinds[] = {"3DSOLID",       "BODY",          "REGION",         "SURFACE",
                                         "EXTRUDEDSURFACE", "LOFTEDSURFACE", "NURBSURFACE",  "PLANESURFACE",
                                         "REVOLVEDSURFACE", "SWEPTSURFACE"};
constexpr size_t kModelerKindCount = std::size(kModelerKinds);

enum class Section { kNone, kHeaderOfSection, kTables, kBlocks, kEntities, kOther };
enum class Entity { kNone, kSectionName, kFace, kPolyline, kVertex, kMesh, kInsert, kBlock, kLayer, kOther };
enum class Mesh { kNone, kPolyface, kPolygon };
// Where a MESH entity is in its groups: before its vertex count, in its
// vertex list, between the lists, in its face list, or past it (edges,
// creases and overrides, which are not read).
enum class MeshPart { kHead, kVertices, kBetween, kFaces, kPast };

class Reader {
 public:
  Reader(ByteSource& dxf, ByteSink& obj, const AnyLayoutOptions& options)
      : groups_(dxf),
        writer_(obj, ObjWriterOptions{options.quads, options.y_up, options.materials, options.materials_name}),
        blocks_(options.quads),
        drawing_(writer_, layers_, dxf) {}

  AnyLayoutOutcome run();

 private:
  // Each returns false on a fault, with outcome_ telling which.
  bool group(const DxfGroup& g);
  bool common_group(const DxfGroup& g, bool& taken);
  bool face_group(const DxfGroup& g);
  bool vertex_group(const DxfGroup& g);
  bool mesh_group(const DxfGroup& g);
  bool insert_group(const DxfGroup& g);
  bool start_entity(const DxfGroup& g);
  bool end_entity();
  bool end_face();
  bool end_polyline();
  bool end_vertex();
  bool end_mesh();
  bool end_insert();
  bool end_block_head();
  bool close_mesh();
  bool polygon_mesh_faces();
  bool mesh_point();
  bool mesh_face();
  bool end_of_text();
  bool value_cut();
  bool real(const DxfGroup& g, double& into);
  bool whole(const DxfGroup& g, int64_t& into);
  bool unreadable(std::string problem);
  bool stopped();
  bool sink_fault(const PieceSink& sink);
  bool finish();
  void cut_short(std::string where);
  void not_converted_warning();

  // Where the entity being read goes: the block being defined, the OBJ
  // file, the paper-space count, or nowhere.
  PieceSink* entity_sink();
  // The entity's style as that sink takes it (placed for the OBJ file).
  Style entity_style(const PieceSink* sink) const;
  DxfColour own_colour(const PieceSink* sink, uint32_t layer) const;

  DxfGroupReader groups_;
  LayerTable layers_;
  ObjWriter writer_;
  BlockTable blocks_;
  DrawingOutput drawing_;
  FaceCounter paper_;
  std::optional<BlockRecorder> recorder_;
  AnyLayoutOutcome outcome_;

  Section section_ = Section::kNone;
  std::string section_name_;
  Entity entity_ = Entity::kNone;
  std::string entity_type_;
  int64_t entity_line_ = 0;  // the line of the entity's type
  bool in_application_group_ = false;
  Block* block_ = nullptr;  // the block being defined, between BLOCK and ENDBLK

  // The groups every entity has: layer, colour, paper space. They belong to
  // the entity's first subclass ("AcDbEntity"), so they are read only
  // before another subclass marker.
  bool common_groups_ = true;
  uint32_t layer_ = 0;
  DxfColour colour_ = kByLayer;
  bool colour_given_ = false;
  bool true_colour_given_ = false;
  bool paper_space_ = false;

  // 3DFACE: the corners, and which coordinates were given, bit
  // 3 * corner + axis: the others are 0 (and a fourth corner of which none
  // is given is the third).
  Point3 corners_[4];
  uint32_t given_ = 0;
  // POLYLINE and VERTEX: flags, counts, point and vertex numbers.
  int64_t flags_ = 0;
  int64_t counts_[2] = {0, 0};
  Point3 location_{0, 0, 0};
  int64_t numbers_[4] = {0, 0, 0, 0};
  int64_t number_lines_[4] = {0, 0, 0, 0};
  // The mesh being read: a polyface or polygon mesh from its POLYLINE to
  // its SEQEND, or a MESH entity.
  Mesh mesh_ = Mesh::kNone;
  PieceSink* mesh_sink_ = nullptr;
  Style mesh_style_;
  int64_t mesh_points_ = 0;
  int64_t mesh_m_ = 0;
  int64_t mesh_n_ = 0;
  int64_t mesh_flags_ = 0;
  int64_t mesh_line_ = 0;
  // MESH: where its groups are, the point being read, the face being read.
  bool in_mesh_subclass_ = false;
  MeshPart mesh_part_ = MeshPart::kHead;
  bool point_open_ = false;
  bool corner_count_next_ = true;
  int64_t corners_left_ = 0;
  std::vector<uint32_t> face_corners_;
  // INSERT, and BLOCK's name and base point.
  BlockInsert insert_;
  std::string name_;
  int64_t name_line_ = 0;
  Point3 base_point_{0, 0, 0};
  // LAYER of the layer table.
  std::string layer_name_;

  bool any_group_ = false;
  bool value_cut_ = false;  // the last value, cut short by the end of the text, is no number
  // What is not converted.
  int64_t modeler_counts_[kModelerKindCount] = {};
  int64_t paper_faces_ = 0;  // of paper-space INSERTs
};

bool Reader::unreadable(std::string problem) {
  outcome_.status = AnyLayoutOutcome::Status::kUnreadable;
  outcome_.problem = std::move(problem);
  return false;
}

bool Reader::stopped() {
  outcome_.status = AnyLayoutOutcome::Status::kStopped;
  outcome_.problem = "stopped";
  return false;
}

bool Reader::sink_fault(const PieceSink& sink) {
  if (&sink == &drawing_ && drawing_.stopped()) return stopped();
  if (sink.output_failed()) {
    outcome_.status = AnyLayoutOutcome::Status::kOutputFailed;
    outcome_.problem = sink.problem();
    return false;
  }
  return unreadable(sink.problem());
}

// A value that is not a number where the text ends without a line end may
// be a number cut short: the drawing then ends there.
bool Reader::value_cut() {
  if (!groups_.value_unended()) return false;
  value_cut_ = true;
  return true;
}

bool Reader::real(const DxfGroup& g, double& into) {
  const DxfNumber read = dxf_real(g.value, into);
  if (read == DxfNumber::kNumber) return true;
  if (value_cut()) return false;
  return unreadable("line " + std::to_string(g.line) + ": the value of group " + std::to_string(g.code) + ", " +
                    dxf_quoted(g.value) +
                    (read == DxfNumber::kOutOfRange ? ", is beyond the range of a double" : ", is not a number"));
}

bool Reader::whole(const DxfGroup& g, int64_t& into) {
  const DxfNumber read = dxf_whole_number(g.value, into);
  if (read == DxfNumber::kNumber) return true;
  if (value_cut()) return false;
  return unreadable("line " + std::to_string(g.line) + ": the value of group " + std::to_string(g.code) + ", " +
                    dxf_quoted(g.value) +
                    (read == DxfNumber::kOutOfRange ? ", is out of range (more than 18 digits)"
                                                    : ", is not a whole number"));
}

PieceSink* Reader::entity_sink() {
  if (section_ == Section::kBlocks) return block_ != nullptr ? &*recorder_ : nullptr;
  if (section_ != Section::kEntities) return nullptr;
  if (paper_space_) return &paper_;
  drawing_.at_line(entity_line_, false);
  return &drawing_;
}

Style Reader::entity_style(const PieceSink* sink) const {
  const Style raw{layer_, colour_};
  return sink == &drawing_ ? placed_style(raw, Placing{}, layers_) : raw;
}

// The colour a face record gives itself, when it gives one.
DxfColour Reader::own_colour(const PieceSink* sink, uint32_t layer) const {
  if (!colour_given_) return kNoOwnColour;
  return sink == &drawing_ ? placed_colour(colour_, layer, Placing{}, layers_) : colour_;
}

// --- 3DFACE ------------------------------------------------------------------

bool Reader::face_group(const DxfGroup& g) {
  // Corner k has the codes 10 + k, 20 + k and 30 + k.
  const int32_t c = g.code;
  if (c < 10 || c > 33) return true;
  const int axis = c >= 30 ? 2 : c >= 20 ? 1 : 0;
  const int corner = c - 10 * (axis + 1);
  if (corner > 3) return true;
  given_ |= 1u << (3 * corner + axis);
  return real(g, corners_[corner][axis]);
}

bool Reader::end_face() {
  constexpr uint32_t kAll = 0xFFF;
  constexpr uint32_t kFourth = 0xE00;
  const bool fourth_absent = (given_ & kFourth) == 0;
  const uint32_t set = given_ | (fourth_absent ? kFourth : 0);
  if (set != kAll) {
    for (int bit = 0; bit < 12; ++bit) {
      if ((set & (1u << bit)) == 0) corners_[bit / 3][bit % 3] = 0;
    }
  }
  if (fourth_absent) corners_[3] = corners_[2];
  PieceSink* sink = entity_sink();
  if (sink == nullptr) return true;
  const uint32_t n = corners_[3] == corners_[2] ? 3 : 4;
  static constexpr uint32_t kCorners[4] = {0, 1, 2, 3};
  if (!sink->begin_piece(entity_style(sink))) return sink_fault(*sink);
  for (uint32_t k = 0; k < n; ++k) {
    if (!sink->point(corners_[k])) return sink_fault(*sink);
  }
  return sink->polygon(kCorners, n, kNoOwnColour) || sink_fault(*sink);
}

// --- polyface and polygon meshes -----------------------------------------------

bool Reader::end_polyline() {
  const Mesh kind = (flags_ & kPolyfaceMesh) != 0 ? Mesh::kPolyface
                    : (flags_ & kPolygonMesh) != 0 ? Mesh::kPolygon
                                                   : Mesh::kNone;
  if (kind == Mesh::kNone) return true;
  PieceSink* sink = entity_sink();
  if (sink == nullptr) return true;
  mesh_ = kind;
  mesh_sink_ = sink;
  mesh_style_ = entity_style(sink);
  mesh_points_ = 0;
  mesh_m_ = counts_[0];
  mesh_n_ = counts_[1];
  mesh_flags_ = flags_;
  mesh_line_ = entity_line_;
  return sink->begin_piece(mesh_style_) || sink_fault(*sink);
}

bool Reader::vertex_group(const DxfGroup& g) {
  const int32_t c = g.code;
  if (c == 10 || c == 20 || c == 30) return real(g, location_[c / 10 - 1]);
  if (c == 70) return whole(g, flags_);
  if (c >= 71 && c <= 74) {
    number_lines_[c - 71] = g.line;
    return whole(g, numbers_[c - 71]);
  }
  return true;
}

// A VERTEX of a polyface mesh is either one of its points or a face record
// naming up to four of those points by their numbers (from 1, in the order
// they came; a negative number marks an invisible edge and names the same
// point). A record naming fewer than three points is an edge, not a face;
// one whose fourth point is its third is a triangle. Every VERTEX of a
// polygon mesh is one of its points.
bool Reader::end_vertex() {
  if (mesh_ == Mesh::kPolygon || (flags_ & kPolyfacePoint) == kPolyfacePoint) {
    ++mesh_points_;
    return mesh_sink_->point(location_) || sink_fault(*mesh_sink_);
  }
  uint32_t picked[4];
  uint32_t count = 0;
  for (int k = 0; k < 4; ++k) {
    if (numbers_[k] == 0) continue;
    const int64_t n = std::llabs(numbers_[k]);
    if (n > mesh_points_) {
      return unreadable("line " + std::to_string(number_lines_[k]) + ": the face names vertex " +
                        std::to_string(n) + " of a polyface mesh that has " + std::to_string(mesh_points_) +
                        " vertices before it");
    }
    picked[count++] = static_cast<uint32_t>(n - 1);
  }
  if (count < 3) return true;
  if (count == 4 && picked[3] == picked[2]) count = 3;
  return mesh_sink_->polygon(picked, count, own_colour(mesh_sink_, mesh_style_.layer)) || sink_fault(*mesh_sink_);
}

// A polygon mesh's faces, once all its points are there: the cell at (m, n)
// has the corners (m, n), (m + 1, n), (m + 1, n + 1), (m, n + 1), point
// (m, n) being the (m N + n)-th; a mesh closed in M has cells from row
// M - 1 back to row 0, and likewise in N.
bool Reader::polygon_mesh_faces() {
  const int64_t m_count = mesh_m_;
  const int64_t n_count = mesh_n_;
  if (m_count < 1 || n_count < 1) return true;
  int64_t needed;
  if (__builtin_mul_overflow(m_count, n_count, &needed) || needed > mesh_points_) {
    return unreadable("line " + std::to_string(mesh_line_) + ": the polygon mesh of " + std::to_string(m_count) +
                      " x " + std::to_string(n_count) + " vertices has only " + std::to_string(mesh_points_));
  }
  const int64_t m_cells = m_count - ((mesh_flags_ & kClosedInM) != 0 ? 0 : 1);
  const int64_t n_cells = n_count - ((mesh_flags_ & kClosedInN) != 0 ? 0 : 1);
  for (int64_t m = 0; m < m_cells; ++m) {
    const int64_t next_m = (m + 1) % m_count;
    for (int64_t n = 0; n < n_cells; ++n) {
      const int64_t next_n = (n + 1) % n_count;
      const uint32_t cell[4] = {static_cast<uint32_t>(m * n_count + n), static_cast<uint32_t>(next_m * n_count + n),
                                static_cast<uint32_t>(next_m * n_count + next_n),
                                static_cast<uint32_t>(m * n_count + next_n)};
      if (!mesh_sink_->polygon(cell, 4, kNoOwnColour)) return sink_fault(*mesh_sink_);
    }
  }
  return true;
}

// Ends the polyface or polygon mesh being read (at its SEQEND, or at any
// entity but a VERTEX).
bool Reader::close_mesh() {
  const Mesh kind = mesh_;
  mesh_ = Mesh::kNone;
  if (kind != Mesh::kPolygon) return true;
  return polygon_mesh_faces();
}

// --- MESH ----------------------------------------------------------------------

// A MESH's groups, in its own subclass: the vertex count (92) and the
// vertices (10, 20, 30 each), then the face list's length (93) and the face
// list, each face its corner count and its corners' vertex numbers from 0
// (90 each). As a DXF library reads them, the lists are the groups that
// follow their counts, whatever the counts say.
bool Reader::mesh_group(const DxfGroup& g) {
  const int32_t c = g.code;
  if (c == 100) {
    in_mesh_subclass_ = g.value == "AcDbSubDMesh";
    return true;
  }
  if (!in_mesh_subclass_) return true;
  switch (mesh_part_) {
    case MeshPart::kHead:
      if (c == 92) {
        PieceSink* sink = entity_sink();
        if (sink == nullptr) {
          mesh_part_ = MeshPart::kPast;
          return true;
        }
        mesh_sink_ = sink;
        mesh_style_ = entity_style(sink);
        mesh_points_ = 0;
        mesh_line_ = entity_line_;
        mesh_part_ = MeshPart::kVertices;
        return sink->begin_piece(mesh_style_) || sink_fault(*sink);
      }
      return true;
    case MeshPart::kVertices:
      if (c == 10) {
        if (!mesh_point()) return false;
        point_open_ = true;
        location_ = {0, 0, 0};
        return real(g, location_[0]);
      }
      if (point_open_ && (c == 20 || c == 30)) return real(g, location_[c / 10 - 1]);
      if (!mesh_point()) return false;
      mesh_part_ = MeshPart::kBetween;
      [[fallthrough]];
    case MeshPart::kBetween:
      if (c == 93) {
        mesh_part_ = MeshPart::kFaces;
        corner_count_next_ = true;
      }
      return true;
    case MeshPart::kFaces: {
      if (c != 90) {
        mesh_part_ = MeshPart::kPast;
        return mesh_face();
      }
      int64_t v;
      if (!whole(g, v)) return false;
      if (corner_count_next_) {
        if (v < 0) {
          return unreadable("line " + std::to_string(g.line) + ": the MESH face has " + std::to_string(v) +
                            " corners");
        }
        corners_left_ = v;
        corner_count_next_ = v == 0;
        face_corners_.clear();
        return true;
      }
      if (v < 0 || v >= mesh_points_) {
        return unreadable("line " + std::to_string(g.line) + ": the face names vertex " + std::to_string(v) +
                          " of a MESH whose vertices are numbered 0 to " + std::to_string(mesh_points_ - 1));
      }
      face_corners_.push_back(static_cast<uint32_t>(v));
      if (--corners_left_ == 0) return mesh_face();
      return true;
    }
    case MeshPart::kPast:
      return true;
  }
  return true;
}

// The point being read, once its groups are all there.
bool Reader::mesh_point() {
  if (!point_open_) return true;
  point_open_ = false;
  ++mesh_points_;
  return mesh_sink_->point(location_) || sink_fault(*mesh_sink_);
}

// The face being read, when its list ends (a face cut short by the end of
// the list keeps the corners it has, as a DXF library reads it).
bool Reader::mesh_face() {
  corner_count_next_ = true;
  if (face_corners_.empty()) return true;
  const uint32_t n = static_cast<uint32_t>(face_corners_.size());
  const bool written = mesh_sink_->polygon(face_corners_.data(), n, kNoOwnColour);
  face_corners_.clear();
  return written || sink_fault(*mesh_sink_);
}

bool Reader::end_mesh() {
  if (mesh_part_ == MeshPart::kVertices && !mesh_point()) return false;
  if (mesh_part_ == MeshPart::kFaces && !mesh_face()) return false;
  mesh_part_ = MeshPart::kHead;
  return true;
}

// --- INSERT and BLOCK ----------------------------------------------------------

bool Reader::insert_group(const DxfGroup& g) {
  InsertPlacement& p = insert_.placement;
  switch (g.code) {
    case 2: insert_.name.assign(g.value); insert_.line = g.line; return true;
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

bool Reader::end_insert() {
  if (insert_.placement.columns < 1) insert_.placement.columns = 1;
  if (insert_.placement.rows < 1) insert_.placement.rows = 1;
  insert_.style = Style{layer_, colour_};
  if (section_ == Section::kBlocks) {
    if (block_ != nullptr) {
      insert_.pieces_before = block_->pieces.size();
      block_->inserts.push_back(insert_);
    }
    return true;
  }
  if (section_ != Section::kEntities) return true;
  std::string problem;
  Expansion adds;
  if (paper_space_) {
    // Not converted, only counted; a block it cannot place is not this
    // conversion's fault.
    if (blocks_.expansion(insert_, adds, problem)) paper_faces_ += adds.faces;
    return true;
  }
  // 1. The whole array, measured before anything of it is written.
  if (!blocks_.expansion(insert_, adds, problem)) return unreadable(problem);
  const int64_t most = ObjWriter::kMostNumbered;
  if (adds.face_lines > most - writer_.faces() || adds.vertices > most - writer_.vertices()) {
    const bool faces = adds.face_lines > most - writer_.faces();
    const int64_t count = faces ? adds.face_lines : adds.vertices;
    const std::string amount =
        count == Expansion::kSaturated ? "more than " + std::to_string(Expansion::kSaturated) : std::to_string(count);
    return unreadable("line " + std::to_string(insert_.line) + ": the INSERT's " +
                      std::to_string(insert_.placement.columns) + " x " + std::to_string(insert_.placement.rows) +
                      " copies of the block " + dxf_quoted(insert_.name) + " would write " + amount +
                      (faces ? " faces" : " vertices") + " after the " +
                      std::to_string(faces ? writer_.faces() : writer_.vertices()) +
                      " before them, more than an OBJ file can number (" + std::to_string(most) +
                      "); nothing of it was written");
  }
  // 2. The copies.
  drawing_.at_line(insert_.line, true);
  if (blocks_.place(insert_, Placing{}, layers_, drawing_, problem)) return true;
  return problem.empty() ? sink_fault(drawing_) : unreadable(problem);
}

bool Reader::end_block_head() {
  block_ = blocks_.define(name_);
  if (block_ == nullptr) {
    return unreadable("line " + std::to_string(name_line_) + ": the block " + dxf_quoted(name_) +
                      " is defined a second time");
  }
  block_->base_point = base_point_;
  block_->line = name_line_;
  recorder_.emplace(*block_);
  return true;
}

// --- entities and sections -------------------------------------------------------

bool Reader::end_entity() {
  const Entity ended = entity_;
  entity_ = Entity::kNone;
  in_application_group_ = false;
  switch (ended) {
    case Entity::kFace: return end_face();
    case Entity::kPolyline: return end_polyline();
    case Entity::kVertex: return end_vertex();
    case Entity::kMesh: return end_mesh();
    case Entity::kInsert: return end_insert();
    case Entity::kBlock: return end_block_head();
    case Entity::kLayer:
      layers_.define(layer_name_, colour_);
      return true;
    default: return true;
  }
}

bool Reader::start_entity(const DxfGroup& g) {
  const std::string_view type = g.value;
  entity_line_ = g.line;
  entity_type_.assign(type);
  entity_ = Entity::kOther;
  // The groups every entity has, reset for each.
  common_groups_ = true;
  layer_ = 0;
  colour_ = kByLayer;
  colour_given_ = false;
  true_colour_given_ = false;
  paper_space_ = false;
  if (type == "SECTION" || type == "ENDSEC") {
    block_ = nullptr;
    recorder_.reset();
    if (!close_mesh()) return false;
    section_ = type == "SECTION" ? Section::kHeaderOfSection : Section::kNone;
    section_name_.clear();
    entity_ = type == "SECTION" ? Entity::kSectionName : Entity::kNone;
    return true;
  }
  if (section_ == Section::kTables) {
    if (type == "LAYER") {
      layer_name_.clear();
      entity_ = Entity::kLayer;
    }
    return true;
  }
  if (section_ != Section::kEntities && section_ != Section::kBlocks) return true;
  // A polyface or polygon mesh ends at its SEQEND; anything but a VERTEX
  // ends it too.
  if (mesh_ != Mesh::kNone && type != "VERTEX") {
    if (!close_mesh()) return false;
    if (type == "SEQEND") return true;
  }
  if (section_ == Section::kBlocks) {
    if (type == "BLOCK") {
      block_ = nullptr;
      recorder_.reset();
      name_.clear();
      name_line_ = g.line;
      base_point_ = {0, 0, 0};
      entity_ = Entity::kBlock;
      return true;
    }
    if (type == "ENDBLK") {
      block_ = nullptr;
      recorder_.reset();
      return true;
    }
  }
  if (type == "3DFACE") {
    given_ = 0;
    entity_ = Entity::kFace;
  } else if (type == "VERTEX") {
    if (mesh_ == Mesh::kNone) return true;
    flags_ = 0;
    location_ = {0, 0, 0};
    for (int k = 0; k < 4; ++k) numbers_[k] = number_lines_[k] = 0;
    entity_ = Entity::kVertex;
  } else if (type == "POLYLINE") {
    flags_ = 0;
    counts_[0] = counts_[1] = 0;
    entity_ = Entity::kPolyline;
  } else if (type == "MESH") {
    in_mesh_subclass_ = false;
    mesh_part_ = MeshPart::kHead;
    point_open_ = false;
    face_corners_.clear();
    entity_ = Entity::kMesh;
  } else if (type == "INSERT") {
    insert_ = BlockInsert{};
    insert_.line = g.line;
    entity_ = Entity::kInsert;
  } else if (section_ == Section::kEntities || block_ != nullptr) {
    for (size_t k = 0; k < kModelerKindCount; ++k) {
      if (type == kModelerKinds[k]) ++modeler_counts_[k];
    }
  }
  return true;
}

// Layer (8), colour (62, 420) and paper space (67): `taken` tells whether
// the group was one of them.
bool Reader::common_group(const DxfGroup& g, bool& taken) {
  taken = false;
  if (g.code == 100) {
    common_groups_ = g.value == "AcDbEntity";
    return true;
  }
  if (!common_groups_) return true;
  int64_t v;
  switch (g.code) {
    case 8:
      taken = true;
      layer_ = layers_.find(g.value);
      return true;
    case 62:
      taken = true;
      if (!whole(g, v)) return false;
      if (!true_colour_given_) {
        colour_ = dxf_colour_number(v);
        colour_given_ = true;
      }
      return true;
    case 420:
      taken = true;
      if (!whole(g, v)) return false;
      colour_ = dxf_true_colour(v);
      colour_given_ = true_colour_given_ = true;
      return true;
    case 67:
      taken = true;
      if (!whole(g, v)) return false;
      paper_space_ = v == 1;
      return true;
    default:
      return true;
  }
}

bool Reader::group(const DxfGroup& g) {
  if (g.code == 0) return end_entity() && start_entity(g);
  // Application groups ("102" "{NAME" ... "102" "}") hold groups of their
  // own application; none of them is read.
  if (g.code == 102) {
    if (g.value.starts_with("{")) in_application_group_ = true;
    else if (g.value == "}") in_application_group_ = false;
    return true;
  }
  if (in_application_group_) return true;
  bool taken = false;
  switch (entity_) {
    case Entity::kSectionName:
      if (g.code == 2) {
        section_name_.assign(g.value);
        section_ = g.value == "ENTITIES" ? Section::kEntities
                   : g.value == "BLOCKS" ? Section::kBlocks
                   : g.value == "TABLES" ? Section::kTables
                                         : Section::kOther;
      }
      return true;
    case Entity::kFace:
      if (!common_group(g, taken)) return false;
      return taken || face_group(g);
    case Entity::kPolyline:
      if (!common_group(g, taken)) return false;
      if (taken) return true;
      if (g.code == 70) return whole(g, flags_);
      if (g.code == 71 || g.code == 72) return whole(g, counts_[g.code - 71]);
      return true;
    case Entity::kVertex:
      if (!common_group(g, taken)) return false;
      return taken || vertex_group(g);
    case Entity::kMesh:
      if (!common_group(g, taken)) return false;
      return taken || mesh_group(g);
    case Entity::kInsert:
      if (!common_group(g, taken)) return false;
      return taken || insert_group(g);
    case Entity::kBlock:
      switch (g.code) {
        case 2:
          name_.assign(g.value);
          name_line_ = g.line;
          return true;
        case 10: return real(g, base_point_[0]);
        case 20: return real(g, base_point_[1]);
        case 30: return real(g, base_point_[2]);
        default: return true;
      }
    case Entity::kLayer: {
      int64_t v;
      switch (g.code) {
        case 2: layer_name_.assign(g.value); return true;
        case 62:
          if (!whole(g, v)) return false;
          if (!true_colour_given_) colour_ = dxf_colour_number(v);
          return true;
        case 420:
          if (!whole(g, v)) return false;
          colour_ = dxf_true_colour(v);
          true_colour_given_ = true;
          return true;
        default: return true;
      }
    }
    default:
      return true;
  }
}

// --- the end ---------------------------------------------------------------------

void Reader::cut_short(std::string where) {
  outcome_.truncated = true;
  outcome_.warnings.push_back(std::move(where) + ": the drawing is cut short; the faces before it are written");
}

bool Reader::finish() {
  if (!writer_.finish()) {
    outcome_.status = AnyLayoutOutcome::Status::kOutputFailed;
    outcome_.problem = writer_.problem();
    return false;
  }
  return true;
}

// The text ended without an EOF group: an empty file is no drawing; else
// the drawing is cut short where it ended, and the entity being read then
// is left out (its last value may be cut too).
bool Reader::end_of_text() {
  if (!any_group_) return unreadable(groups_.line() == 0 ? "the file is empty" : "the file holds no DXF groups");
  const std::string at = "the file ends at line " + std::to_string(groups_.line());
  if (groups_.ended_after_code()) {
    cut_short(at + ", after the group code " + std::to_string(groups_.last_code()) + ", before its value");
  } else if (entity_ != Entity::kNone) {
    cut_short(at + ", inside the " + entity_type_ + " that starts at line " + std::to_string(entity_line_ - 1));
  } else if (section_ != Section::kNone) {
    cut_short(at + ", inside the " + (section_name_.empty() ? std::string("unnamed") : section_name_) +
              " section");
  } else {
    cut_short(at + " without the EOF group");
  }
  return finish();
}

void Reader::not_converted_warning() {
  std::string modeler;
  for (size_t k = 0; k < kModelerKindCount; ++k) {
    if (modeler_counts_[k] == 0) continue;
    if (!modeler.empty()) modeler += ", ";
    modeler += std::to_string(modeler_counts_[k]) + " " + kModelerKinds[k];
  }
  std::vector<std::string> parts;
  if (!modeler.empty()) parts.push_back(modeler + " (solids and surfaces held as modeler data, not as faces)");
  const int64_t paper = paper_faces_ + paper_.faces() + blocks_.paper_faces();
  int64_t unplaced_faces, unplaced_blocks;
  blocks_.unplaced(unplaced_faces, unplaced_blocks);
  if (unplaced_faces > 0) {
    parts.push_back(std::to_string(unplaced_faces) + (unplaced_faces == 1 ? " face in " : " faces in ") +
                    std::to_string(unplaced_blocks) +
                    (unplaced_blocks == 1 ? " block that no INSERT places" : " blocks that no INSERT places"));
  }
  if (paper > 0) parts.push_back(std::to_string(paper) + (paper == 1 ? " face" : " faces") + " in paper space");
  if (parts.empty()) return;
  std::string line = "not converted: ";
  for (size_t k = 0; k < parts.size(); ++k) line += (k == 0 ? "" : "; ") + parts[k];
  outcome_.warnings.push_back(line);
}

AnyLayoutOutcome Reader::run() {
  DxfGroup g;
  for (;;) {
    const DxfRead got = groups_.next(g);
    if (got == DxfRead::kFault) {
      if (groups_.ended_after_code()) end_of_text();
      else unreadable(groups_.problem());
      break;
    }
    if (got == DxfRead::kStopped) {
      stopped();
      break;
    }
    if (got == DxfRead::kEnd) {
      end_of_text();
      break;
    }
    if (g.code == 0 && g.value == "EOF") {
      if (!end_entity() || !close_mesh()) break;
      if (section_ != Section::kNone) {
        cut_short("the EOF group at line " + std::to_string(g.line) + " comes inside the " +
                  (section_name_.empty() ? std::string("unnamed") : section_name_) + " section, before its ENDSEC");
      }
      finish();
      break;
    }
    any_group_ = true;
    // An entity type on the last line, without a line end, may be cut
    // short: the entity before it is whole, nothing after it is.
    if (g.code == 0 && groups_.value_unended()) {
      if (end_entity()) end_of_text();
      break;
    }
    if (!group(g)) {
      if (value_cut_) end_of_text();
      break;
    }
  }
  // After a fault in the DXF file or a stop, the whole lines written so far
  // reach the OBJ file: nothing read is lost, and the missing count lines
  // show that the conversion did not end.
  if (outcome_.status == AnyLayoutOutcome::Status::kUnreadable ||
      outcome_.status == AnyLayoutOutcome::Status::kStopped) {
    writer_.abandon();
  }
  if (outcome_.status == AnyLayoutOutcome::Status::kDone) {
    not_converted_warning();
    if (writer_.faces() == 0) {
      outcome_.warnings.insert(outcome_.warnings.begin(),
                               "no face found (no 3DFACE, polyface or polygon mesh, or MESH in model space, nor in "
                               "a block that an INSERT there places)");
    }
  }
  outcome_.faces = writer_.faces();
  outcome_.vertices = writer_.vertices();
  return outcome_;
}

}  // namespace

AnyLayoutOutcome convert_any_layout(ByteSource& dxf, ByteSink& obj, const AnyLayoutOptions& options) {
  Reader reader(dxf, obj, options);
  return reader.run();
}

}  // namespace facetor
