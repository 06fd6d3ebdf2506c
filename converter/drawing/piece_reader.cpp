/*
 * Reads one stretch of entities into OBJ records without changing anything shared. read_piece()
 * feeds groups to a DrawingReader, which gets layer numbers from PieceLayers, has INSERTs placed
 * by PiecePlacer and sends geometry to PieceRecorder; all three write into the same PieceResult.
 * At each "0" group where no mesh is open, the state is noted in a Checkpoint. However the loop
 * ends, the result is cut back to the last of these, so it holds whole entities only.
 */
#include "converter/drawing/piece_reader.h"

#include <cmath>
#include <new>

#include "converter/drawing/dxf_groups.h"
#include "runtime/decimal_text.h"

namespace facetor {

KnownLayers::KnownLayers(const LayerTable& table) : index(table.keys()) {
  colours.reserve(table.size());
  groups.reserve(table.size());
  for (uint32_t k = 0; k < table.size(); ++k) {
    // Both vectors are indexed by the layer's number in the table. The group names are pointers
    // into it, so the table must outlive this object and keep its entries in place.
    colours.push_back(table[k].colour);
    groups.push_back(&table[k].group_name);
  }
}

void PieceResult::clear() {
  start = end = 0;
  lines = 0;
  // Clearing the vectors keeps their capacity, so a result used again for another piece needs
  // fewer allocations.
  records.clear();
  vertices = face_lines = 0;
  has_faces = false;
  last_layer = 0;
  last_colour = kNoOwnColour;
  colours.clear();
  layers.clear();
  reached.clear();
  tallies = PieceTallies{};
  out_of_memory = false;
}

namespace {

// The layers as a piece names them: the known ones by their numbers, the
// new ones after them in the order the piece first names them.
class PieceLayers : public LayerNames {
 public:
  PieceLayers(const KnownLayers& known, std::vector<std::string>& fresh) : known_(known), fresh_(fresh) {}

  uint32_t find(std::string_view name) override {
    if (name.empty()) name = "0";
    // Entities in a row are often on one layer; comparing the spelling as given saves making the
    // key and looking it up.
    if (has_last_ && name == last_name_) return last_;
    layer_key_into(name, key_);
    uint32_t number;
    if (auto at = known_.index.find(key_); at != known_.index.end()) {
      number = at->second;
    } else if (auto here = fresh_index_.find(key_); here != fresh_index_.end()) {
      number = here->second;
    } else {
      // With 5 known layers the first new one gets 5 and the next 6. The number is taken before
      // the name is added, and the key makes other spellings in upper or lower case find the same
      // number.
      number = known_.count() + static_cast<uint32_t>(fresh_.size());
      fresh_.emplace_back(name);
      fresh_index_.emplace(key_, number);
    }
    last_name_.assign(name);
    last_ = number;
    has_last_ = true;
    return number;
  }
  // A layer first named in the ENTITIES section is in no layer table.
  DxfColour colour(uint32_t layer) const override {
    return layer < known_.count() ? known_.colours[layer] : kDefaultColour;
  }

 private:
  const KnownLayers& known_;
  std::vector<std::string>& fresh_;
  std::unordered_map<std::string, uint32_t> fresh_index_;
  std::string key_;
  std::string last_name_;
  uint32_t last_ = 0;
  bool has_last_ = false;
};

// INSERTs placed from the block snapshot; each block an INSERT measures is
// noted, so that the whole-file run measures it too (the table's checks and
// marks).
class PiecePlacer : public InsertPlacer {
 public:
  PiecePlacer(const BlockSnapshot& snapshot, std::vector<size_t>& reached) : snapshot_(snapshot), reached_(reached) {}

  bool expansion(const BlockInsert& insert, Expansion& out, std::string& problem) override {
    const size_t index = snapshot_.index_of(insert.name, key_);
    if (index == SIZE_MAX) return refuse(problem);
    // Only repeats in a row are dropped: blocks A, A, B, A are noted as A, B, A.
    if (reached_.empty() || reached_.back() != index) reached_.push_back(index);
    return snapshot_.expansion(index, insert, out) || refuse(problem);
  }
  bool place(const BlockInsert& insert, const Placing& where, const LayerColours& layers, PieceSink& out,
             std::string& problem) override {
    const size_t index = snapshot_.index_of(insert.name, key_);
    if (index == SIZE_MAX || !snapshot_.expansion(index, insert, expected_)) return refuse(problem);
    return snapshot_.place(index, insert, where, layers, out) || refuse(problem);
  }

 private:
  // The whole-file run tells why.
  static bool refuse(std::string& problem) {
    problem = "an INSERT for the whole-file run";
    return false;
  }

  const BlockSnapshot& snapshot_;
  std::vector<size_t>& reached_;
  std::string key_;
  Expansion expected_;
};

// The drawing's pieces as records, numbered in the piece.
class PieceRecorder : public PieceSink {
 public:
  PieceRecorder(PieceResult& out, bool quads, bool y_up) : out_(out), quads_(quads), y_up_(y_up) {}

  bool begin_piece(const Style& style) override {
    style_ = style;
    // Corners count from 0 within a begun piece, while OBJ vertices count from 1: after 8
    // vertices, corner 0 of the next is vertex 9.
    first_ = static_cast<uint32_t>(out_.vertices) + 1;
    return true;
  }
  bool point(const Point3& p) override {
    // Refused before it is recorded or counted, so no infinity or NaN reaches the records.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      problem_ = "a vertex beyond the range of a double";
      return false;
    }
    out_.records.vertex(p[0], y_up_ ? p[2] : p[1], y_up_ ? -p[1] : p[2]);
    ++out_.vertices;
    return true;
  }
  bool point_text(const Point3& p, const uint64_t* decimals) override {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      problem_ = "a vertex beyond the range of a double";
      return false;
    }
    if (y_up_) {
      const double xyz[3] = {p[0], p[2], -p[1]};
      const uint64_t text[3] = {decimals[0], decimals[2], decimal_negated(decimals[1])};
      out_.records.vertex(xyz, text);
    } else {
      out_.records.vertex(p.data(), decimals);
    }
    ++out_.vertices;
    return true;
  }
  bool polygon(const uint32_t* corners, uint32_t n, DxfColour own) override {
    if (n < 3) return true;
    const uint32_t layer = style_.layer;
    const DxfColour colour = own == kNoOwnColour ? style_.colour : own;
    // A style is recorded only where it changes. has_faces is needed because layer 0 is a real
    // number, and the first face must record its style even there.
    if (!out_.has_faces || layer != out_.last_layer || colour != out_.last_colour) {
      out_.records.layer_style(layer, colour);
      note_colour(colour);
      out_.has_faces = true;
      out_.last_layer = layer;
      out_.last_colour = colour;
    }
    RecordBuffer& r = out_.records;
    if (quads_ || n == 3) {
      const size_t bytes = 1 + sizeof(uint32_t) * (n + 1);
      uint8_t* at = r.room(bytes);
      *at++ = static_cast<uint8_t>(ObjRecord::kFace);
      at = RecordBuffer::put(at, n);
      for (uint32_t k = 0; k < n; ++k) at = RecordBuffer::put(at, first_ + corners[k]);
      r.used(bytes);
      ++out_.face_lines;
    } else {
      for (uint32_t k = 1; k + 1 < n; ++k) r.triangle(first_ + corners[0], first_ + corners[k], first_ + corners[k + 1]);
      out_.face_lines += n - 2;
    }
    return true;
  }
  const std::string& problem() const override { return problem_; }

 private:
  void note_colour(DxfColour colour) {
    // A plain search keeps the colours in order of first use; it runs only when the style changes,
    // not for each face.
    for (DxfColour c : out_.colours) {
      if (c == colour) return;
    }
    out_.colours.push_back(colour);
  }

  PieceResult& out_;
  const bool quads_;
  const bool y_up_;
  Style style_;
  uint32_t first_ = 1;
  std::string problem_;
};

// What the piece holds at a place where it may end.
struct Checkpoint {
  size_t at = 0;
  int64_t lines = 0;
  size_t records = 0;
  int64_t vertices = 0;
  int64_t face_lines = 0;
  bool has_faces = false;
  uint32_t last_layer = 0;
  DxfColour last_colour = kNoOwnColour;
  size_t colours = 0;
  size_t layers = 0;
  size_t reached = 0;
  PieceTallies tallies;
};

bool ends_the_section(std::string_view type) { return type == "ENDSEC" || type == "SECTION" || type == "EOF"; }

}  // namespace

void read_piece(const PieceInput& in, PieceResult& r) {
  r.clear();
  r.start = r.end = in.start;
  PieceLayers layers(*in.layers, r.layers);
  PiecePlacer placer(*in.blocks, r.reached);
  PieceRecorder recorder(r, in.quads, in.y_up);
  DrawingReaderSetup setup{layers, placer, recorder};
  setup.insert_budget = in.insert_budget;
  DrawingReader reader(setup);
  reader.start_in_entities();
  Checkpoint last;
  // If the loop stops before its first checkpoint, the cut below goes back to the start and leaves
  // an empty result.
  last.at = in.start;
  const uint8_t* const base = in.bytes;
  const uint8_t* const end = base + in.end;
  const uint8_t* p = base + in.start;
  int64_t lines = 0;
  DxfGroup g;
  try {
    for (;;) {
      const uint8_t* const at = p;
      if (!take_group_at_hand(p, end, g.code, g.value)) break;
      g.line = lines + 2;
      if (g.code != 0) {
        lines += 2;
        if (!reader.group(g)) break;
        continue;
      }
      // A "0" group: the entity before it ends, and a mesh ends at anything
      // but its VERTEX; where no mesh is open then, the piece may end.
      if (!reader.end_entity()) break;
      if (reader.mesh_open() && g.value != "VERTEX" && !reader.close_mesh()) break;
      if (!reader.mesh_open()) {
        // The checkpoint lies before this "0" group, whose two lines are not yet counted, so
        // reading can go on from exactly here.
        last = Checkpoint{static_cast<size_t>(at - base), lines, r.records.size(), r.vertices, r.face_lines,
                          r.has_faces, r.last_layer, r.last_colour, r.colours.size(), r.layers.size(),
                          r.reached.size(), reader.tallies()};
        // The limit does not cut an entity: with limit 1000 and "0" groups at 950 and 1100, the
        // entity at 950 is read whole and the piece ends at 1100. The first group is exempt from
        // the limit, but not from the test for a section's end.
        if ((at != base + in.start && static_cast<size_t>(at - base) >= in.limit) || ends_the_section(g.value)) break;
      }
      lines += 2;
      if (!reader.start_entity(g)) break;
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory in the loop is handled like any other stop: the entities up to the
    // last checkpoint are kept, and the exception does not leave the worker thread.
    r.out_of_memory = true;
  }
  // What came after the last place to end is the whole-file run's.
  r.end = last.at;
  r.lines = last.lines;
  r.records.truncate(last.records);
  r.vertices = last.vertices;
  r.face_lines = last.face_lines;
  r.has_faces = last.has_faces;
  r.last_layer = last.last_layer;
  r.last_colour = last.last_colour;
  // These calls only shrink. Layers, colours and blocks first met after the checkpoint are dropped
  // along with the records that used them.
  r.colours.resize(last.colours);
  r.layers.resize(last.layers);
  r.reached.resize(last.reached);
  r.tallies = last.tallies;
}

}  // namespace facetor
