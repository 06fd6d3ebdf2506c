// A fresh runtime and empty channel tables for each test, with a scratch
// folder of its own; helpers to make files and look at their bytes.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/channels.h"
#include "files/file_table.h"
#include "tests/support/fs_faults.h"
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

// Feeds bytes to the write end of a pipe or FIFO from a thread of its own,
// in small pieces (one to seven bytes, so that every pair of line-end bytes
// is split between reads somewhere) with pauses between them, as a slow
// producer does; then closes it, which is the reader's end of the file. For
// a FIFO the thread opens it by name first, after a pause, so that the
// reader's open has to wait for it.
// A reader that stops early (at a byte 26) leaves the rest unwritten: the
// writer's write then fails with EPIPE instead of ending the process.
class SlowWriter {
 public:
  SlowWriter(int fd, std::string bytes) : bytes_(std::move(bytes)) {
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this, fd] { feed(fd); });
  }
  SlowWriter(std::string fifo, std::string bytes) : bytes_(std::move(bytes)) {
    ::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this, fifo] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      feed(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    });
  }
  ~SlowWriter() { thread_.join(); }

 private:
  void feed(int fd) {
    uint32_t seed = static_cast<uint32_t>(bytes_.size()) * 2654435761u + 1;
    size_t at = 0;
    for (size_t piece = 0; fd >= 0 && at < bytes_.size(); ++piece) {
      seed = seed * 1103515245u + 12345u;
      const size_t n = std::min<size_t>(1 + (seed >> 16) % 7, bytes_.size() - at);
      const ssize_t w = ::write(fd, bytes_.data() + at, n);
      if (w <= 0) break;
      at += static_cast<size_t>(w);
      if (piece % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (fd >= 0) ::close(fd);
  }

  std::string bytes_;
  std::thread thread_;
};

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

  // Everything a reader of channel 13 sees, step by step: the end-of-file
  // test right after OPEN, then for each line read the line, the count it
  // reports, the position, the end-passed flag, the end-of-file result and the
  // pending error, until the end (and one read past it).
  std::vector<std::string> transcript(StringValue* name) {
    std::vector<std::string> steps;
    channel_open(name, kModeInput, kAccessRead, 0, 13, 0, 0);
    if (pending() != 0) return {"open error " + std::to_string(pending())};
    const int32_t slot = channel_slot(13);
    steps.push_back("eof " + std::to_string(channel_eof(13)) + " end_passed " +
                    std::to_string(slot_end_passed(slot)));
    StringValue* v = string_new(0, false);
    for (int i = 0; i < 100000; ++i) {
      const bool last = channel_eof(13) != 0;
      const int32_t stored = channel_line_read(13, v);
      steps.push_back("line [" + bytes_of(v) + "] stored " + std::to_string(stored) + " at " +
                      std::to_string(slot_position(slot)) + " end_passed " + std::to_string(slot_end_passed(slot)) +
                      " eof " + std::to_string(channel_eof(13)) + " error " + std::to_string(pending()));
      if (last || pending() != 0) break;
    }
    string_free(v);
    error_state_reset();  // CLOSE does nothing while the error is pending
    channel_close(13, 1);
    return steps;
  }

  TempDir scratch;
  std::string dir;
  std::deque<std::string> keep;
  std::string storage;
  StringValue* line80 = nullptr;
};

}  // namespace facetor::testing
