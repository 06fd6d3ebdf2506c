/*
 * Turns layer names into consecutive numbers and resolves "by layer" and "by block" into concrete
 * colours. define() goes through find(), so a layer has one number whether the layer table or an
 * entity names it first. The colour of an entity depends on its final layer, so the layer is
 * settled before the colour.
 */
#include "converter/drawing/dxf_layers.h"

#include "converter/drawing/aci_colours.h"
#include "converter/text/obj_text.h"

namespace facetor {

void layer_key_into(std::string_view name, std::string& key) {
  key.assign(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

DxfColour dxf_colour_number(int64_t value) {
  if (value == 0) return kByBlock;
  const int64_t magnitude = value < 0 ? -value : value;
  // So -5 gives 5, while 256 and 300 both give kByLayer.
  return magnitude >= 1 && magnitude <= 255 ? static_cast<DxfColour>(magnitude) : kByLayer;
}

uint32_t colour_rgb(DxfColour colour) {
  if ((colour & kTrueColour) != 0) return colour & 0xFFFFFF;
  return aci_rgb(static_cast<int>(colour));
}

LayerTable::LayerTable() {
  // last_name_ is still empty here, so the look-up passes the shortcut and really adds the layer
  // as number 0.
  find("0");
  last_name_ = "0";
}

uint32_t LayerTable::find(std::string_view name) {
  // A layer without a name is taken as layer "0", the layer of everything
  // that names none.
  if (name.empty()) name = "0";
  // The shortcut compares exact bytes: "walls" after "WALLS" misses it, but reaches the same
  // number through the key.
  if (name == last_name_) return last_;
  layer_key_into(name, key_);
  // The size before the push is the new layer's index; for a known key it is ignored.
  auto [at, fresh] = index_.try_emplace(key_, static_cast<uint32_t>(layers_.size()));
  if (fresh) {
    auto layer = std::make_unique<Layer>();
    layer->name = std::string(name);
    layer->group_name = obj_group_name(name);
    layers_.push_back(std::move(layer));
  }
  last_name_.assign(name);
  last_ = at->second;
  return last_;
}

void LayerTable::define(std::string_view name, DxfColour colour) {
  const uint32_t number = find(name);
  // Stored colours must be concrete, because placed_colour() returns them without resolving them
  // again.
  layers_[number]->colour = colour == kByBlock || colour == kByLayer ? kDefaultColour : colour;
}

DxfColour placed_colour(DxfColour colour, uint32_t layer, const Placing& where, const LayerColours& layers) {
  if (colour == kByLayer) return layers.colour(layer);
  if (colour == kByBlock) return where.in_block ? where.colour : kDefaultColour;
  return colour;
}

Style placed_style(const Style& entity, const Placing& where, const LayerColours& layers) {
  Style out;
  // An entity on layer 0 in a block inserted on layer 4 moves to layer 4, and "by layer" then
  // reads that layer's colour.
  out.layer = entity.layer == 0 && where.in_block ? where.layer : entity.layer;
  out.colour = placed_colour(entity.colour, out.layer, where, layers);
  return out;
}

}  // namespace facetor
