// The material library beside an OBJ file: one material per concrete colour
// the faces use, named "aci_N" for colour number N of the standard palette
// and "rgb_rrggbb" for a true colour (lower-case hexadecimal), each with its
// diffuse colour "Kd r g b" (each 0 to 1, the 0 to 255 value divided by 255,
// as the shortest text that reads back to that double). Materials are
// listed in the order the faces first use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/drawing/byte_stream.h"
#include "converter/drawing/dxf_layers.h"
#include "converter/text/obj_text.h"

namespace facetor {

// The longest material name, and the room material_name() needs.
inline constexpr size_t kMaterialNameRoom = 16;

// Writes the material name of a concrete colour into `out` and returns its
// length.
size_t material_name(DxfColour colour, char* out);

// "usemtl MATERIAL" and the line end; kMaterialLineRoom bytes.
inline constexpr size_t kMaterialLineRoom = kMaterialNameRoom + 9;
inline char* put_material_line(char* o, DxfColour colour) {
  o = obj_text::put(o, "usemtl ");
  o += material_name(colour, o);
  return obj_text::put_line_end(o);
}

class MaterialLibrary {
 public:
  // Notes that a face uses the colour.
  void use(DxfColour colour);
  size_t size() const { return used_.size(); }
  // Writes the header line and the materials, each line ending in CR LF
  // as the OBJ file's lines; false when the sink failed.
  bool write(ByteSink& sink, const std::string& header) const;

 private:
  bool aci_used_[256] = {};
  // One bit per true colour, made at the first one (2 MiB).
  std::vector<uint64_t> true_used_;
  std::vector<DxfColour> used_;
};

}  // namespace facetor
