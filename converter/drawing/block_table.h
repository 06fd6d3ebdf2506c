// The blocks of a drawing: templates of entities with faces (and of
// further INSERTs) in their own coordinates, kept from their definition on,
// and placed where an INSERT names them. Each entity is kept as a piece:
// its style, its vertices and its faces naming them, so that a placed copy
// writes each vertex once and its faces share them as in the drawing.
//
// Placing walks the nested INSERTs with a stack of its own, so the depth
// of the nesting costs no call stack. Before a block is first placed, what
// it inserts is checked once: a block that inserts itself, directly or
// through others, stops the placement with a message naming the chain,
// and how many faces and vertices one copy of it writes is counted, so
// that an INSERT is measured against the OBJ file's limits before anything
// of it is written, and blocks from which no face comes are never walked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "converter/drawing/dxf_layers.h"
#include "converter/drawing/insert_transform.h"

namespace facetor {

// Where the pieces of entities go, in the order they are read: a piece's
// style, then its vertices (numbered from 0 within the piece), then its
// faces, each naming n of them; a face may have a colour of its own
// (kNoOwnColour: the piece's). Each returns false on a fault, which
// problem() then tells.
class PieceSink {
 public:
  virtual ~PieceSink() = default;
  virtual bool begin_piece(const Style& style) = 0;
  virtual bool point(const Point3& p) = 0;
  // A point read from the drawing's text, with the decimals of its
  // coordinates where the text gave them (decimal_text.h).
  virtual bool point_text(const Point3& p, const uint64_t* decimals) {
    (void)decimals;
    return point(p);
  }
  virtual bool polygon(const uint32_t* corners, uint32_t n, DxfColour own) = 0;
  virtual const std::string& problem() const = 0;
  // Whether the fault was a failed write of the output.
  virtual bool output_failed() const { return false; }
};

// What a copy of a block writes, each count saturating at kSaturated.
struct Expansion {
  static constexpr int64_t kSaturated = INT64_MAX;
  int64_t face_lines = 0;  // the OBJ face lines (n - 2 a face, or one with quads)
  int64_t vertices = 0;
  int64_t faces = 0;       // the drawing's faces, as counted in messages

  void add(const Expansion& other, int64_t times);
};

struct BlockInsert {
  std::string name;  // as written in the file
  InsertPlacement placement;
  Style style;               // the INSERT's own layer and colour
  size_t pieces_before = 0;  // the block's pieces that come before it in the file
  int64_t line = 0;          // the line of the INSERT's name
  InsertMaps maps;           // found when the block holding it is checked

  // The copies of its array: columns x rows, saturating.
  int64_t copies() const;
};

struct BlockPiece {
  Style style;
  uint32_t first_point = 0;
  uint32_t points = 0;
  size_t first_corner = 0;  // in Block::corners
  uint32_t polygons = 0;
};

struct Block {
  size_t index = 0;  // its number in the table, in the order blocks are defined
  std::string name;
  Point3 base_point{0, 0, 0};
  int64_t line = 0;    // the line of its name
  bool paper = false;  // a paper-space layout ("*Paper_Space...")
  bool model = false;  // the model-space block ("*Model_Space"), whose entities are in ENTITIES
  std::vector<Point3> points;
  // Per face: its corner count n, its own colour, then n point numbers
  // within its piece.
  std::vector<uint32_t> corners;
  std::vector<BlockPiece> pieces;
  std::vector<BlockInsert> inserts;
  Expansion own[2];  // of its own pieces: [0] as triangles, [1] with quads
  // Whether what it inserts has been checked (defined, no block inserting
  // itself) and counted; whether an INSERT of the drawing reaches it.
  enum class Check { kNotYet, kOnPath, kDone };
  Check check = Check::kNotYet;
  bool reached = false;
  Expansion total;  // one copy with all it inserts, once checked
};

// Records the pieces given to it into a block.
class BlockRecorder : public PieceSink {
 public:
  explicit BlockRecorder(Block& block) : block_(block) {}
  bool begin_piece(const Style& style) override;
  bool point(const Point3& p) override;
  bool polygon(const uint32_t* corners, uint32_t n, DxfColour own) override;
  const std::string& problem() const override { return problem_; }

 private:
  Block& block_;
  std::string problem_;
};

// Where the INSERTs of the drawing are placed from.
class InsertPlacer {
 public:
  virtual ~InsertPlacer() = default;
  // What the whole array of the INSERT writes; false when the block is not
  // defined or cannot be placed (problem says why).
  virtual bool expansion(const BlockInsert& insert, Expansion& out, std::string& problem) = 0;
  // Places every copy of the INSERT's array of its block, each piece
  // through `out` in the drawing's coordinates, with its style as placed
  // (see dxf_layers.h) from `where`. False on a fault: `problem` then says
  // what, or is empty when `out` refused a piece (its problem() says why).
  virtual bool place(const BlockInsert& insert, const Placing& where, const LayerColours& layers, PieceSink& out,
                     std::string& problem) = 0;
};

class BlockTable : public InsertPlacer {
 public:
  // quads: how the face lines of a copy are counted.
  explicit BlockTable(bool quads) : quads_(quads) {}

  // A new, empty block; nullptr when a block of that name is defined already.
  // Names are compared without regard to ASCII case, as DXF names are.
  Block* define(std::string_view name);
  const Block* find(std::string_view name) const;
  // The block of that name, found with `key` as the buffer of its key;
  // nullptr when there is none.
  const Block* find(std::string_view name, std::string& key) const;
  size_t size() const { return blocks_.size(); }
  const Block& block(size_t index) const { return *blocks_[index]; }
  bool quads() const { return quads_; }

  bool expansion(const BlockInsert& insert, Expansion& out, std::string& problem) override;
  bool place(const BlockInsert& insert, const Placing& where, const LayerColours& layers, PieceSink& out,
             std::string& problem) override;

  // What measuring an INSERT of the block does to the table (its checks
  // and marks), for an INSERT that was read and placed elsewhere.
  void reach(size_t index);

  // The faces of the blocks that no INSERT reaches (model and paper-space
  // layouts aside), and how many such blocks hold faces.
  void unplaced(int64_t& faces, int64_t& blocks) const;
  // The faces the paper-space layouts hold, with what they insert; marks
  // what they reach.
  int64_t paper_faces();

 private:
  static void key_into(std::string_view name, std::string& key);
  static std::string key_of(std::string_view name);
  // Checks and counts the INSERTs reached from the block, once; false with
  // the problem.
  bool check(Block* root, std::string& problem);
  Block* find_mutable(std::string_view name);

  bool quads_;
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::unique_ptr<Block>> blocks_;
};

// What placing needs of a block table, found once and then only read, so
// that many threads may place from it at once while the table itself goes on
// being checked and marked: for each block whether an INSERT can place it,
// what one copy writes, and the blocks and maps of its own INSERTs. It gives
// what the table gives for the blocks defined when it was made.
class BlockSnapshot {
 public:
  explicit BlockSnapshot(const BlockTable& table);

  // The block an INSERT names (SIZE_MAX: none), with `key` as the buffer of
  // its key.
  size_t index_of(std::string_view name, std::string& key) const;
  // Whether the block can be placed, and then what the INSERT's whole
  // array writes.
  bool expansion(size_t index, const BlockInsert& insert, Expansion& out) const;
  // Places every copy of the INSERT's array of the block (which can be
  // placed) as BlockTable::place does. False when `out` refused a piece or
  // the INSERT's own extrusion has no length.
  bool place(size_t index, const BlockInsert& insert, const Placing& where, const LayerColours& layers,
             PieceSink& out) const;

  struct Facts {
    bool placeable = false;
    Expansion total;                  // one copy with all it inserts
    std::vector<size_t> children;     // the block of each of its INSERTs
    std::vector<InsertMaps> maps;     // and that INSERT's maps
  };
  const BlockTable& table() const { return table_; }
  const Facts& facts(size_t index) const { return facts_[index]; }

 private:
  const BlockTable& table_;
  std::vector<Facts> facts_;
};

}  // namespace facetor
