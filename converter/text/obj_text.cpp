/*
 * Builds pieces of an OBJ file's text: the header with its author credit, the material library
 * line, and group names made from layer names.
 */
#include "converter/text/obj_text.h"

// The build sets the author credit; a build without it gets this one.
#ifndef FACETOR_AUTHOR
#define FACETOR_AUTHOR "Facetor maintainers <maintainers@facetor.example>"
#endif

namespace facetor {

const char kObjAuthor[] = FACETOR_AUTHOR;

std::string obj_header() { return std::string(kObjHeaderHead) + kObjAuthor + kObjHeaderTail; }

std::string obj_material_library_line(std::string_view name) {
  std::string line = "mtllib ";
  line += name;
  line += kObjLineEnd;
  return line;
}

namespace {

bool kept_in_group_name(unsigned char c) { return c > ' ' && c < 127 && c != '#' && c != '%' && c != '\\'; }

}  // namespace

// Writes each byte that is not kept as % and two hex digits, so "A B#" becomes "A%20B%23". Since %
// itself is escaped, two different layer names cannot give the same group name.
std::string obj_group_name(std::string_view layer_name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(layer_name.size());
  for (char ch : layer_name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (kept_in_group_name(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace facetor
