// The groups of a drawing read as entities: layers, blocks and the pieces of
// faces they make (block_table.h), as any_layout_reader.h describes them.
// One state machine serves two runs:
//   - the whole-file run (any_layout_reader.cpp), which reads the groups of
//     the whole text in order against the drawing's layer table, block
//     table and OBJ file, and tells how the drawing ended;
//   - the piece run (piece_reader.h), which reads the entities of one piece
//     of the ENTITIES section on a worker thread against snapshots of the
//     tables, into records of the piece's own, and stops at anything it does
//     not take alone (a fault, the end of its bytes, an INSERT too large).
// The whole-file run meets each piece a parallel run read ahead where the
// piece starts, and takes the piece's records instead of reading it again
// (PieceSupply).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/drawing/any_layout_reader.h"
#include "converter/drawing/block_table.h"
#include "converter/drawing/drawing_output.h"
#include "converter/drawing/dxf_groups.h"
#include "converter/drawing/dxf_layers.h"
#include "converter/drawing/obj_writer.h"

namespace facetor {

class DrawingReader;

// What a reader reads against.
struct DrawingReaderSetup {
  LayerNames& layers;
  InsertPlacer& placer;
  PieceSink& drawing;  // where the pieces of the drawing's own entities go
  // The OBJ file's side, in the whole-file run: the drawing's output (for
  // the lines its problems name and for stops), the writer (for its
  // numbering limits), the tables the TABLES and BLOCKS sections fill, and
  // the group reader. None of them in a piece.
  DrawingOutput* output = nullptr;
  ObjWriter* writer = nullptr;
  LayerTable* table = nullptr;
  BlockTable* blocks = nullptr;
  const DxfGroupReader* groups = nullptr;
  // In a piece: the most vertices and face lines one INSERT of the drawing
  // may write there (a larger one is left to the whole-file run); 0: no limit.
  int64_t insert_budget = 0;
};

// What a piece counted that the OBJ file does not show.
struct PieceTallies {
  static constexpr size_t kModelerKinds = 10;
  int64_t modeler[kModelerKinds] = {};
  int64_t paper_faces = 0;  // in paper-space entities and INSERTs
};

// The pieces a parallel run read ahead, as the whole-file run meets them.
class PieceSupply {
 public:
  enum class Taken {
    kNo,       // none here: the groups are read on
    kYes,      // taken: the group reader stands after it
    kStopped,  // a stop request came while its points were written
    kFailed,   // the OBJ file could not be written
  };
  virtual ~PieceSupply() = default;
  // The ENTITIES section starts: its name was just read.
  virtual void entities_start(DrawingReader& reader) = 0;
  // The section the parallel run was started in ended.
  virtual void entities_end() = 0;
  // At a "0" group of the ENTITIES section, where the entity before has
  // ended and no mesh is open: the piece read from there, if there is one.
  virtual Taken take(const DxfGroup& group, DrawingReader& reader) = 0;
};

class DrawingReader {
 public:
  enum class Section { kNone, kHeaderOfSection, kTables, kBlocks, kEntities, kOther };

  explicit DrawingReader(const DrawingReaderSetup& setup);

  // --- the whole-file run (any_layout_reader.cpp) ---------------------------
  // Reads the groups to the end of the drawing and tells how it ended.
  AnyLayoutOutcome run(DxfGroupReader& groups, ObjWriter& writer, PieceSupply* supply);

  // --- the piece run (piece_reader.cpp) --------------------------------------
  // A reader of the ENTITIES section, as at the start of an entity.
  void start_in_entities() { section_ = Section::kEntities; }
  bool mesh_open() const { return mesh_ != Mesh::kNone; }
  // The steps of a "0" group: the end of the entity before it, the end of
  // the mesh it ends (any entity but a VERTEX), the start of its own.
  bool end_entity();
  bool close_mesh();
  bool start_entity(const DxfGroup& g);
  // Every other group.
  bool group(const DxfGroup& g);
  const PieceTallies& tallies() const { return tallies_; }
  void set_tallies(const PieceTallies& tallies) { tallies_ = tallies; }
  // What a piece taken by the whole-file run counted.
  void add_tallies(const PieceTallies& more);
  // The modeler kinds by name, as tallies() counts them.
  static const char* modeler_kind(size_t k);

  DrawingReader(const DrawingReader&) = delete;
  DrawingReader& operator=(const DrawingReader&) = delete;

 private:
  enum class Entity { kNone, kSectionName, kFace, kPolyline, kVertex, kMesh, kInsert, kBlock, kLayer, kOther };
  enum class Mesh { kNone, kPolyface, kPolygon };
  // Where a MESH entity is in its groups: before its vertex count, in its
  // vertex list, between the lists, in its face list, or past it (edges,
  // creases and overrides, which are not read).
  enum class MeshPart { kHead, kVertices, kBetween, kFaces, kPast };

  // Each returns false on a fault, with outcome_ telling which.
  bool common_group(const DxfGroup& g, bool& taken);
  bool face_group(const DxfGroup& g);
  bool vertex_group(const DxfGroup& g);
  bool mesh_group(const DxfGroup& g);
  bool insert_group(const DxfGroup& g);
  bool section_group(const DxfGroup& g);
  bool end_face();
  bool end_polyline();
  bool end_vertex();
  bool end_mesh();
  bool end_insert();
  bool end_block_head();
  bool polygon_mesh_faces();
  bool mesh_point();
  bool mesh_face();
  bool value_cut();
  bool real(const DxfGroup& g, double& into);
  bool real(const DxfGroup& g, double& into, uint64_t& decimal);
  bool whole(const DxfGroup& g, int64_t& into);
  bool unreadable(std::string problem);
  bool stopped();
  bool sink_fault(const PieceSink& sink);
  bool output_fault();

  // The whole-file run's ending (any_layout_reader.cpp).
  bool finish();
  bool end_of_text();
  void cut_short(std::string where);
  void not_converted_warning();

  // Where the entity being read goes: the block being defined, the OBJ
  // file (or the piece), the paper-space count, or nowhere.
  PieceSink* entity_sink();
  // The entity's style as that sink takes it (placed for the drawing).
  Style entity_style(const PieceSink* sink) const;
  DxfColour own_colour(const PieceSink* sink, uint32_t layer) const;

  LayerNames& layers_;
  InsertPlacer& placer_;
  PieceSink& drawing_;
  DrawingOutput* output_;
  ObjWriter* writer_;
  LayerTable* table_;
  BlockTable* blocks_;
  const DxfGroupReader* groups_;
  const int64_t insert_budget_;
  PieceSupply* supply_ = nullptr;
  bool supply_section_ = false;  // the section the supply was started in is being read
  PieceTallies tallies_;
  // Counts the faces of paper-space entities into tallies_.
  FaceCounter paper_{tallies_.paper_faces};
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
  uint64_t corner_text_[4][3] = {};  // their decimals (decimal_text.h)
  uint32_t given_ = 0;
  // POLYLINE and VERTEX: flags, counts, point and vertex numbers.
  int64_t flags_ = 0;
  int64_t counts_[2] = {0, 0};
  Point3 location_{0, 0, 0};
  uint64_t location_text_[3] = {};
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
};

}  // namespace facetor
