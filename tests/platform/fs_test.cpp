// The thin system layer under the file table: opening paths, the errno
// mapping, looped transfers, the case-insensitive lookup, and every call
// reaching the fault table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/fs.h"
#include "tests/support/fs_faults.h"
#include "tests/support/test_support.h"

namespace facetor::testing {
namespace {

// The fault table is shared state reached through free functions, so it is reset both before and
// after a test. Without that, an armed fault that never fired, or call counts left over, would
// carry into the next test.
class PlatformFsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs_faults_reset(); }
  void TearDown() override { fs_faults_reset(); }

  // Opens path as asked; the status, with the descriptor closed again.
  int32_t open_status(const std::string& path, FsOpenRequest request, int* err = nullptr) {
    FsOpenFile file;
    int e = 0;
    const int32_t status = fs_open_path(path, request, &file, &e);
    // Only a successful open leaves a descriptor to close; on failure the status and errno are all
    // there is to report.
    if (status == 0) fs_descriptor_close(file.fd);
    if (err != nullptr) *err = e;
    return status;
  }
  // Counts run on from the reset in SetUp, so a test that wants the calls of one step takes the
  // count before it and subtracts.
  uint64_t calls(FsCall kind) const { return fs_faults().calls[static_cast<int>(kind)]; }

  TempDir dir;
};

// The flags stand in the order read, write, create when missing, empty when present.
constexpr FsOpenRequest kRead{true, false, false, false};
constexpr FsOpenRequest kWriteEmptying{false, true, true, true};

TEST_F(PlatformFsTest, OpenFailuresMapByMeaning) {
  struct Case {
    int err;
    int32_t status;
  };
  // Several errno values share one status, so the caller's errno is checked as well: it must come
  // back unchanged beside the mapped status.
  const Case cases[] = {
      {EACCES, kFsPermission},        {EPERM, kFsPermission},       {EROFS, kFsPermission},
      {ETXTBSY, kFsPermission},       {EBUSY, kFsPermission},       {EISDIR, kFsPermission},
      {ENXIO, kFsDeviceUnavailable},  {ENODEV, kFsDeviceUnavailable}, {EMFILE, kFsDeviceError},
      {ENFILE, kFsDeviceError},       {EIO, kFsDeviceError},        {ENOTDIR, kFsPathNotFound},
      {ENOENT, kFsFileNotFound},      {ELOOP, kFsFileNotFound},     {ENAMETOOLONG, kFsFileNotFound},
  };
  write_file(dir.file("f"), "abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // The call number counts from the arming, so 1 means the next open in every round. The file
    // exists and is readable, so the failure can only come from the fault.
    fs_fault_arm(FsCall::kOpen, 1, c.err);
    int err = 0;
    EXPECT_EQ(open_status(dir.file("f"), kRead, &err), c.status);
    EXPECT_EQ(err, c.err);
  }
  // Without faults: the file itself missing, or a folder on the way.
  EXPECT_EQ(open_status(dir.file("missing"), kRead), kFsFileNotFound);
  // The system reports ENOENT for a missing folder just as for a missing file, so errno alone
  // cannot separate this case from the one above.
  EXPECT_EQ(open_status(dir.file("nofolder/a"), kRead), kFsPathNotFound);
  // Here "f" is a regular file used as a folder, which the system reports as ENOTDIR.
  EXPECT_EQ(open_status(dir.file("f/a"), kRead), kFsPathNotFound);
  // On Linux a plain read-only open of a directory succeeds, so this status cannot rest on a
  // failed open alone.
  EXPECT_EQ(open_status(dir.path(), kRead), kFsPermission) << "a directory";
}

TEST_F(PlatformFsTest, EmptyingOpensAgainOnlyAFileThatHoldsBytes) {
  write_file(dir.file("empty"), "");
  write_file(dir.file("full"), "bytes");
  const uint64_t before = calls(FsCall::kOpen);
  EXPECT_EQ(open_status(dir.file("empty"), kWriteEmptying), 0);
  // A file that is already empty needs a single open.
  EXPECT_EQ(calls(FsCall::kOpen) - before, 1u);
  EXPECT_EQ(open_status(dir.file("full"), kWriteEmptying), 0);
  // The count is cumulative: one open for the empty file plus two for the full one makes 3.
  EXPECT_EQ(calls(FsCall::kOpen) - before, 3u);
  EXPECT_EQ(read_file(dir.file("full")), "");
  EXPECT_EQ(open_status(dir.file("new"), kWriteEmptying), 0);
  EXPECT_TRUE(file_exists(dir.file("new")));
  EXPECT_EQ(open_status(dir.file("new2"), FsOpenRequest{false, true, false, false}), kFsFileNotFound)
      << "nothing is created unless asked";
}

TEST_F(PlatformFsTest, TransfersLoopOverShortAndInterruptedCalls) {
  FsOpenFile file;
  int err = 0;
  ASSERT_EQ(fs_open_path(dir.file("out"), FsOpenRequest{true, true, true, false}, &file, &err), 0);
  EXPECT_TRUE(file.regular);
  const std::string text = "0123456789abcdefghij";
  size_t moved = 0;
  // A call that moves 3 bytes, then one interrupted: the loop goes on.
  fs_fault_arm_short(FsCall::kWrite, 1, 3);
  // The 20 bytes take three calls: 3 bytes, an interruption that moves nothing, then the remaining
  // 17 from offset 3.
  fs_fault_arm(FsCall::kWrite, 2, EINTR);
  ASSERT_TRUE(fs_write_fully(file.fd, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, &moved));
  EXPECT_EQ(moved, text.size());
  EXPECT_EQ(read_file(dir.file("out")), text);
  // A call that moves nothing ends the write short, without an error.
  fs_fault_arm_short(FsCall::kWrite, 1, 0);
  // The offset is 20, just past the text, so the bytes already checked stay untouched. Zero bytes
  // moved must end the loop, or it could spin forever.
  ASSERT_TRUE(fs_write_fully(file.fd, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 20, &moved));
  EXPECT_EQ(moved, 0u);
  // A failure keeps its errno and says how far it got.
  fs_fault_arm_short(FsCall::kWrite, 1, 4);
  fs_fault_arm(FsCall::kWrite, 2, ENOSPC);
  // Four bytes land at offsets 40 to 43 before the second call fails, so moved is 4 although the
  // result is false.
  EXPECT_FALSE(fs_write_fully(file.fd, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 40, &moved));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(moved, 4u);
  EXPECT_EQ(fs_status_of_transfer_errno(ENOSPC), kFsDeviceError);
  EXPECT_EQ(fs_status_of_transfer_errno(EACCES), kFsPermission);

  uint8_t back[32] = {};
  fs_fault_arm_short(FsCall::kRead, 1, 5);
  // The read side mirrors the write: 5 bytes, an interruption, then the other 15.
  fs_fault_arm(FsCall::kRead, 2, EINTR);
  ASSERT_TRUE(fs_read_fully(file.fd, back, 20, 0, &moved));
  EXPECT_EQ(moved, 20u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 20), text);
  // Asking for 32 bytes at offset 40 reaches only the 4 that the failed write left there.
  ASSERT_TRUE(fs_read_fully(file.fd, back, 32, 40, &moved));
  EXPECT_EQ(moved, 4u) << "short only at the end of the file";
  int64_t size = 0;
  ASSERT_TRUE(fs_descriptor_size(file.fd, &size));
  // The size is 40 + 4; bytes 20 to 39 were never written and form a gap.
  EXPECT_EQ(size, 44);
  fs_descriptor_close(file.fd);
}

TEST_F(PlatformFsTest, ReadOnceGivesWhatAPipeHasReady) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::write(ends[1], "abc", 3), 3);
  uint8_t buffer[64];
  size_t got = 0;
  // The write end is still open here, so a loop trying to fill all 64 bytes would block forever.
  ASSERT_TRUE(fs_read_once(ends[0], buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 3u) << "does not wait for the buffer to fill";
  ::close(ends[1]);
  // The end of the stream is a success with zero bytes, not a failure.
  ASSERT_TRUE(fs_read_once(ends[0], buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u) << "the end once the writer has gone";
  ::close(ends[0]);
}

TEST_F(PlatformFsTest, FifoOpenedForReadingWaitsForItsWriter) {
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::thread writer([&] {
    // The delay lets the reader reach its open first. A reader that did not wait for a writer
    // would see zero bytes and take that for the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int fd = ::open(dir.file("fifo").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      (void)!::write(fd, "xyz", 3);
      ::close(fd);
    }
  });
  FsOpenFile file;
  int err = 0;
  ASSERT_EQ(fs_open_path(dir.file("fifo"), kRead, &file, &err), 0);
  EXPECT_FALSE(file.regular);
  uint8_t buffer[8];
  size_t got = 0;
  // A FIFO has no positions, so -1 stands in place of an offset. The buffer is larger than the 3
  // bytes sent, so the read finishes only when the writer closes its end.
  ASSERT_TRUE(fs_read_fully(file.fd, buffer, sizeof buffer, -1, &got));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "xyz") << "the writer's bytes, not an early end";
  fs_descriptor_close(file.fd);
  writer.join();
}

TEST_F(PlatformFsTest, NamesResolveWithEitherSeparatorAndAnotherCase) {
  ::mkdir(dir.file("Sub").c_str(), 0755);
  // The two names differ only in case, so the test needs a case-sensitive file system.
  write_file(dir.file("Sub/Mesh.DXF"), "m");
  write_file(dir.file("Sub/mesh.dxf"), "n");
  // An exact name wins over an earlier match in byte order, as "mesh.dxf" shows. A folder is
  // corrected even when the last part matches nothing, a missing folder leaves the name as typed,
  // and a NUL byte ends the name.
  const struct {
    std::string typed;
    std::string path;
  } cases[] = {
      {dir.file("Sub/Mesh.DXF"), dir.file("Sub/Mesh.DXF")},
      {dir.file("Sub\\mesh.dxf"), dir.file("Sub/mesh.dxf")},
      {dir.file("SUB/MESH.Dxf"), dir.file("Sub/Mesh.DXF")},  // of two matches, the first in byte order
      {dir.file("sub/none.dxf"), dir.file("Sub/none.dxf")},
      {dir.file("nope/Mesh.DXF"), dir.file("nope/Mesh.DXF")},
      {std::string("ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(fs_resolve_path(reinterpret_cast<const uint8_t*>(c.typed.data()), c.typed.size()), c.path);
  }
  const std::string a = dir.file("SUB/MESH.DXF");
  const std::string b = dir.file("Sub/Mesh.DXF");
  EXPECT_TRUE(fs_same_file(reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                           reinterpret_cast<const uint8_t*>(b.data()), b.size()));
}

TEST_F(PlatformFsTest, EveryCallGoesThroughTheFaultTable) {
  // Each call, made to fail, fails as the system call would.
  ::mkdir(dir.file("Sub").c_str(), 0755);
  write_file(dir.file("Sub/x"), "x");
  // The folder's case is wrong on purpose, so the name cannot be found as typed and the folder has
  // to be searched.
  const std::string folded = dir.file("SUB/x");
  const uint8_t* f = reinterpret_cast<const uint8_t*>(folded.data());

  fs_fault_arm(FsCall::kOpenDir, 1, EACCES);
  EXPECT_EQ(fs_resolve_path(f, folded.size()), folded) << "no folder to look in: the name stays as typed";
  fs_fault_arm(FsCall::kStat, 1, EIO);  // the lstat of the name as typed
  EXPECT_EQ(fs_resolve_path(reinterpret_cast<const uint8_t*>(dir.file("Sub/x").data()), dir.file("Sub/x").size()),
            dir.file("Sub/x"));
  // Both results above equal the typed name, so the fired count is what proves the faults were
  // reached.
  EXPECT_EQ(fs_faults().fired, 2u);
  // Opening and closing a folder share one kind in the table, which makes the closedir call number
  // 2.
  fs_fault_arm(FsCall::kOpenDir, 2, EIO);  // the closedir after the folder was read
  EXPECT_EQ(fs_resolve_path(f, folded.size()), dir.file("Sub/x")) << "a failed closedir changes nothing";
  EXPECT_EQ(fs_faults().fired, 3u);

  fs_fault_arm(FsCall::kStat, 1, EIO);
  EXPECT_FALSE(fs_path_exists(dir.file("Sub/x").c_str()));
  // A fault fires once, so the same query now succeeds.
  EXPECT_TRUE(fs_path_exists(dir.file("Sub/x").c_str()));

  fs_fault_arm(FsCall::kUnlink, 1, EACCES);
  EXPECT_FALSE(fs_remove_file(dir.file("Sub/x").c_str()));
  EXPECT_TRUE(file_exists(dir.file("Sub/x")));
  EXPECT_TRUE(fs_remove_file(dir.file("Sub/x").c_str()));
  EXPECT_FALSE(file_exists(dir.file("Sub/x")));

  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  fs_fault_arm(FsCall::kChdir, 1, EACCES);
  EXPECT_FALSE(fs_change_directory(dir.path().c_str()));
  char now[4096];
  ASSERT_NE(::getcwd(now, sizeof now), nullptr);
  // The working directory belongs to the whole process, so a refused change must leave it exactly
  // as it was.
  EXPECT_STREQ(now, here);

  // The descriptor of a device is left blocking by a call of the table.
  const uint64_t controls = calls(FsCall::kControl);
  EXPECT_EQ(open_status("/dev/null", kRead), 0);
  EXPECT_EQ(calls(FsCall::kControl) - controls, 2u);
  // A failed size query and seek.
  FsOpenFile file;
  int err = 0;
  write_file(dir.file("y"), "yy");
  ASSERT_EQ(fs_open_path(dir.file("y"), kRead, &file, &err), 0);
  int64_t size = -1;
  // Armed only after the open, so that no stat made while opening can use it up.
  fs_fault_arm(FsCall::kStat, 1, EIO);
  EXPECT_FALSE(fs_descriptor_size(file.fd, &size));
  fs_fault_arm(FsCall::kSeek, 1, ESPIPE);
  EXPECT_FALSE(fs_descriptor_seek(file.fd, 1));
  EXPECT_TRUE(fs_descriptor_seek(file.fd, 1));
  fs_fault_arm(FsCall::kClose, 1, EIO);
  EXPECT_FALSE(fs_descriptor_close(file.fd));
  // The close reports failure, yet the descriptor must not be closed again: its number may already
  // belong to another file.
  EXPECT_EQ(::fcntl(file.fd, F_GETFD), -1) << "the descriptor is gone all the same";
}

}  // namespace
}  // namespace facetor::testing
