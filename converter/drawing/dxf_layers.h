// The layers of a drawing and the colours of its entities. An entity names
// its layer (group 8, "0" when absent) and its colour: a colour number of
// the standard palette (group 62: 1 to 255; 256 or none "by layer", 0 "by
// block") or a true colour (group 420, 0xRRGGBB, which takes precedence).
// Where a block is placed, its entities on layer "0" go to the layer of the
// INSERT that places them, "by layer" takes the colour of the layer they
// end up on, and "by block" the colour of that INSERT; outside any block
// "by block" is colour 7.
//
// The OBJ group of a layer is its name, in the bytes the file holds (the
// drawing's code page, or UTF-8 from R2007 on), with every byte that is not a
// printable ASCII character, and every space, "#", "%" and "\", written as
// "%" and two upper-case hexadecimal digits ("Floor 2" -> "Floor%202"): one
// token that every OBJ reader takes, from which the name can be read back
// (obj_group_name, converter/text/obj_text.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace facetor {

// A colour as an entity gives it: kByBlock, 1 to 255, kByLayer, or
// kTrueColour | 0xRRGGBB. A concrete colour is a number 1 to 255 or a
// true colour.
using DxfColour = uint32_t;
inline constexpr DxfColour kByBlock = 0;
inline constexpr DxfColour kByLayer = 256;
inline constexpr DxfColour kTrueColour = uint32_t{1} << 24;
inline constexpr DxfColour kDefaultColour = 7;  // "by block" outside any block, a layer without a colour
inline constexpr DxfColour kNoOwnColour = UINT32_MAX;  // a face that takes its entity's colour

// The colour of a group 62 value; values out of the format's range are
// "by layer", a negative one (a layer turned off) is its magnitude.
DxfColour dxf_colour_number(int64_t value);
// The colour of a group 420 value.
inline DxfColour dxf_true_colour(int64_t value) { return kTrueColour | (static_cast<uint32_t>(value) & 0xFFFFFF); }
// 0xRRGGBB of a concrete colour.
uint32_t colour_rgb(DxfColour colour);

struct Layer {
  std::string name;        // as first written
  std::string group_name;  // the OBJ group it is written in
  DxfColour colour = kDefaultColour;  // concrete
};

// The concrete colour of each layer by its number.
class LayerColours {
 public:
  virtual ~LayerColours() = default;
  virtual DxfColour colour(uint32_t layer) const = 0;
};

// The numbers of layers by their names, added as they are first named.
class LayerNames : public LayerColours {
 public:
  virtual uint32_t find(std::string_view name) = 0;
};

// The upper-case key a layer name is compared by.
void layer_key_into(std::string_view name, std::string& key);

// Layers are numbered in the order they are first named; layer "0" is
// number 0. Names are compared without regard to ASCII case, as DXF names
// are.
class LayerTable : public LayerNames {
 public:
  LayerTable();
  // The number of a layer, added when new. The last name looked up is
  // kept, so that a run of entities on one layer costs a comparison.
  uint32_t find(std::string_view name) override;
  DxfColour colour(uint32_t layer) const override { return layers_[layer]->colour; }
  // A layer of the drawing's layer table, with its colour.
  void define(std::string_view name, DxfColour colour);
  const Layer& operator[](uint32_t number) const { return *layers_[number]; }
  size_t size() const { return layers_.size(); }
  // Each layer's key with its number.
  const std::unordered_map<std::string, uint32_t>& keys() const { return index_; }

 private:
  std::vector<std::unique_ptr<Layer>> layers_;
  std::unordered_map<std::string, uint32_t> index_;  // by the name in upper case
  std::string key_;                                  // reused for look-ups
  std::string last_name_;
  uint32_t last_ = 0;
};

// The layer and colour of an entity or of a face.
struct Style {
  uint32_t layer = 0;
  DxfColour colour = kByLayer;
};

// Where entities are placed: in the drawing itself, or in a block placed
// by an INSERT whose own layer and colour (concrete) are given.
struct Placing {
  uint32_t layer = 0;
  DxfColour colour = kDefaultColour;
  bool in_block = false;
};

// The layer an entity ends up on, and its concrete colour there.
Style placed_style(const Style& entity, const Placing& where, const LayerColours& layers);
// The concrete colour of a colour of an entity already placed on `layer`.
DxfColour placed_colour(DxfColour colour, uint32_t layer, const Placing& where, const LayerColours& layers);

}  // namespace facetor
