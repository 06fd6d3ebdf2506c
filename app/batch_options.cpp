#include "app/batch_options.h"

#include <cstring>

namespace facetor {

namespace {
// The line editor holds at most 255 characters; two of them may be quotes.
constexpr size_t kLongestName = 253;
}

std::optional<std::string> keys_for_name(const std::string& name) {
  if (name.size() > kLongestName) return std::nullopt;
  bool comma = false;
  for (unsigned char c : name) {
    if (c < 32 || c == 127 || c == '"') return std::nullopt;
    if (c == ',') comma = true;
  }
  if (comma) return "\"" + name + "\"";
  return name;
}

std::string parse_batch_options(int argc, char** argv, BatchOptions& options) {
  int names = 0;
  bool only_names = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!only_names && arg[0] == '-' && arg[1] == '-') {
      if (std::strcmp(arg, "--") == 0) only_names = true;
      else if (std::strcmp(arg, "--continue") == 0) options.answer_yes = true;
      else if (std::strcmp(arg, "--screen") == 0) options.print_screen = true;
      else if (std::strcmp(arg, "--quiet") == 0) options.quiet = true;
      else if (std::strcmp(arg, "--help") == 0) options.help = true;
      else if (std::strcmp(arg, "--version") == 0) options.version = true;
      else return std::string("unknown option ") + arg;
      continue;
    }
    if (names == 0) options.dxf_name = arg;
    else if (names == 1) options.obj_name = arg;
    ++names;
  }
  if (options.help || options.version) return {};
  if (names != 2) return "expected two file names, DXF and OBJ";
  for (const std::string* name : {&options.dxf_name, &options.obj_name}) {
    if (!keys_for_name(*name))
      return "the name \"" + *name +
             "\" cannot be typed at the prompt (a double quote, a control character, or more than 253 characters)";
  }
  return {};
}

}  // namespace facetor
