// What tests of every subsystem share: whole-file reads and writes, the bytes
// of a text value, a scratch folder of a test's own, and the stand-ins that
// turn the process exit and the parking of the program thread into
// exceptions a test can catch.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "runtime/string_value.h"

namespace facetor::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes or empties the file and writes bytes into it.
inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// True when the name exists, whatever it names.
inline bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The bytes of a text value.
inline std::string bytes_of(const StringValue* v) {
  return std::string(reinterpret_cast<const char*>(v->text), static_cast<size_t>(v->length));
}

// A scratch folder of its own under /tmp, removed with everything in it when
// the object goes (or by remove(), which tells whether that worked).
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/facetor-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "cannot make a scratch folder";
      return;
    }
    path_ = pattern;
  }
  ~TempDir() { remove(); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool remove() {
    if (path_.empty()) return true;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (error) return false;
    path_.clear();
    return true;
  }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Thrown in place of the process exit and the parking of the program thread,
// so that a test sees them happen and the test program goes on.
struct ProcessExited {
  int status;
};
struct ProgramParked {};

inline void throw_exit(int status) { throw ProcessExited{status}; }
inline void throw_park() { throw ProgramParked{}; }

}  // namespace facetor::testing
