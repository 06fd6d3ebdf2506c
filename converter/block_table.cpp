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

std::string chain_text(const std::vector<Placing>& stack, const Block& again) {
  std::string text;
  for (const Placing& p : stack) text += dxf_quoted(p.block->name) + " -> ";
  return text + dxf_quoted(again.name);
}

}  // namespace

bool BlockTable::place(const BlockInsert& top, const Affine& outer, FaceOutput& out, std::string& problem) {
  problem.clear();
  Block* first = find_mutable(top.name);
  if (first == nullptr) {
    problem = "line " + std::to_string(top.line) + ": the INSERT names the block " + dxf_quoted(top.name) +
              ", which is not defined before it";
    return false;
  }
  std::vector<Placing> stack;
  bool ok = true;
  // 1. Every copy of the top INSERT's array, each a walk of its own.
  const int64_t copies = top.placement.columns * top.placement.rows;
  for (int64_t copy = 0; copy < copies && ok; ++copy) {
    Affine own;
    if (!insert_affine(top.placement, first->base_point, copy % top.placement.columns,
                       copy / top.placement.columns, own)) {
      problem = "line " + std::to_string(top.line) + ": the INSERT's extrusion direction has no length";
      return false;
    }
    first->placing = true;
    stack.push_back({first, outer.then_after(own)});
    // 2. The walk: the top of the stack gives its next INSERT copy (which
    //    is pushed) or its next face (which is written), in file order;
    //    a block with neither left is done and popped.
    while (!stack.empty()) {
      Placing& p = stack.back();
      Block& b = *p.block;
      if (p.insert < b.inserts.size() && b.inserts[p.insert].faces_before == p.face) {
        const BlockInsert& inner = b.inserts[p.insert];
        const int64_t inner_copies = inner.placement.columns * inner.placement.rows;
        if (p.copy >= inner_copies) {
          p.copy = 0;
          ++p.insert;
          continue;
        }
        Block* child = find_mutable(inner.name);
        if (child == nullptr) {
          problem = "line " + std::to_string(inner.line) + ": the block " + dxf_quoted(b.name) +
                    " inserts the block " + dxf_quoted(inner.name) + ", which is not defined";
          ok = false;
          break;
        }
        if (child->placing) {
          problem = "line " + std::to_string(inner.line) + ": the block " + dxf_quoted(child->name) +
                    " inserts itself: " + chain_text(stack, *child);
          ok = false;
          break;
        }
        Affine own_inner;
        if (!insert_affine(inner.placement, child->base_point, p.copy % inner.placement.columns,
                           p.copy / inner.placement.columns, own_inner)) {
          problem = "line " + std::to_string(inner.line) + ": the INSERT's extrusion direction has no length";
          ok = false;
          break;
        }
        ++p.copy;
        const Affine map = p.map.then_after(own_inner);
        child->placing = true;
        stack.push_back({child, map});  // p is no longer valid from here on
        continue;
      }
      if (p.face < b.faces.size()) {
        if (!out.face(rounded(p.map, b.faces[p.face]))) {
          ok = false;
          break;
        }
        ++p.face;
        continue;
      }
      b.placing = false;
      stack.pop_back();
    }
  }
  for (Placing& p : stack) p.block->placing = false;
  return ok;
}

}  // namespace facetor
