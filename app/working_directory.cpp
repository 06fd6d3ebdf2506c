/*
 * Changes to the executable's folder, which it finds by scanning the path backwards for the last
 * separator.
 */
#include "app/working_directory.h"

#include "platform/fs.h"

namespace facetor {

std::string folder_of_path(const char* path, size_t length) {
  for (size_t i = length; i-- > 0;) {
    char c = path[i];
    // The slash itself is dropped, so "/prog" gives an empty folder; a ':' is kept, so "C:prog"
    // gives "C:".
    if (c == '\\' || c == '/') return std::string(path, i);
    if (c == ':') return std::string(path, i + 1);
  }
  return std::string(path, length);
}

void change_to_executable_folder() {
  const std::string path = fs_executable_path();
  if (path.empty()) return;
  std::string folder = folder_of_path(path.data(), path.size());
  if (folder.empty()) folder.assign(1, '/');  // an executable at the root
  if (!fs_change_directory(folder.c_str())) {
    // Ignored: the inherited working directory stays.
  }
}

}  // namespace facetor
