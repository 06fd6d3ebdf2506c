/*
 * Renders raw bytes as quoted printable ASCII. Quotes and backslashes are escaped too, so the
 * closing quote stays unambiguous.
 */
#include "converter/text/dxf_text.h"

#include <cstdio>

namespace facetor {

namespace {
constexpr size_t kShown = 40;
}

std::string dxf_quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  // The limit counts input bytes: 40 escaped ones give 160 characters.
  if (text.size() > kShown) out += "...";
  out += '"';
  return out;
}

}  // namespace facetor
