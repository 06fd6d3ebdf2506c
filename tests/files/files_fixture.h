// A fresh runtime and empty channel tables for each test, with a scratch
// folder of its own; helpers to make files and look at their bytes.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "files/channels.h"
#include "platform/fs.h"
#include "platform/fs_faults.h"
#include "runtime/errors.h"
#include "runtime/string_value.h"

namespace facetor::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Open descriptors of this process.
inline int open_descriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n - 1;  // the one opendir holds
}

inline uint32_t pending() { return error_state().pending_error.load(); }

inline std::string bytes_of(const StringValue* v) {
  return std::string(reinterpret_cast<const char*>(v->text), static_cast<size_t>(v->length));
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_output_flush_hook(nullptr);
    error_state_reset();
    strings_init();
    files_reset();
    fs_faults_reset();
    char tmpl[] = "/tmp/facetor-files-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    files_reset();
    fs_faults_reset();
    set_output_flush_hook(nullptr);
    error_state_reset();
    const std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string path(std::string_view name) const { return dir + "/" + std::string(name); }

  // A literal temporary over text that lives as long as the test.
  StringValue* text(std::string_view t) {
    keep.emplace_back(t);
    return string_literal(keep.back().data(), static_cast<int32_t>(keep.back().size()));
  }
  StringValue* name(std::string_view n) { return text(path(n)); }

  void open_input(std::string_view n, int32_t channel = 13) {
    channel_open(name(n), kModeInput, kAccessRead, 0, channel, 0, 0);
  }
  void open_output(std::string_view n, int32_t channel = 12) {
    channel_open(name(n), kModeOutput, kAccessWrite, 0, channel, 0, 0);
  }
  // Runs a line read into an 80-byte fixed-length target and returns the
  // target's bytes with the padding cut.
  std::string read_line80(int32_t channel = 13) {
    channel_line_read(channel, line80);
    std::string s(reinterpret_cast<const char*>(line80->text), 80);
    const size_t last = s.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : s.substr(0, last + 1);
  }
  void make_line80() {
    storage.assign(80, 'x');
    line80 = string_fixed(reinterpret_cast<uint8_t*>(storage.data()), 80, false);
  }

  std::string dir;
  std::deque<std::string> keep;
  std::string storage;
  StringValue* line80 = nullptr;
};

}  // namespace facetor::testing
