// A fresh runtime and empty channel tables for each test, with a scratch
// folder of its own; helpers to make files and look at their bytes.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "files/channels.h"
#include "platform/fs.h"
#include "platform/fs_faults.h"
#include "runtime/errors.h"
#include "runtime/string_value.h"
#include "tests/support/test_support.h"

namespace facetor::testing {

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

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_output_flush_hook(nullptr);
    error_state_reset();
    strings_init();
    files_reset();
    fs_faults_reset();
    ASSERT_FALSE(scratch.path().empty());
    dir = scratch.path();
  }
  void TearDown() override {
    files_reset();
    fs_faults_reset();
    set_output_flush_hook(nullptr);
    error_state_reset();
    ASSERT_TRUE(scratch.remove());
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

  TempDir scratch;
  std::string dir;
  std::deque<std::string> keep;
  std::string storage;
  StringValue* line80 = nullptr;
};

}  // namespace facetor::testing
