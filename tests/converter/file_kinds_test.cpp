// The whole routine on inputs that cannot seek, and on an output whose
// write-out fails, answered Yes at every dialog.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/conversion_harness.h"
#include "tests/support/fs_faults.h"

namespace facetor::testing {
namespace {

// A DXF text of count faces with coordinates of varied lengths.
std::string many_faces(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    // Builds a number from face i and place k: i 0 and k 1 give 11.1, i 6 and k 9 give 321.15. The
    // varied lengths keep line ends from falling at regular distances.
    auto n = [i](int k) { return std::to_string((i * 37 + k * 11) % 1000) + "." + std::to_string(k + i % 7); };
    lines = concat(lines, face_lines(n(1), n(2), n(3), n(4), n(5), n(6), n(7), n(8), n(9)));
  }
  lines = concat(lines, {"  0", "EOF"});
  return join_lines(lines, "\r\n");
}

// A rest without CR LF is dropped, so a file cut inside its last line yields one entry fewer.
std::vector<std::string> split_lines(const std::string& obj) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < obj.size()) {
    const size_t end = obj.find("\r\n", at);
    if (end == std::string::npos) break;
    out.push_back(obj.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// Gives the reference result from a plain file. It leaves in.dxf in the folder, and the write-out
// test below reads that file again in each of its cases.
std::string convert_file(const TempDir& dir, const std::string& dxf) {
  write_file(dir.file("in.dxf"), dxf);
  ConversionRun run;
  run.run(dir.file("in.dxf"), dir.file("file.obj"));
  EXPECT_EQ(run.boxer.call_count(), 0u);
  return read_file(dir.file("file.obj"));
}

TEST(FileKinds, PipeAndFifoInputConvertAsTheSameFile) {
  TempDir dir;
  const std::string dxf = many_faces(1000);
  const std::string expected = convert_file(dir, dxf);
  // The other 4 lines are the header and the three counts.
  ASSERT_EQ(split_lines(expected).size(), 4u + 4 * 1000) << "three vertex lines and a face line per face";
  ::signal(SIGPIPE, SIG_IGN);

  // An anonymous pipe named by its descriptor, filled in pieces by a thread.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The text is longer than the 64 KiB a Linux pipe holds by default, so writing it before the run
  // would block. Pieces of 4093 bytes end at odd places inside lines.
  std::thread feeder([&] {
    for (size_t at = 0; at < dxf.size();) {
      const ssize_t w = ::write(ends[1], dxf.data() + at, std::min<size_t>(4093, dxf.size() - at));
      if (w <= 0) break;
      at += static_cast<size_t>(w);
    }
    ::close(ends[1]);
  });
  {
    ConversionRun run;
    // The path leads to the pipe through the open descriptor, so ends[0] must stay open until the
    // run is over.
    run.run("/dev/fd/" + std::to_string(ends[0]), dir.file("pipe.obj"));
    EXPECT_EQ(run.boxer.call_count(), 0u);
  }
  feeder.join();
  ::close(ends[0]);
  EXPECT_EQ(read_file(dir.file("pipe.obj")), expected);

  // A named FIFO whose writer comes after the routine has opened it.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(dir.file("fifo").c_str(), O_WRONLY | O_CLOEXEC);
    for (size_t at = 0; fd >= 0 && at < dxf.size();) {
      const ssize_t w = ::write(fd, dxf.data() + at, std::min<size_t>(777, dxf.size() - at));
      if (w <= 0) break;
      at += static_cast<size_t>(w);
    }
    if (fd >= 0) ::close(fd);
  });
  {
    ConversionRun run;
    run.run(dir.file("fifo"), dir.file("fifo.obj"));
    EXPECT_EQ(run.boxer.call_count(), 0u);
  }
  writer.join();
  EXPECT_EQ(read_file(dir.file("fifo.obj")), expected);
}

TEST(FileKinds, FailedWriteOutAnsweredYesLosesOnlyTheFailedPrint) {
  TempDir dir;
  const std::string dxf = many_faces(3000);
  const std::vector<std::string> expected = split_lines(convert_file(dir, dxf));
  ASSERT_GT(expected.size(), 12000u);
  struct Case {
    const char* what;
    void (*arm)();
    const char* caption;
  };
  // The number in each arm call picks which write fails. In the second case the first write takes
  // only 5000 bytes and the next one fails, so the routine must resume behind those bytes, neither
  // repeating nor losing them.
  const Case cases[] = {
      {"a write-out that fails once", [] { fs_fault_arm(FsCall::kWrite, 1, ENOSPC); }, "Unhandled Error #75"},
      {"disk full part way through the buffer",
       [] {
         fs_fault_arm_short(FsCall::kWrite, 1, 5000);
         fs_fault_arm(FsCall::kWrite, 2, ENOSPC);
       },
       "Unhandled Error #75"},
      {"a refused second write-out", [] { fs_fault_arm(FsCall::kWrite, 2, EACCES); }, "Unhandled Error #70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionRun run;
    for (int i = 0; i < 5; ++i) run.boxer.push_answer(BoxAnswer::Yes);
    fs_faults_reset();
    c.arm();
    run.run(dir.file("in.dxf"), dir.file("out.obj"));
    // Disarmed before the checks, so that a fault left over cannot reach a later case.
    fs_faults_reset();
    ASSERT_EQ(run.boxer.call_count(), 1u);
    EXPECT_EQ(run.boxer.calls()[0].caption, c.caption);
    // The OBJ file is the whole one less the one line whose print failed.
    const std::vector<std::string> got = split_lines(read_file(dir.file("out.obj")));
    // Must hold before the erase below: with exactly one line fewer, i is a valid position in
    // expected even when the last line is the missing one.
    ASSERT_EQ(got.size() + 1, expected.size());
    size_t i = 0;
    while (i < got.size() && got[i] == expected[i]) ++i;
    std::vector<std::string> less = expected;
    less.erase(less.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_EQ(got, less) << "line " << i << " is the only one missing";
    // A low i would mean that an early print failed, long before a write-out was due.
    EXPECT_GT(i, 1000u) << "the failed print is the one that filled the buffer";
  }
}

}  // namespace
}  // namespace facetor::testing
