// The windowed program works in the folder of its own executable, so that
// relative file names typed at the prompts resolve there.
#pragma once

#include <cstddef>
#include <string>

namespace facetor {

// The folder part of a full path: the text before the last "\" or "/", or up
// to and including the last ":" when that comes later; the whole path when
// it has none of them.
std::string folder_of_path(const char* path, size_t length);

// Changes the working directory to the executable's folder; a failure leaves
// the inherited working directory.
void change_to_executable_folder();

}  // namespace facetor
