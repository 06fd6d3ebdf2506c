#include "app/working_directory.h"

#include <unistd.h>

#include <vector>

namespace facetor {

namespace {
constexpr size_t kPathBufferSize = 65536;
}

std::string folder_of_path(const char* path, size_t length) {
  for (size_t i = length; i-- > 0;) {
    char c = path[i];
    if (c == '\\' || c == '/') return std::string(path, i);
    if (c == ':') return std::string(path, i + 1);
  }
  return std::string(path, length);
}

void change_to_executable_folder() {
  std::vector<char> path(kPathBufferSize);
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return;
  std::string folder = folder_of_path(path.data(), static_cast<size_t>(n));
  if (folder.empty()) folder.assign(1, '/');  // an executable at the root
  if (chdir(folder.c_str()) != 0) {
    // Ignored: the inherited working directory stays.
  }
}

}  // namespace facetor
