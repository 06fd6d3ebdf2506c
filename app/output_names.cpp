/*
 * Derives output paths by cutting strings at the last separator and the last dot; the callers that
 * need an extension share one search and pass it the start of the file name.
 */
#include "app/output_names.h"

namespace facetor {

namespace {

// Where the extension of the file name that starts at `from` begins, or npos.
size_t extension_at(const std::string& path, size_t from) {
  const size_t dot = path.find_last_of('.');
  // A dot at or before the start is no extension: in "a.b/out" the dot is at 1 and the name starts
  // at 4; in ".dxf" both are 0.
  if (dot == std::string::npos || dot <= from) return std::string::npos;
  return dot;
}

}  // namespace

std::string many_obj_name(const std::string& dxf_name) {
  const size_t slash = dxf_name.find_last_of("/\\");
  const size_t from = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = extension_at(dxf_name, from);
  return dxf_name.substr(from, (dot == std::string::npos ? dxf_name.size() : dot) - from) + ".obj";
}

std::string many_obj_path(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string materials_name_for(const std::string& obj_name) {
  // Only "/" separates here, so a backslash stays part of the name, unlike in many_obj_name.
  const size_t slash = obj_name.find_last_of('/');
  const size_t from = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = extension_at(obj_name, from);
  return (dot == std::string::npos ? obj_name : obj_name.substr(0, dot)) + ".mtl";
}

std::string file_name_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace facetor
