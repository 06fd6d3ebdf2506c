#include "converter/drawing/block_table.h"

#include <cmath>
#include <memory>

#include "converter/text/dxf_text.h"

namespace facetor {

namespace {

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? Expansion::kSaturated : sum;
}

int64_t saturating_mul(int64_t a, int64_t b) {
  int64_t product;
  return __builtin_mul_overflow(a, b, &product) ? Expansion::kSaturated : product;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    char c = text[k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[k]) return false;
  }
  return true;
}

// The blocks of a chain, when the chain is long: the first few and how
// many more, so that a message stays one short line.
constexpr size_t kChainShown = 4;

// "A" -> "B" -> "A": the blocks of the path from `from` on, and the one met again.
std::string chain_text(const std::vector<Block*>& path, size_t from, const Block& again) {
  std::string text;
  const size_t length = path.size() - from;
  for (size_t k = from; k < path.size() && k < from + kChainShown; ++k) text += dxf_quoted(path[k]->name) + " -> ";
  if (length > kChainShown) text += "(" + std::to_string(length - kChainShown) + " more) -> ";
  return text + dxf_quoted(again.name);
}

}  // namespace

void Expansion::add(const Expansion& other, int64_t times) {
  face_lines = saturating_add(face_lines, saturating_mul(other.face_lines, times));
  vertices = saturating_add(vertices, saturating_mul(other.vertices, times));
  faces = saturating_add(faces, saturating_mul(other.faces, times));
}

int64_t BlockInsert::copies() const {
  return saturating_mul(placement.columns, placement.rows);
}

bool BlockRecorder::begin_piece(const Style& style) {
  BlockPiece piece;
  piece.style = style;
  piece.first_point = static_cast<uint32_t>(block_.points.size());
  piece.first_corner = block_.corners.size();
  block_.pieces.push_back(piece);
  return true;
}

bool BlockRecorder::point(const Point3& p) {
  if (block_.points.size() >= UINT32_MAX) {
    problem_ = "the block " + dxf_quoted(block_.name) + " holds more vertices than can be kept (" +
               std::to_string(UINT32_MAX) + ")";
    return false;
  }
  block_.points.push_back(p);
  ++block_.pieces.back().points;
  ++block_.own[0].vertices;
  ++block_.own[1].vertices;
  return true;
}

bool BlockRecorder::polygon(const uint32_t* corners, uint32_t n, DxfColour own) {
  if (n < 3) return true;
  block_.corners.push_back(n);
  block_.corners.push_back(own);
  block_.corners.insert(block_.corners.end(), corners, corners + n);
  ++block_.pieces.back().polygons;
  block_.own[0].face_lines += n - 2;
  block_.own[1].face_lines += 1;
  ++block_.own[0].faces;
  ++block_.own[1].faces;
  return true;
}

void BlockTable::key_into(std::string_view name, std::string& key) {
  key.assign(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

std::string BlockTable::key_of(std::string_view name) {
  std::string key;
  key_into(name, key);
  return key;
}

Block* BlockTable::define(std::string_view name) {
  auto [at, fresh] = index_.try_emplace(key_of(name), blocks_.size());
  if (!fresh) return nullptr;
  blocks_.push_back(std::make_unique<Block>());
  Block& block = *blocks_.back();
  block.index = blocks_.size() - 1;
  block.name = std::string(name);
  block.paper = starts_with_ignoring_case(name, "*PAPER_SPACE");
  block.model = starts_with_ignoring_case(name, "*MODEL_SPACE");
  return &block;
}

Block* BlockTable::find_mutable(std::string_view name) {
  auto at = index_.find(key_of(name));
  return at == index_.end() ? nullptr : blocks_[at->second].get();
}

const Block* BlockTable::find(std::string_view name) const {
  auto at = index_.find(key_of(name));
  return at == index_.end() ? nullptr : blocks_[at->second].get();
}

const Block* BlockTable::find(std::string_view name, std::string& key) const {
  key_into(name, key);
  auto at = index_.find(key);
  return at == index_.end() ? nullptr : blocks_[at->second].get();
}

void BlockTable::reach(size_t index) {
  std::string ignored;
  check(blocks_[index].get(), ignored);
}

bool BlockTable::check(Block* root, std::string& problem) {
  if (root->check == Block::Check::kDone) return true;
  // A walk over the INSERTs, depth first with a path of its own: a block met
  // again on the path inserts itself; a block is done when all it inserts
  // is, and then knows what one copy of it writes.
  std::vector<Block*> path{root};
  std::vector<size_t> next{0};
  root->check = Block::Check::kOnPath;
  auto fail = [&](std::string text) {
    for (Block* b : path) b->check = Block::Check::kNotYet;
    problem = std::move(text);
    return false;
  };
  while (!path.empty()) {
    Block& b = *path.back();
    size_t& k = next.back();
    if (k < b.inserts.size()) {
      BlockInsert& inner = b.inserts[k++];
      Block* child = find_mutable(inner.name);
      if (child == nullptr) {
        return fail("line " + std::to_string(inner.line) + ": the block " + dxf_quoted(b.name) +
                    " inserts the block " + dxf_quoted(inner.name) + ", which is not defined");
      }
      if (child->check == Block::Check::kOnPath) {
        size_t from = 0;
        while (path[from] != child) ++from;
        return fail("line " + std::to_string(inner.line) + ": the block " + dxf_quoted(child->name) +
                    " inserts itself: " + chain_text(path, from, *child));
      }
      if (!insert_maps(inner.placement, child->base_point, inner.maps)) {
        return fail("line " + std::to_string(inner.line) + ": the INSERT's extrusion direction has no length");
      }
      if (child->check == Block::Check::kNotYet) {
        child->check = Block::Check::kOnPath;
        path.push_back(child);
        next.push_back(0);
      }
      continue;
    }
    b.total = b.own[quads_ ? 1 : 0];
    for (const BlockInsert& inner : b.inserts) b.total.add(find_mutable(inner.name)->total, inner.copies());
    b.check = Block::Check::kDone;
    b.reached = true;
    path.pop_back();
    next.pop_back();
  }
  return true;
}

bool BlockTable::expansion(const BlockInsert& top, Expansion& out, std::string& problem) {
  problem.clear();
  Block* first = find_mutable(top.name);
  if (first == nullptr) {
    problem = "line " + std::to_string(top.line) + ": the INSERT names the block " + dxf_quoted(top.name) +
              ", which is not defined before it";
    return false;
  }
  if (!check(first, problem)) return false;
  out = Expansion{};
  out.add(first->total, top.copies());
  return true;
}

namespace {

// One block being placed: its map into the drawing and where it stands,
// the next piece and the next INSERT of it, and the next copy of that
// INSERT's array.
struct Placement {
  const Block* block;
  Affine map;
  Placing where;
  size_t piece = 0;
  size_t insert = 0;
  int64_t copy = 0;
};

// Where the entities of a block placed by an INSERT stand.
Placing inside(const Style& insert_style, const Placing& where, const LayerColours& layers) {
  const Style placed = placed_style(insert_style, where, layers);
  return Placing{placed.layer, placed.colour, true};
}

bool put_piece(const Placement& p, const BlockPiece& piece, const LayerColours& layers, PieceSink& out) {
  const Block& b = *p.block;
  const Style style = placed_style(piece.style, p.where, layers);
  if (!out.begin_piece(style)) return false;
  const Point3* points = b.points.data() + piece.first_point;
  for (uint32_t k = 0; k < piece.points; ++k) {
    if (!out.point(p.map.apply(points[k]))) return false;
  }
  const uint32_t* at = b.corners.data() + piece.first_corner;
  for (uint32_t f = 0; f < piece.polygons; ++f) {
    const uint32_t n = at[0];
    const DxfColour own = at[1] == kNoOwnColour ? kNoOwnColour : placed_colour(at[1], style.layer, p.where, layers);
    if (!out.polygon(at + 2, n, own)) return false;
    at += 2 + n;
  }
  return true;
}

// Every copy of the top INSERT's array of `first`, whose INSERTs are all
// checked: `facts` gives the block of a block's k-th INSERT (child(b, k)),
// the faces one copy of a block writes (faces(b)) and the maps of a block's
// k-th INSERT (maps(b, k)). False when `out` refused a piece.
template <class Facts>
bool place_copies(const Facts& facts, const Block* first, const InsertMaps& maps, const BlockInsert& top,
                  const Placing& where, const LayerColours& layers, PieceSink& out) {
  const Placing first_where = inside(top.style, where, layers);
  std::vector<Placement> stack;
  // 1. Every copy of the top INSERT's array, each a walk of its own.
  const int64_t columns = top.placement.columns;
  for (int64_t row = 0; row < top.placement.rows; ++row) {
    for (int64_t column = 0; column < columns; ++column) {
      stack.push_back({first, maps.copy(column, row), first_where});
      // 2. The walk: the top of the stack gives its next INSERT copy (which
      //    is pushed) or its next piece (which is written), in file order;
      //    a block with neither left is done and popped.
      while (!stack.empty()) {
        Placement& p = stack.back();
        const Block& b = *p.block;
        if (p.insert < b.inserts.size() && b.inserts[p.insert].pieces_before == p.piece) {
          const BlockInsert& inner = b.inserts[p.insert];
          const Block* child = facts.child(b, p.insert);
          const int64_t inner_copies = facts.faces(child) > 0 ? inner.copies() : 0;
          if (p.copy >= inner_copies) {
            p.copy = 0;
            ++p.insert;
            continue;
          }
          const int64_t c = p.copy % inner.placement.columns;
          const int64_t r = p.copy / inner.placement.columns;
          ++p.copy;
          const Affine map = p.map.then_after(facts.maps(b, p.insert).copy(c, r));
          const Placing child_where = inside(inner.style, p.where, layers);
          stack.push_back({child, map, child_where});  // p is no longer valid from here on
          continue;
        }
        if (p.piece < b.pieces.size()) {
          if (!put_piece(p, b.pieces[p.piece], layers, out)) return false;
          ++p.piece;
          continue;
        }
        stack.pop_back();
      }
    }
  }
  return true;
}

// The table's own facts, once its checks have run.
struct TableFacts {
  const BlockTable& table;
  const Block* child(const Block& b, size_t k) const { return table.find(b.inserts[k].name); }
  int64_t faces(const Block* b) const { return b->total.faces; }
  const InsertMaps& maps(const Block& b, size_t k) const { return b.inserts[k].maps; }
};

// A snapshot's facts.
struct SnapshotFacts {
  const BlockSnapshot& snapshot;
  const Block* child(const Block& b, size_t k) const {
    return &snapshot.table().block(snapshot.facts(b.index).children[k]);
  }
  int64_t faces(const Block* b) const { return snapshot.facts(b->index).total.faces; }
  const InsertMaps& maps(const Block& b, size_t k) const { return snapshot.facts(b.index).maps[k]; }
};

}  // namespace

bool BlockTable::place(const BlockInsert& top, const Placing& where, const LayerColours& layers, PieceSink& out,
                       std::string& problem) {
  Expansion expected;
  if (!expansion(top, expected, problem)) return false;
  // The copies of a block that gives no face are not walked at all, so an
  // array of empty blocks costs nothing however large.
  if (expected.faces == 0) return true;
  const Block* first = find_mutable(top.name);
  InsertMaps maps;
  if (!insert_maps(top.placement, first->base_point, maps)) {
    problem = "line " + std::to_string(top.line) + ": the INSERT's extrusion direction has no length";
    return false;
  }
  return place_copies(TableFacts{*this}, first, maps, top, where, layers, out);
}

// --- the snapshot ------------------------------------------------------------------

BlockSnapshot::BlockSnapshot(const BlockTable& table) : table_(table), facts_(table.size()) {
  // A walk over every block's INSERTs, depth first with a path of its own,
  // as BlockTable::check makes it: a block can be placed when every block
  // it inserts is defined, can be placed, and is not on the path (which
  // would make it insert itself), and every INSERT's extrusion has a
  // length. A block is done once all it inserts is.
  enum class Mark : uint8_t { kNotYet, kOnPath, kDone };
  std::vector<Mark> marks(table.size(), Mark::kNotYet);
  std::string key;
  const size_t quads = table.quads() ? 1 : 0;
  for (size_t root = 0; root < table.size(); ++root) {
    if (marks[root] != Mark::kNotYet) continue;
    std::vector<size_t> path{root};
    std::vector<size_t> next{0};
    marks[root] = Mark::kOnPath;
    facts_[root].placeable = true;
    while (!path.empty()) {
      const size_t at = path.back();
      const Block& b = table.block(at);
      Facts& f = facts_[at];
      size_t& k = next.back();
      if (k < b.inserts.size()) {
        const BlockInsert& inner = b.inserts[k++];
        const Block* child = table.find(inner.name, key);
        f.children.push_back(child != nullptr ? child->index : SIZE_MAX);
        f.maps.emplace_back();
        if (child == nullptr || marks[child->index] == Mark::kOnPath ||
            !insert_maps(inner.placement, child->base_point, f.maps.back())) {
          f.placeable = false;
          continue;
        }
        if (marks[child->index] == Mark::kNotYet) {
          marks[child->index] = Mark::kOnPath;
          facts_[child->index].placeable = true;
          path.push_back(child->index);
          next.push_back(0);
        }
        continue;
      }
      if (f.placeable) {
        f.total = b.own[quads];
        for (size_t i = 0; i < b.inserts.size(); ++i) {
          const Facts& c = facts_[f.children[i]];
          if (!c.placeable) {
            f.placeable = false;
            break;
          }
          f.total.add(c.total, b.inserts[i].copies());
        }
      }
      if (!f.placeable) f.total = Expansion{};
      marks[at] = Mark::kDone;
      path.pop_back();
      next.pop_back();
    }
  }
}

size_t BlockSnapshot::index_of(std::string_view name, std::string& key) const {
  const Block* b = table_.find(name, key);
  return b != nullptr ? b->index : SIZE_MAX;
}

bool BlockSnapshot::expansion(size_t index, const BlockInsert& top, Expansion& out) const {
  if (index >= facts_.size() || !facts_[index].placeable) return false;
  out = Expansion{};
  out.add(facts_[index].total, top.copies());
  return true;
}

bool BlockSnapshot::place(size_t index, const BlockInsert& top, const Placing& where, const LayerColours& layers,
                          PieceSink& out) const {
  if (facts_[index].total.faces == 0) return true;
  const Block* first = &table_.block(index);
  InsertMaps maps;
  if (!insert_maps(top.placement, first->base_point, maps)) return false;
  return place_copies(SnapshotFacts{*this}, first, maps, top, where, layers, out);
}

void BlockTable::unplaced(int64_t& faces, int64_t& blocks) const {
  faces = 0;
  blocks = 0;
  for (const auto& b : blocks_) {
    if (b->reached || b->paper || b->model || b->own[0].faces == 0) continue;
    faces = saturating_add(faces, b->own[0].faces);
    ++blocks;
  }
}

int64_t BlockTable::paper_faces() {
  int64_t faces = 0;
  std::string ignored;
  for (const auto& b : blocks_) {
    if (!b->paper) continue;
    // A layout whose INSERTs cannot be followed still holds its own faces.
    faces = saturating_add(faces, check(b.get(), ignored) ? b->total.faces : b->own[0].faces);
    b->reached = true;
  }
  return faces;
}

}  // namespace facetor
