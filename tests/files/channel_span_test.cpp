// The spans of buffered bytes: what a reader sees and consumes must be what
// the line reads would have taken, and what a writer commits must reach the
// file and the column as prints of the same bytes would.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "files/channel_span.h"
#include "tests/files/files_fixture.h"

namespace facetor::testing {
namespace {

class ChannelSpanTest : public FilesTest {};

std::string span_text(const ReadSpan& s) { return std::string(reinterpret_cast<const char*>(s.bytes), s.count); }

TEST_F(ChannelSpanTest, ReadSpanIsTheBytesFromThePositionOn) {
  write_file(path("in.dxf"), "abc\r\ndef\r\nghi");
  open_input("in.dxf");
  make_line80();
  EXPECT_EQ(span_text(channel_read_span(13)), "abc\r\ndef\r\nghi");
  EXPECT_EQ(read_line80(), "abc");
  EXPECT_EQ(span_text(channel_read_span(13)), "def\r\nghi");
  // Consuming the line "def" and its end is what reading it does.
  channel_read_consume(13, 5, false);
  EXPECT_EQ(channel_eof(13), 0);
  EXPECT_EQ(read_line80(), "ghi");
  EXPECT_EQ(channel_eof(13), -1);
  EXPECT_EQ(channel_read_span(13).count, 0u) << "nothing left at the position";
  EXPECT_EQ(pending(), 0u);
}

TEST_F(ChannelSpanTest, ConsumeSetsTheEndPassedFlagAsGiven) {
  write_file(path("in.dxf"), "a\n\x1a" "b\n");
  open_input("in.dxf");
  channel_read_consume(13, 2, true);  // the line "a", its end, and the 26 met
  EXPECT_EQ(channel_eof(13), -1);
}

TEST_F(ChannelSpanTest, NoReadSpanWhereTheLineReadsWouldNeedTheSystem) {
  write_file(path("out.obj"), "");
  open_output("out.obj");
  EXPECT_EQ(channel_read_span(12).count, 0u) << "an output channel";
  EXPECT_EQ(channel_read_span(14).count, 0u) << "a channel never opened";
  EXPECT_EQ(channel_read_span(-1).count, 0u);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // A writer with bytes waiting, so that the open and its look at the first
  // byte do not wait; those bytes are then read ahead and offered, and once
  // they are taken, nothing is (the next bytes need a read).
  const int writer = ::open(path("fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "abc\r\n", 5), 5);
  open_input("fifo", 15);
  ASSERT_EQ(pending(), 0u);
  const ReadSpan span = channel_read_span(15);
  ASSERT_EQ(span.count, 5u) << "the bytes a FIFO has delivered are in memory";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(span.bytes), span.count), "abc\r\n");
  channel_read_consume(15, 5, false);
  EXPECT_EQ(channel_read_span(15).count, 0u) << "nothing read ahead at the position";
  channel_close(15, 1);
  ::close(writer);
}

TEST_F(ChannelSpanTest, CommittedBytesReachTheFileAndTheColumn) {
  write_file(path("out.obj"), "old");
  open_output("out.obj");
  EXPECT_EQ(channel_write_span(12).bytes, nullptr) << "the buffer holds nothing yet";
  channel_print(12, text("x"), 0, 0, 0);
  WriteSpan w = channel_write_span(12);
  ASSERT_NE(w.bytes, nullptr);
  EXPECT_EQ(w.room, kSlotBufferSize - 2) << "one byte written, one kept free";
  struct Case {
    std::string bytes;
    int64_t column;  // after them, from column 2
  };
  // Each case continues the one before.
  const Case cases[] = {{"ab", 4}, {"c\nd", 6}, {"e\rfg", 3}, {"h\r\n", 1}};
  std::string expected = "x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    w = channel_write_span(12);
    ASSERT_GE(w.room, c.bytes.size());
    std::memcpy(w.bytes, c.bytes.data(), c.bytes.size());
    channel_write_commit(12, c.bytes.size());
    expected += c.bytes;
    EXPECT_EQ(slot_record(channel_slot(12))->column, c.column);
  }
  channel_print(12, text("z"), 0, 0, 1);
  expected += "z\r\n";
  channel_close(12, 1);
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(read_file(path("out.obj")), expected);
}

TEST_F(ChannelSpanTest, NoWriteRoomWhileAFailedWriteOutWaits) {
  write_file(path("out.obj"), "");
  open_output("out.obj");
  channel_print(12, text("x"), 0, 0, 0);
  fs_fault_arm(FsCall::kWrite, 1, ENOSPC);
  files_flush_all();  // fails: the print that comes next must report it
  EXPECT_EQ(channel_write_span(12).bytes, nullptr);
  channel_print(12, text("y"), 0, 0, 0);
  EXPECT_EQ(pending(), 75u);
}

}  // namespace
}  // namespace facetor::testing
