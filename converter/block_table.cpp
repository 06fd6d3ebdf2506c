#include "converter/block_table.h"

#include <memory>

#include "converter/dxf_text.h"

namespace facetor {

std::string BlockTable::key_of(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

Block* BlockTable::define(std::string_view name) {
  auto [at, fresh] = index_.try_emplace(key_of(name), blocks_.size());
  if (!fresh) return nullptr;
  blocks_.push_back(std::make_unique<Block>());
  blocks_.back()->name = std::string(name);
  return blocks_.back().get();
}

Block* BlockTable::find_mutable(std::string_view name) {
  auto at = index_.find(key_of(name));
  return at == index_.end() ? nullptr : blocks_[at->second].get();
}

const Block* BlockTable::find(std::string_view name) const {
  auto at = index_.find(key_of(name));
  return at == index_.end() ? nullptr : blocks_[at->second].get();
}

namespace {

// One block being placed: its map into the drawing, the next face and the
// next INSERT of it, and the next copy of that INSERT's array.
struct Placing {
  Block* block;
  Affine map;
  size_t face = 0;
  size_t insert = 0;
  int64_t copy = 0;
};

FaceCorners rounded(const Affine& map, const FaceCorners3& corners) {
  FaceCorners out;
  for (int k = 0; k < 4; ++k) {
    const Point3 p = map.apply(corners[k]);
    for (int i = 0; i < 3; ++i) out[k][i] = static_cast<float>(p[i]);
  }
  return out;
}

// "A" -> "B" -> "A": the blocks of the path from `from` on, and the one met again.
std::string chain_text(const std::vector<Block*>& path, size_t from, const Block& again) {
  std::string text;
  for (size_t k = from; k < path.size(); ++k) text += dxf_quoted(path[k]->name) + " -> ";
  return text + dxf_quoted(again.name);
}

}  // namespace

bool BlockTable::check(Block* root, std::string& problem) {
  if (root->check == Block::Check::kDone) return true;
  // A walk over the INSERTs, depth first with a path of its own: a block met
  // again on the path inserts itself; a block is done when all it inserts
  // is, and then knows whether any face comes out of it.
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
      const BlockInsert& inner = b.inserts[k++];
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
      if (child->check == Block::Check::kNotYet) {
        child->check = Block::Check::kOnPath;
        path.push_back(child);
        next.push_back(0);
      }
      continue;
    }
    b.gives_faces = !b.faces.empty();
    for (const BlockInsert& inner : b.inserts) b.gives_faces = b.gives_faces || find_mutable(inner.name)->gives_faces;
    b.check = Block::Check::kDone;
    path.pop_back();
    next.pop_back();
  }
  return true;
}

bool BlockTable::place(const BlockInsert& top, const Affine& outer, FaceOutput& out, std::string& problem) {
  problem.clear();
  Block* first = find_mutable(top.name);
  if (first == nullptr) {
    problem = "line " + std::to_string(top.line) + ": the INSERT names the block " + dxf_quoted(top.name) +
              ", which is not defined before it";
    return false;
  }
  // 1. What the block inserts is defined and does not insert itself; the
  //    copies of a block that gives no face are not walked at all, so an
  //    array of empty blocks costs nothing however large.
  if (!check(first, problem)) return false;
  if (!first->gives_faces) return true;
  std::vector<Placing> stack;
  // 2. Every copy of the top INSERT's array, each a walk of its own.
  const int64_t copies = top.placement.columns * top.placement.rows;
  for (int64_t copy = 0; copy < copies; ++copy) {
    Affine own;
    if (!insert_affine(top.placement, first->base_point, copy % top.placement.columns,
                       copy / top.placement.columns, own)) {
      problem = "line " + std::to_string(top.line) + ": the INSERT's extrusion direction has no length";
      return false;
    }
    stack.push_back({first, outer.then_after(own)});
    // 3. The walk: the top of the stack gives its next INSERT copy (which
    //    is pushed) or its next face (which is written), in file order;
    //    a block with neither left is done and popped.
    while (!stack.empty()) {
      Placing& p = stack.back();
      const Block& b = *p.block;
      if (p.insert < b.inserts.size() && b.inserts[p.insert].faces_before == p.face) {
        const BlockInsert& inner = b.inserts[p.insert];
        Block* child = find_mutable(inner.name);
        const int64_t inner_copies = child->gives_faces ? inner.placement.columns * inner.placement.rows : 0;
        if (p.copy >= inner_copies) {
          p.copy = 0;
          ++p.insert;
          continue;
        }
        Affine own_inner;
        if (!insert_affine(inner.placement, child->base_point, p.copy % inner.placement.columns,
                           p.copy / inner.placement.columns, own_inner)) {
          problem = "line " + std::to_string(inner.line) + ": the INSERT's extrusion direction has no length";
          return false;
        }
        ++p.copy;
        const Affine map = p.map.then_after(own_inner);
        stack.push_back({child, map});  // p is no longer valid from here on
        continue;
      }
      if (p.face < b.faces.size()) {
        if (!out.face(rounded(p.map, b.faces[p.face]))) return false;
        ++p.face;
        continue;
      }
      stack.pop_back();
    }
  }
  return true;
}

}  // namespace facetor
