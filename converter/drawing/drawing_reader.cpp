/*
 * Reads a DXF drawing group by group and turns its faces, meshes and block inserts into pieces for
 * a sink. A group of code 0 ends the entity before it and starts the next; the groups between fill
 * fields that are used at that end, except that a MESH passes on its points and faces as they
 * come. Polyface and polygon meshes span several entities, so their state outlives each VERTEX.
 * Pieces go to the block being recorded, to the paper-space counter or to the drawing. A false
 * return ends the reading, with the reason in outcome_ or with value_cut_ set.
 */
#include "converter/drawing/drawing_reader.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "converter/text/dxf_text.h"
#include "runtime/decimal_text.h"
#include "runtime/number_strict.h"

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
// The tallies are kept by position in the list above, so its length has to agree with the count
// that PieceTallies declares.
static_assert(kModelerKindCount == PieceTallies::kModelerKinds);

}  // namespace

DrawingReader::DrawingReader(const DrawingReaderSetup& setup)
    : layers_(setup.layers),
      placer_(setup.placer),
      drawing_(setup.drawing),
      output_(setup.output),
      writer_(setup.writer),
      table_(setup.table),
      blocks_(setup.blocks),
      groups_(setup.groups),
      insert_budget_(setup.insert_budget) {}

const char* DrawingReader::modeler_kind(size_t k) { return kModelerKinds[k]; }

// Adds position by position, which works because both sides index their modeler counts by the
// order of kModelerKinds.
void DrawingReader::add_tallies(const PieceTallies& more) {
  for (size_t k = 0; k < kModelerKindCount; ++k) tallies_.modeler[k] += more.modeler[k];
  tallies_.paper_faces += more.paper_faces;
}

// Until group 2 arrives the section counts as unnamed, and start_entity passes over what it holds.
// The supply can only be told that the entities start once the name is known.
bool DrawingReader::section_group(const DxfGroup& g) {
  if (g.code != 2) return true;
  section_name_.assign(g.value);
  section_ = g.value == "ENTITIES" ? Section::kEntities
             : g.value == "BLOCKS" ? Section::kBlocks
             : g.value == "TABLES" ? Section::kTables
                                   : Section::kOther;
  if (section_ == Section::kEntities && supply_ != nullptr) {
    supply_section_ = true;
    supply_->entities_start(*this);
  }
  return true;
}

// Like stopped() and output_fault(), records the outcome and returns false, so that a caller can
// end the reading by returning the call itself.
bool DrawingReader::unreadable(std::string problem) {
  outcome_.status = AnyLayoutOutcome::Status::kUnreadable;
  outcome_.problem = std::move(problem);
  return false;
}

bool DrawingReader::stopped() {
  outcome_.status = AnyLayoutOutcome::Status::kStopped;
  outcome_.problem = "stopped";
  return false;
}

bool DrawingReader::output_fault() {
  outcome_.status = AnyLayoutOutcome::Status::kOutputFailed;
  outcome_.problem = writer_ != nullptr ? writer_->problem() : std::string();
  return false;
}

// Sorts out why a sink returned false. The stop is looked at first because DrawingOutput reports
// it through the same false as a bad vertex; without this test it would end up as an unreadable
// drawing.
bool DrawingReader::sink_fault(const PieceSink& sink) {
  if (output_ != nullptr && &sink == output_ && output_->stopped()) return stopped();
  if (sink.output_failed()) return output_fault();
  return unreadable(sink.problem());
}

// A value that is not a number where the text ends without a line end may
// be a number cut short: the drawing then ends there.
bool DrawingReader::value_cut() {
  // Without groups_ there is no telling whether the text was cut, so a bad value is then an error.
  // When this returns true the caller still returns false but leaves outcome_ alone: value_cut_
  // carries the reason.
  if (groups_ == nullptr || !groups_->value_unended()) return false;
  value_cut_ = true;
  return true;
}

bool DrawingReader::real(const DxfGroup& g, double& into) {
  uint64_t ignored;
  return real(g, into, ignored);
}

// The decimal is filled together with the double, and the two must stay paired: point_text takes
// both, and DrawingOutput hands both to the writer.
bool DrawingReader::real(const DxfGroup& g, double& into, uint64_t& decimal) {
  const StrictNumber read = strict_real(g.value, into, decimal);
  if (read == StrictNumber::kNumber) return true;
  if (value_cut()) return false;
  return unreadable("line " + std::to_string(g.line) + ": the value of group " + std::to_string(g.code) + ", " +
                    dxf_quoted(g.value) +
                    (read == StrictNumber::kOutOfRange ? ", is beyond the range of a double" : ", is not a number"));
}

bool DrawingReader::whole(const DxfGroup& g, int64_t& into) {
  const StrictNumber read = strict_whole_number(g.value, into);
  if (read == StrictNumber::kNumber) return true;
  if (value_cut()) return false;
  return unreadable("line " + std::to_string(g.line) + ": the value of group " + std::to_string(g.code) + ", " +
                    dxf_quoted(g.value) +
                    (read == StrictNumber::kOutOfRange ? ", is out of range (more than 18 digits)"
                                                       : ", is not a whole number"));
}

// Gives null where there is nothing to write to: outside the two sections that hold entities, or
// in a block that is not being recorded. It depends on paper_space_, so call it only after the
// entity's common groups have been read. recorder_ is made and reset along with block_, so a
// block_ that is set means there is a recorder_ to point to.
PieceSink* DrawingReader::entity_sink() {
  if (section_ == Section::kBlocks) return block_ != nullptr ? &*recorder_ : nullptr;
  if (section_ != Section::kEntities) return nullptr;
  if (paper_space_) return &paper_;
  if (output_ != nullptr) output_->at_line(entity_line_, false);
  return &drawing_;
}

// The drawing needs a concrete style, so it is resolved here as if placed by an empty Placing. A
// recorded block keeps the raw style, since its colour may depend on the INSERT that places it
// later.
Style DrawingReader::entity_style(const PieceSink* sink) const {
  const Style raw{layer_, colour_};
  return sink == &drawing_ ? placed_style(raw, Placing{}, layers_) : raw;
}

// The colour a face record gives itself, when it gives one.
DxfColour DrawingReader::own_colour(const PieceSink* sink, uint32_t layer) const {
  if (!colour_given_) return kNoOwnColour;
  return sink == &drawing_ ? placed_colour(colour_, layer, Placing{}, layers_) : colour_;
}

// --- 3DFACE ------------------------------------------------------------------

bool DrawingReader::face_group(const DxfGroup& g) {
  // Corner k has the codes 10 + k, 20 + k and 30 + k.
  const int32_t c = g.code;
  // Code 32 gives axis 2 and corner 32 - 30 = 2, so it sets bit 3 * 2 + 2 = 8 of given_. Code 17
  // gives corner 7 and is passed over.
  if (c < 10 || c > 33) return true;
  const int axis = c >= 30 ? 2 : c >= 20 ? 1 : 0;
  const int corner = c - 10 * (axis + 1);
  if (corner > 3) return true;
  given_ |= 1u << (3 * corner + axis);
  return real(g, corners_[corner][axis], corner_text_[corner][axis]);
}

bool DrawingReader::end_face() {
  constexpr uint32_t kAll = 0xFFF;
  constexpr uint32_t kFourth = 0xE00;
  const bool fourth_absent = (given_ & kFourth) == 0;
  // A fourth corner without any group is copied from the third further down, so it counts as given
  // here. A plain triangle has given_ = 0x1FF, which becomes 0xFFF and skips the loop. With code
  // 13 alone given for the fourth corner, given_ is 0x3FF, and its y and z are set to 0 instead.
  const uint32_t set = given_ | (fourth_absent ? kFourth : 0);
  if (set != kAll) {
    // start_entity resets given_ but not the corners, so a coordinate that had no group may still
    // hold the value of an earlier face.
    for (int bit = 0; bit < 12; ++bit) {
      if ((set & (1u << bit)) == 0) {
        corners_[bit / 3][bit % 3] = 0;
        corner_text_[bit / 3][bit % 3] = kZeroDecimal;
      }
    }
  }
  // Has to follow the loop, so that the fourth corner also takes any zeros just filled into the
  // third.
  if (fourth_absent) {
    corners_[3] = corners_[2];
    std::memcpy(corner_text_[3], corner_text_[2], sizeof corner_text_[3]);
  }
  PieceSink* sink = entity_sink();
  if (sink == nullptr) return true;
  // Compares the coordinates, so a fourth corner written out in full but equal to the third makes
  // a triangle as well.
  const uint32_t n = corners_[3] == corners_[2] ? 3 : 4;
  static constexpr uint32_t kCorners[4] = {0, 1, 2, 3};
  if (!sink->begin_piece(entity_style(sink))) return sink_fault(*sink);
  for (uint32_t k = 0; k < n; ++k) {
    if (!sink->point_text(corners_[k], corner_text_[k])) return sink_fault(*sink);
  }
  return sink->polygon(kCorners, n, kNoOwnColour) || sink_fault(*sink);
}

// --- polyface and polygon meshes -----------------------------------------------

bool DrawingReader::end_polyline() {
  // The polyface flag is tested first and wins when both are set. A POLYLINE with neither leaves
  // mesh_ at kNone, and start_entity then skips its VERTEX entities.
  const Mesh kind = (flags_ & kPolyfaceMesh) != 0 ? Mesh::kPolyface
                    : (flags_ & kPolygonMesh) != 0 ? Mesh::kPolygon
                                                   : Mesh::kNone;
  if (kind == Mesh::kNone) return true;
  PieceSink* sink = entity_sink();
  if (sink == nullptr) return true;
  // Copied because the VERTEX entities that follow overwrite flags_, entity_line_, the layer and
  // the colour, while the mesh still needs its own values when it is closed.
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

bool DrawingReader::vertex_group(const DxfGroup& g) {
  const int32_t c = g.code;
  // The code gives the axis: 30 / 10 - 1 = 2, the z coordinate.
  if (c == 10 || c == 20 || c == 30) return real(g, location_[c / 10 - 1], location_text_[c / 10 - 1]);
  if (c == 70) return whole(g, flags_);
  if (c >= 71 && c <= 74) {
    // Each number keeps its own line, so that a problem found in end_vertex can name the group at
    // fault and not just the VERTEX.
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
bool DrawingReader::end_vertex() {
  // Both bits have to be set, 64 + 128 = 192; a VERTEX with 128 alone is taken as a face record.
  if (mesh_ == Mesh::kPolygon || (flags_ & kPolyfacePoint) == kPolyfacePoint) {
    ++mesh_points_;
    return mesh_sink_->point_text(location_, location_text_) || sink_fault(*mesh_sink_);
  }
  uint32_t picked[4];
  uint32_t count = 0;
  for (int k = 0; k < 4; ++k) {
    // A zero is skipped and does not end the list: the numbers 1, 0, 3, 4 give the triangle 0, 2,
    // 3.
    if (numbers_[k] == 0) continue;
    const int64_t n = std::llabs(numbers_[k]);
    // mesh_points_ counts the points read so far, so a record cannot name a point that comes after
    // it.
    if (n > mesh_points_) {
      return unreadable("line " + std::to_string(number_lines_[k]) + ": the face names vertex " +
                        std::to_string(n) + " of a polyface mesh that has " + std::to_string(mesh_points_) +
                        " vertices before it");
    }
    // Numbers from 1 become indices from 0, as the sinks expect them: both 5 and -5 give 4.
    picked[count++] = static_cast<uint32_t>(n - 1);
  }
  if (count < 3) return true;
  // Compares indices after the zeros are dropped: 1, 2, 3, -3 gives 0, 1, 2, 2, written as a
  // triangle.
  if (count == 4 && picked[3] == picked[2]) count = 3;
  // A record that gives no colour passes kNoOwnColour, which makes DrawingOutput fall back to the
  // colour of the piece. A colour it does give is resolved against the layer of the mesh, not that
  // of the record.
  return mesh_sink_->polygon(picked, count, own_colour(mesh_sink_, mesh_style_.layer)) || sink_fault(*mesh_sink_);
}

// A polygon mesh's faces, once all its points are there: the cell at (m, n)
// has the corners (m, n), (m + 1, n), (m + 1, n + 1), (m, n + 1), point
// (m, n) being the (m N + n)-th; a mesh closed in M has cells from row
// M - 1 back to row 0, and likewise in N.
bool DrawingReader::polygon_mesh_faces() {
  const int64_t m_count = mesh_m_;
  const int64_t n_count = mesh_n_;
  // Such a mesh gets no faces, but its points were already written as they came.
  if (m_count < 1 || n_count < 1) return true;
  int64_t needed;
  // The counts come straight from the file, so their product is checked for overflow before it is
  // compared. Points beyond the needed ones are accepted and simply not named by a face.
  if (__builtin_mul_overflow(m_count, n_count, &needed) || needed > mesh_points_) {
    return unreadable("line " + std::to_string(mesh_line_) + ": the polygon mesh of " + std::to_string(m_count) +
                      " x " + std::to_string(n_count) + " vertices has only " + std::to_string(mesh_points_));
  }
  // An open direction has one cell fewer than points; a closed one has as many, the last wrapping
  // round through the remainders below. For 4 x 3 points closed in M there are 4 x 2 cells, and
  // the cell at m = 3, n = 0 has the corners 9, 0, 1, 10.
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
bool DrawingReader::close_mesh() {
  const Mesh kind = mesh_;
  mesh_ = Mesh::kNone;
  // The faces of a polyface mesh were written record by record in end_vertex, so only a polygon
  // mesh has work left. With no mesh open this does nothing, so a caller need not check first.
  if (kind != Mesh::kPolygon) return true;
  return polygon_mesh_faces();
}

// --- MESH ----------------------------------------------------------------------

// A MESH's groups, in its own subclass: the vertex count (92) and the
// vertices (10, 20, 30 each), then the face list's length (93) and the face
// list, each face its corner count and its corners' vertex numbers from 0
// (90 each). As a DXF library reads them, the lists are the groups that
// follow their counts, whatever the counts say.
bool DrawingReader::mesh_group(const DxfGroup& g) {
  const int32_t c = g.code;
  // Other subclasses of the entity may use the same codes for other things, so the flag is set
  // again at every marker.
  if (c == 100) {
    in_mesh_subclass_ = g.value == "AcDbSubDMesh";
    return true;
  }
  if (!in_mesh_subclass_) return true;
  switch (mesh_part_) {
    case MeshPart::kHead:
      if (c == 92) {
        PieceSink* sink = entity_sink();
        // With no sink the whole MESH is passed over, and mesh_sink_ is not used for it.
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
      // A point has no closing group, so the next 10 is what shows that the one before is
      // complete. The y and z start at 0 in case their groups do not come.
      if (c == 10) {
        if (!mesh_point()) return false;
        point_open_ = true;
        location_ = {0, 0, 0};
        location_text_[1] = location_text_[2] = kZeroDecimal;
        return real(g, location_[0], location_text_[0]);
      }
      if (point_open_ && (c == 20 || c == 30)) return real(g, location_[c / 10 - 1], location_text_[c / 10 - 1]);
      // Any other group ends the vertices. It falls through because that group may itself be the
      // 93 that opens the face list.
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
      // The lists after the faces use code 90 again, so kPast keeps their values from being read
      // as faces. A face still open is written with the corners it has.
      if (c != 90) {
        mesh_part_ = MeshPart::kPast;
        return mesh_face();
      }
      int64_t v;
      if (!whole(g, v)) return false;
      // The same code carries counts and corners in turn: the values 3, 0, 1, 2 are one count
      // followed by the face 0, 1, 2, and the next 90 is a count again.
      if (corner_count_next_) {
        if (v < 0) {
          return unreadable("line " + std::to_string(g.line) + ": the MESH face has " + std::to_string(v) +
                            " corners");
        }
        // Nothing is reserved from the count, so a huge one costs no memory; face_corners_ grows
        // only with the groups that really come.
        corners_left_ = v;
        // A face of no corners has no corner groups, so the next value is already another count.
        corner_count_next_ = v == 0;
        face_corners_.clear();
        return true;
      }
      // Checked against the points really read, not against the count in group 92.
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
bool DrawingReader::mesh_point() {
  // point_open_ makes the call harmless at every place where a point might end: each point is
  // written once, and nothing happens when none is open.
  if (!point_open_) return true;
  point_open_ = false;
  ++mesh_points_;
  return mesh_sink_->point_text(location_, location_text_) || sink_fault(*mesh_sink_);
}

// The face being read, when its list ends (a face cut short by the end of
// the list keeps the corners it has, as a DXF library reads it).
bool DrawingReader::mesh_face() {
  corner_count_next_ = true;
  // Empty when the list ends between two faces, or before its first.
  if (face_corners_.empty()) return true;
  const uint32_t n = static_cast<uint32_t>(face_corners_.size());
  const bool written = mesh_sink_->polygon(face_corners_.data(), n, kNoOwnColour);
  face_corners_.clear();
  return written || sink_fault(*mesh_sink_);
}

// The entity may end right after its last point or corner, with no further group to show that the
// list is over, so whatever is open is written here.
bool DrawingReader::end_mesh() {
  if (mesh_part_ == MeshPart::kVertices && !mesh_point()) return false;
  if (mesh_part_ == MeshPart::kFaces && !mesh_face()) return false;
  mesh_part_ = MeshPart::kHead;
  return true;
}

// --- INSERT and BLOCK ----------------------------------------------------------

bool DrawingReader::insert_group(const DxfGroup& g) {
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

bool DrawingReader::end_insert() {
  // Missing, zero or negative counts mean a single copy, so the messages and the placing work with
  // at least 1 x 1.
  if (insert_.placement.columns < 1) insert_.placement.columns = 1;
  if (insert_.placement.rows < 1) insert_.placement.rows = 1;
  insert_.style = Style{layer_, colour_};
  if (section_ == Section::kBlocks) {
    if (block_ != nullptr) {
      // In a block the INSERT is only recorded, so the block it names need not be defined yet.
      // pieces_before keeps its place among the pieces of the block that holds it.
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
    if (placer_.expansion(insert_, adds, problem)) tallies_.paper_faces += adds.faces;
    return true;
  }
  // 1. The whole array, measured before anything of it is written.
  if (!placer_.expansion(insert_, adds, problem)) return unreadable(problem);
  // The vertices are compared first, so the subtraction cannot go below zero. With a budget of
  // 100, 70 vertices and 40 face lines are refused, as 40 > 30. A budget of 0 sets no limit.
  if (writer_ == nullptr) {
    // A piece leaves a large array to the whole-file run, which measures it
    // against what the OBJ file holds by then.
    if (insert_budget_ > 0 && (adds.vertices > insert_budget_ || adds.face_lines > insert_budget_ - adds.vertices)) {
      return unreadable("an INSERT to place in the whole-file run");
    }
  } else if (const int64_t most = ObjWriter::kMostNumbered;
             adds.face_lines > most - writer_->faces() || adds.vertices > most - writer_->vertices()) {
    // When both counts are too large the message names the faces. The test subtracts from the
    // limit instead of adding to the count, so that a very large count cannot overflow a sum.
    const bool faces = adds.face_lines > most - writer_->faces();
    const int64_t count = faces ? adds.face_lines : adds.vertices;
    const std::string amount =
        count == Expansion::kSaturated ? "more than " + std::to_string(Expansion::kSaturated) : std::to_string(count);
    return unreadable("line " + std::to_string(insert_.line) + ": the INSERT's " +
                      std::to_string(insert_.placement.columns) + " x " + std::to_string(insert_.placement.rows) +
                      " copies of the block " + dxf_quoted(insert_.name) + " would write " + amount +
                      (faces ? " faces" : " vertices") + " after the " +
                      std::to_string(faces ? writer_->faces() : writer_->vertices()) +
                      " before them, more than an OBJ file can number (" + std::to_string(most) +
                      "); nothing of it was written");
  }
  // 2. The copies.
  if (output_ != nullptr) output_->at_line(insert_.line, true);
  if (placer_.place(insert_, Placing{}, layers_, drawing_, problem)) return true;
  // An empty problem means that the sink refused a piece and knows the reason itself; otherwise
  // the placing failed and has described why.
  return problem.empty() ? sink_fault(drawing_) : unreadable(problem);
}

// Runs at the first group 0 after the BLOCK's own groups, so the recorder is there before the
// block's first entity starts. Without blocks_ no block is recorded: block_ stays null and
// entity_sink finds nowhere to write.
bool DrawingReader::end_block_head() {
  block_ = blocks_ != nullptr ? blocks_->define(name_) : nullptr;
  if (blocks_ == nullptr) return true;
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

bool DrawingReader::end_entity() {
  const Entity ended = entity_;
  entity_ = Entity::kNone;
  // An application group that was never closed must not hide the groups of the next entity.
  in_application_group_ = false;
  switch (ended) {
    case Entity::kFace: return end_face();
    case Entity::kPolyline: return end_polyline();
    case Entity::kVertex: return end_vertex();
    case Entity::kMesh: return end_mesh();
    case Entity::kInsert: return end_insert();
    case Entity::kBlock: return end_block_head();
    case Entity::kLayer:
      if (table_ != nullptr) table_->define(layer_name_, colour_);
      return true;
    default: return true;
  }
}

bool DrawingReader::start_entity(const DxfGroup& g) {
  const std::string_view type = g.value;
  entity_line_ = g.line;
  entity_type_.assign(type);
  entity_ = Entity::kOther;
  // The groups every entity has, reset for each.
  common_groups_ = true;
  // What an entity has when the groups are missing: layer index 0, the colour of its layer, and
  // model space.
  layer_ = 0;
  colour_ = kByLayer;
  colour_given_ = false;
  true_colour_given_ = false;
  paper_space_ = false;
  if (type == "SECTION" || type == "ENDSEC") {
    block_ = nullptr;
    recorder_.reset();
    if (!close_mesh()) return false;
    // Tells the supply that its section is over, be it at an ENDSEC or at a SECTION that comes
    // without one.
    if (supply_section_) {
      supply_section_ = false;
      supply_->entities_end();
    }
    section_ = type == "SECTION" ? Section::kHeaderOfSection : Section::kNone;
    section_name_.clear();
    entity_ = type == "SECTION" ? Entity::kSectionName : Entity::kNone;
    return true;
  }
  // Of the tables only LAYER records are read; the others stay kOther and their groups are
  // skipped.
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
    // Must come before the BLOCK and ENDBLK branches below: they reset recorder_, which mesh_sink_
    // may point to, and a polygon mesh writes its faces only now.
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
    // The points of an ordinary polyline, or of a mesh that had no sink, are left as kOther and
    // not read.
    if (mesh_ == Mesh::kNone) return true;
    flags_ = 0;
    location_ = {0, 0, 0};
    location_text_[0] = location_text_[1] = location_text_[2] = kZeroDecimal;
    // Zero stands for a corner that the record does not give; end_vertex skips it.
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
    // Counted by type alone, before group 67 is read, so those in paper space count too. One in a
    // block counts once, however often the block is placed.
    for (size_t k = 0; k < kModelerKindCount; ++k) {
      if (type == kModelerKinds[k]) ++tallies_.modeler[k];
    }
  }
  return true;
}

// Layer (8), colour (62, 420) and paper space (67): `taken` tells whether
// the group was one of them.
bool DrawingReader::common_group(const DxfGroup& g, bool& taken) {
  taken = false;
  // taken stays false for a marker, so that mesh_group gets to see it as well.
  if (g.code == 100) {
    // Before any marker the groups are read too, which covers drawings that have none. After the
    // marker of another subclass the codes are left to the entity itself.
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
      // A true colour wins over a colour number whichever of the two comes first.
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

bool DrawingReader::group(const DxfGroup& g) {
  if (g.code == 0) {
    // The order matters: ending an entity uses its layer, colour and space, which start_entity
    // then resets for the next one.
    if (!end_entity()) return false;
    // The supply is offered an entity only while no mesh is open, since a VERTEX belongs to the
    // mesh state held here.
    if (supply_section_ && section_ == Section::kEntities && mesh_ == Mesh::kNone) {
      switch (supply_->take(g, *this)) {
        case PieceSupply::Taken::kNo: break;
        // entity_ is already kNone, so any groups up to the next 0 are passed over.
        case PieceSupply::Taken::kYes: return true;
        case PieceSupply::Taken::kStopped: return stopped();
        case PieceSupply::Taken::kFailed: return output_fault();
      }
    }
    return start_entity(g);
  }
  // Application groups ("102" "{NAME" ... "102" "}") hold groups of their
  // own application; none of them is read.
  if (g.code == 102) {
    // One flag, not a depth: the first closing brace ends the group, however many were opened.
    if (g.value.starts_with("{")) in_application_group_ = true;
    else if (g.value == "}") in_application_group_ = false;
    return true;
  }
  if (in_application_group_) return true;
  bool taken = false;
  switch (entity_) {
    case Entity::kSectionName:
      return section_group(g);
    case Entity::kFace:
      if (!common_group(g, taken)) return false;
      return taken || face_group(g);
    case Entity::kPolyline:
      if (!common_group(g, taken)) return false;
      if (taken) return true;
      if (g.code == 70) return whole(g, flags_);
      // Group 71 goes to counts_[0], the M count, and 72 to counts_[1], the N count.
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
      // The layer and colour of a block's head are not read; its entities and INSERTs bring their
      // own.
      switch (g.code) {
        case 2:
          name_.assign(g.value);
          // Moves from the BLOCK's line to that of its name, which the message about a second
          // definition then gives.
          name_line_ = g.line;
          return true;
        case 10: return real(g, base_point_[0]);
        case 20: return real(g, base_point_[1]);
        case 30: return real(g, base_point_[2]);
        default: return true;
      }
    case Entity::kLayer: {
      int64_t v;
      // The colour is read here and not through common_group, which would skip it: in a LAYER
      // record it follows subclass markers other than AcDbEntity.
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

}  // namespace facetor
