/*
 * Names the material of a colour, gathers the distinct colours in use and writes them as a
 * library. use() drops repeats through one flag per palette number or one bit per true colour,
 * while used_ keeps the order for write(). The "usemtl" lines take their names from
 * material_name() as well, so both files agree.
 */
#include "converter/drawing/obj_materials.h"

#include <charconv>
#include <cstring>

namespace facetor {

size_t material_name(DxfColour colour, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  if ((colour & kTrueColour) != 0) {
    const uint32_t rgb = colour & 0xFFFFFF;
    std::memcpy(out, "rgb_", 4);
    // The highest digit comes first and leading zeros stay: 0x0A1B2C gives "rgb_0a1b2c".
    for (int k = 0; k < 6; ++k) out[4 + k] = kHex[(rgb >> (20 - 4 * k)) & 15];
    return 10;
  }
  std::memcpy(out, "aci_", 4);
  // No terminating zero is written, so callers must use the returned length.
  const std::to_chars_result r = std::to_chars(out + 4, out + kMaterialNameRoom, colour);
  return static_cast<size_t>(r.ptr - out);
}

void MaterialLibrary::use(DxfColour colour) {
  if ((colour & kTrueColour) != 0) {
    const uint32_t rgb = colour & 0xFFFFFF;
    if (true_used_.empty()) true_used_.resize((uint32_t{1} << 24) / 64);
    // Colour 65, for instance, is bit 1 of word 1.
    uint64_t& word = true_used_[rgb / 64];
    const uint64_t bit = uint64_t{1} << (rgb % 64);
    if ((word & bit) != 0) return;
    word |= bit;
  } else {
    // The range test must come first to keep the index inside the array; kByLayer (256) is dropped
    // here.
    if (colour > 255 || aci_used_[colour]) return;
    aci_used_[colour] = true;
  }
  used_.push_back(colour);
}

bool MaterialLibrary::write(ByteSink& sink, const std::string& header) const {
  constexpr size_t kChunk = 64 * 1024;
  std::string out = header + "\r\n";
  char name[kMaterialNameRoom];
  char number[32];
  for (DxfColour colour : used_) {
    out += "newmtl ";
    out.append(name, material_name(colour, name));
    out += "\r\nKd";
    const uint32_t rgb = colour_rgb(colour);
    for (int shift : {16, 8, 0}) {
      // 255 gives 1 and 0 gives 0.
      const double share = static_cast<double>((rgb >> shift) & 0xFF) / 255.0;
      const std::to_chars_result r = std::to_chars(number, number + sizeof number, share);
      out += ' ';
      out.append(number, static_cast<size_t>(r.ptr - number));
    }
    out += "\r\n";
    // Tested after a whole material, so a piece may slightly exceed kChunk but never splits an
    // entry.
    if (out.size() >= kChunk) {
      if (!sink.write(reinterpret_cast<const uint8_t*>(out.data()), out.size())) return false;
      out.clear();
    }
  }
  // The sink is finished only if the last write succeeded.
  return sink.write(reinterpret_cast<const uint8_t*>(out.data()), out.size()) && sink.finish();
}

}  // namespace facetor
