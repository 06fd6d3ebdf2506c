// One piece of a drawing's ENTITIES section read alone, on a worker thread:
// the entities that start in [start, limit) of bytes in memory, read by the
// drawing reader (drawing_reader.h) as it reads them in the whole file,
// into the records of their OBJ lines (obj_records.h) and what else the
// whole-file run needs to take them as if it had read them itself.
//
// The piece starts at a "0" group, as if the entity before it had ended
// and no mesh were open; it ends at the first "0" group from `limit` on
// where that holds again. It stops before that, at the last such place it
// passed, at anything it does not take alone: a fault of any kind (told by
// the whole-file run, which reads on from there), the end of its bytes, a
// section's end, an INSERT of the drawing larger than the budget.
//
// What the records refer to is the piece's own where the piece cannot know
// it: its vertices are numbered from 1 in the piece, its layers are the
// drawing's known layers by their numbers and the new ones it names by
// number `known + k` in the order it first names them. Everything it reads
// is only read: the tables' snapshots and the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "converter/drawing/block_table.h"
#include "converter/drawing/drawing_reader.h"
#include "converter/drawing/dxf_layers.h"
#include "converter/drawing/obj_records.h"

namespace facetor {

// The layers named before the section was cut: what a piece reads of them.
struct KnownLayers {
  explicit KnownLayers(const LayerTable& table);
  std::unordered_map<std::string, uint32_t> index;  // by key (upper case)
  std::vector<DxfColour> colours;
  std::vector<const std::string*> groups;  // their OBJ groups, in the table (which keeps them)
  uint32_t count() const { return static_cast<uint32_t>(colours.size()); }
};

struct PieceInput {
  const uint8_t* bytes = nullptr;
  size_t start = 0;  // the piece's first byte: the code line of a "0" group
  size_t limit = 0;  // it ends at the first place to end from here on
  size_t end = 0;    // the bytes readable
  const KnownLayers* layers = nullptr;
  const BlockSnapshot* blocks = nullptr;
  bool quads = false;
  bool y_up = false;
  int64_t insert_budget = 0;
};

struct PieceResult {
  size_t start = 0;  // where it starts, as PieceInput
  size_t end = 0;    // where it stopped: start when it took nothing
  int64_t lines = 0;  // the lines from start to end
  RecordBuffer records;
  int64_t vertices = 0;
  int64_t face_lines = 0;
  // The style of its last face.
  bool has_faces = false;
  uint32_t last_layer = 0;
  DxfColour last_colour = kNoOwnColour;
  std::vector<DxfColour> colours;   // the colours of its faces in the order they are first used
  std::vector<std::string> layers;  // its new layers as first spelled, layer known + k for the k-th
  std::vector<size_t> reached;      // the blocks its INSERTs measured, in order
  PieceTallies tallies;
  bool out_of_memory = false;  // it stopped for want of memory

  void clear();
};

// Reads the piece; runs on any thread.
void read_piece(const PieceInput& in, PieceResult& out);

}  // namespace facetor
