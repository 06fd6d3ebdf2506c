// The write-outs of the buffers: a pipe, FIFO or device is written a buffer
// at a time as a file is, a pipe in whole lines of at most PIPE_BUF bytes; what a reader sees between write-outs ends at a
// line end; a write-out torn part way is cut back to its last line end; and
// reads stop once the process is stopping.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/channel_span.h"
#include "platform/blocking_calls.h"
#include "tests/files/files_fixture.h"

namespace facetor::testing {
namespace {

class WriteOutTest : public FilesTest {
 protected:
  void TearDown() override {
    blocking_calls_reset();
    FilesTest::TearDown();
  }
  // Lines of many lengths, none longer than a pipe's buffer.
  static std::vector<std::string> varied_lines(size_t count) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) lines.push_back("v " + std::to_string(i) + std::string(i * 37 % 150, 'a' + i % 26));
    return lines;
  }
  uint64_t writes() const { return fs_faults().calls[static_cast<int>(FsCall::kWrite)]; }
};

std::string take_all(int fd) {
  std::string got;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

// The write calls the file layer makes, as it makes them.
struct WriteCall {
  size_t count;
  bool ends_line;  // its last byte is LF
};
std::vector<WriteCall> write_calls;
ssize_t recording_write(int fd, const void* bytes, size_t count) {
  write_calls.push_back({count, count != 0 && static_cast<const uint8_t*>(bytes)[count - 1] == '\n'});
  return kSystemCalls.write(fd, bytes, count);
}

// A pipe is written a buffer at a time, as a file is: nothing while the
// lines fit in the buffer, then the buffer in writes of at most PIPE_BUF
// bytes (taken whole or not at all), each ending at a line end; a write per
// 4 KiB of lines instead of two per line.
TEST_F(WriteOutTest, APipeIsWrittenInWholeLinesOfAtMostPipeBufBytes) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_GE(::fcntl(ends[0], F_SETPIPE_SZ, 1 << 20), 0);
  const std::string name = "/proc/self/fd/" + std::to_string(ends[1]);
  channel_open(text(name), kModeOutput, kAccessWrite, 0, 12, 0, 0);
  ASSERT_EQ(pending(), 0u);
  SystemCalls recording = kSystemCalls;
  recording.write = recording_write;
  write_calls.clear();
  system_calls_install(&recording);
  std::string printed;
  std::string seen;
  bool seen_before_the_buffer_filled = false;
  for (const std::string& line : varied_lines(3000)) {
    channel_print(12, text(line), 0, 0, 1);
    ASSERT_EQ(pending(), 0u);
    printed += line + "\r\n";
    const std::string chunk = take_all(ends[0]);
    if (!chunk.empty() && printed.size() < kSlotBufferSize) seen_before_the_buffer_filled = true;
    seen += chunk;
  }
  EXPECT_FALSE(seen_before_the_buffer_filled) << "written before the buffer was full";
  EXPECT_LT(seen.size(), printed.size()) << "the last lines wait in the buffer";
  channel_close(12, 1);
  system_calls_install(nullptr);
  EXPECT_EQ(pending(), 0u);
  seen += take_all(ends[0]);
  EXPECT_EQ(seen, printed);
  ASSERT_FALSE(write_calls.empty());
  size_t total = 0;
  for (size_t i = 0; i < write_calls.size(); ++i) {
    EXPECT_LE(write_calls[i].count, kSlotPipeWriteSize) << "write " << i;
    EXPECT_TRUE(write_calls[i].ends_line) << "write " << i;
    total += write_calls[i].count;
  }
  EXPECT_EQ(total, printed.size());
  EXPECT_LE(write_calls.size(), printed.size() / (kSlotPipeWriteSize - 200) + 2) << "a write per 4 KiB of lines";
  ::close(ends[0]);
  ::close(ends[1]);
}

// An ordinary file between write-outs ends at a line end too: a write-out
// that makes room keeps the line begun after the buffer's last line end.
TEST_F(WriteOutTest, AFileBetweenWriteOutsEndsAtALineEnd) {
  open_output("out.obj");
  std::string printed;
  int64_t last_size = 0;
  int write_outs = 0;
  for (const std::string& line : varied_lines(6000)) {
    channel_print(12, text(line), 0, 0, 0);
    channel_print(12, text("."), 0, 0, 1);
    ASSERT_EQ(pending(), 0u);
    printed += line + ".\r\n";
    struct stat st {};
    ASSERT_EQ(::stat(path("out.obj").c_str(), &st), 0);
    if (st.st_size == last_size) continue;
    ++write_outs;
    last_size = st.st_size;
    const std::string now = read_file(path("out.obj"));
    ASSERT_EQ(now.compare(now.size() - 2, 2, "\r\n"), 0) << "write-out " << write_outs;
    ASSERT_EQ(printed.compare(0, now.size(), now), 0);
  }
  EXPECT_GE(write_outs, 3);
  channel_close(12, 1);
  EXPECT_EQ(read_file(path("out.obj")), printed);
}

// A write-out that stops part way (a full disk) leaves the file ending at
// its last whole line: the torn part is cut off and stays buffered, and once
// the disk takes bytes again everything is there.
TEST_F(WriteOutTest, ATornWriteOutIsCutBackToItsLastLineEnd) {
  const std::string lines = "first line\r\nsecond\r\nthird line\r\n";
  struct Case {
    const char* what;
    size_t moved;      // bytes the torn write-out moves
    size_t kept;       // bytes the file holds after it
  };
  const Case cases[] = {
      {"inside the first line", 5, 0},
      {"at a line end", 12, 12},
      {"inside a later line", 25, 20},
      {"all but the last byte", lines.size() - 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files_reset();
    fs_faults_reset();
    open_output("out.obj");
    channel_print(12, text(lines.substr(0, lines.size() - 2)), 0, 0, 1);
    const int32_t slot = channel_slot(12);
    fs_fault_arm_short(FsCall::kWrite, 1, c.moved);
    fs_fault_arm(FsCall::kWrite, 2, ENOSPC);
    EXPECT_EQ(slot_flush(slot), kFsDeviceError);
    EXPECT_EQ(read_file(path("out.obj")), lines.substr(0, c.kept));
    channel_close(12, 1);
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(read_file(path("out.obj")), lines);
  }
}

// The cut never takes bytes that the torn write-out did not write: the old
// bytes of a file written in its middle, or before an appended part.
TEST_F(WriteOutTest, TheCutKeepsTheFilesOwnBytes) {
  {  // Written over the start of a longer file: it does not end where the write stopped.
    write_file(path("f"), std::string(100, '#'));
    const std::string f = path("f");
    const int32_t slot = slot_open(reinterpret_cast<const uint8_t*>(f.data()), f.size(), kSlotAccessWrite, 0, kSlotOpenAlways);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(slot_write(slot, 0, "ab\r\ncd\r\n", 8), 0);
    fs_fault_arm_short(FsCall::kWrite, 1, 6);
    fs_fault_arm(FsCall::kWrite, 2, ENOSPC);
    EXPECT_EQ(slot_flush(slot), kFsDeviceError);
    EXPECT_EQ(read_file(f), "ab\r\ncd" + std::string(94, '#'));
    EXPECT_EQ(slot_close(slot), 0);
    EXPECT_EQ(read_file(f), "ab\r\ncd\r\n" + std::string(92, '#'));
  }
  {  // Appended to a file whose last line has no end: cut back to where the append began.
    write_file(path("g"), "old");
    channel_open(name("g"), kModeAppend, 0, 0, 12, 0, 0);
    channel_print(12, text("new line"), 0, 0, 1);
    fs_fault_arm_short(FsCall::kWrite, 1, 4);
    fs_fault_arm(FsCall::kWrite, 2, ENOSPC);
    EXPECT_EQ(slot_flush(channel_slot(12)), kFsDeviceError);
    EXPECT_EQ(read_file(path("g")), "old");
    channel_close(12, 1);
    EXPECT_EQ(read_file(path("g")), "oldnew line\r\n");
  }
}

// Once the process is stopping, no more is read: a read that would need the
// system fails (the routine's next checkpoint then parks), however much of
// the file is left; bytes already read ahead are still served.
TEST_F(WriteOutTest, ReadsStopOnceTheProcessIsStopping) {
  std::string input;
  while (input.size() < 3 * kSlotBufferSize) input += std::to_string(input.size()) + " a line of the file\r\n";
  write_file(path("in.dxf"), input);
  open_input("in.dxf");
  ASSERT_EQ(pending(), 0u);
  uint8_t window[4096];
  size_t got = 0;
  ASSERT_EQ(channel_read_at(13, 1000, window, sizeof window, &got), 0);
  ASSERT_EQ(got, sizeof window);
  blocking_calls_give_up();
  EXPECT_NE(channel_read_at(13, 1000, window, sizeof window, &got), 0) << "a read ahead of the position";
  StringValue* v = string_new(0, false);
  size_t taken = 0;
  while (pending() == 0 && taken < input.size()) {
    channel_line_read(13, v);
    if (pending() == 0) taken += static_cast<size_t>(v->length) + 2;
  }
  EXPECT_EQ(pending(), 75u);
  EXPECT_LE(taken, kSlotBufferSize) << "only the bytes read ahead before the stop";
  EXPECT_GT(taken, kSlotBufferSize / 2);
  error_state_reset();
  // A device whose line never ends.
  channel_open(text("/dev/zero"), kModeInput, kAccessRead, 0, 14, 0, 0);
  EXPECT_NE(pending(), 0u) << "its first byte is not read either";
  error_state_reset();
  string_free(v);
}

}  // namespace
}  // namespace facetor::testing
