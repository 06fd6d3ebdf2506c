#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/files/files_fixture.h"

namespace facetor::testing {
namespace {

class LineReadTest : public FilesTest {};

struct LineCase {
  const char* what;
  std::string file;
  // Each line read in turn, with the end-of-file result after it.
  std::vector<std::pair<std::string, int32_t>> lines;
  int32_t eof_at_start;
};

std::vector<LineCase> line_cases() {
  using std::string;
  return {
      {"CR LF", "abc\r\n", {{"abc", -1}}, 0},
      {"no final line end", "abc", {{"abc", -1}}, 0},
      {"LF then more", "abc\ndef", {{"abc", 0}, {"def", -1}}, 0},
      {"CR then more", "abc\rdef\r", {{"abc", 0}, {"def", -1}}, 0},
      {"LF CR is one line end", "abc\n\rdef", {{"abc", 0}, {"def", -1}}, 0},
      {"CR CR gives an empty line", "abc\r\rdef", {{"abc", 0}, {"", 0}, {"def", -1}}, 0},
      {"CR LF LF gives an empty line", "abc\r\n\ndef", {{"abc", 0}, {"", 0}, {"def", -1}}, 0},
      {"LF LF", "a\n\n", {{"a", 0}, {"", -1}}, 0},
      {"LF CR LF", "a\n\r\nb", {{"a", 0}, {"", 0}, {"b", -1}}, 0},
      {"CR LF CR LF", "a\r\n\r\n", {{"a", 0}, {"", -1}}, 0},
      {"only CR LF", "\r\n", {{"", -1}}, 0},
      {"only LF", "\n", {{"", -1}}, 0},
      {"byte 26 mid-line", string("ab\x1a" "cd\r\n"), {{"ab", -1}}, 0},
      {"byte 26 after a line end", string("ab\r\n\x1a" "x"), {{"ab", -1}}, 0},
      {"byte 26 after a lone CR", string("ab\r\x1a"), {{"ab", -1}}, 0},
      {"byte 26 first", string("\x1a" "abc\r\n"), {}, -1},
      {"empty file", "", {}, -1},
      {"zero byte stays in the line", string("a\0b\r\nc", 6), {{string("a\0b", 3), 0}, {"c", -1}}, 0},
      {"tab and high bytes stay", "\t\xff\x80 \r\n", {{"\t\xff\x80", -1}}, 0},
  };
}

TEST_F(LineReadTest, LineEndsAndEndOfFile) {
  make_line80();
  for (const LineCase& c : line_cases()) {
    SCOPED_TRACE(c.what);
    error_state_reset();
    files_reset();
    write_file(path("in.dxf"), c.file);
    open_input("in.dxf");
    ASSERT_EQ(pending(), 0u);
    EXPECT_EQ(channel_eof(13), c.eof_at_start);
    for (const auto& [line, eof] : c.lines) {
      EXPECT_EQ(read_line80(), line);
      EXPECT_EQ(pending(), 0u);
      EXPECT_EQ(channel_eof(13), eof);
    }
    // Reading past the end raises 62 and empties the target (80 spaces).
    storage.assign(80, 'x');
    EXPECT_EQ(channel_line_read(13, line80), 0) << "the emptied target holds no line bytes";
    EXPECT_EQ(pending(), 62u);
    EXPECT_EQ(storage, std::string(80, ' '));
    EXPECT_EQ(channel_eof(13), -1);
  }
}

// The bytes of every line case, and a file long enough for many refills of
// the read-ahead with every kind of line end falling on its edges.
std::vector<std::pair<std::string, std::string>> stream_inputs() {
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const LineCase& c : line_cases()) inputs.emplace_back(c.what, c.file);
  std::string big;
  for (size_t n = 0; big.size() < 2 * kSlotBufferSize + 7000; ++n) {
    big += std::string(n * 37 % 101, static_cast<char>('A' + n % 26));
    big += n % 4 == 0 ? "\r\n" : n % 4 == 1 ? "\n" : n % 4 == 2 ? "\n\r" : "\r";
  }
  inputs.emplace_back("long file", big);
  inputs.emplace_back("long file cut after a lone CR", big.substr(0, kSlotBufferSize + 1) + "\r");
  return inputs;
}

TEST_F(LineReadTest, PipesAndFifosReadAsTheSameBytesFromAFile) {
  // A file that cannot seek and has no length gives every line, position,
  // end-passed flag and end-of-file result that the same bytes give from a
  // regular file, however the bytes arrive.
  for (const auto& [what, bytes] : stream_inputs()) {
    SCOPED_TRACE(what);
    error_state_reset();
    write_file(path("in.dxf"), bytes);
    const std::vector<std::string> expected = transcript(name("in.dxf"));
    ASSERT_GE(expected.size(), 2u);

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    {
      SlowWriter writer(ends[1], bytes);
      EXPECT_EQ(transcript(text("/dev/fd/" + std::to_string(ends[0]))), expected) << "pipe";
    }
    ::close(ends[0]);

    error_state_reset();
    ::unlink(path("fifo").c_str());
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    {
      SlowWriter writer(path("fifo"), bytes);
      EXPECT_EQ(transcript(name("fifo")), expected) << "FIFO";
    }
  }
}

TEST_F(LineReadTest, PipeWithByte26StopsAtIt) {
  // The 26 is looked at, never taken: the rest of the pipe stays unread,
  // and every later read meets the end again.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  SlowWriter writer(ends[1], std::string("ab\r\n\x1a" "more\r\n"));
  make_line80();
  channel_open(text("/dev/fd/" + std::to_string(ends[0])), kModeInput, kAccessRead, 0, 13, 0, 0);
  ASSERT_EQ(pending(), 0u);
  EXPECT_EQ(read_line80(), "ab");
  EXPECT_EQ(channel_eof(13), -1);
  const int32_t slot = channel_slot(13);
  EXPECT_EQ(slot_position(slot), 4);
  EXPECT_EQ(read_text_byte(slot), -1);
  EXPECT_EQ(read_text_byte(slot), -1);
  EXPECT_EQ(slot_position(slot), 4);
  channel_close(13, 1);
  ::close(ends[0]);
}

TEST_F(LineReadTest, PositionNamesTheNextUnreadByte) {
  make_line80();
  write_file(path("in.dxf"), "ab\r\ncd\n\ref\r\x1a" "zz");
  open_input("in.dxf");
  const int32_t slot = channel_slot(13);
  read_line80();
  EXPECT_EQ(slot_position(slot), 4);
  read_line80();
  EXPECT_EQ(slot_position(slot), 8);
  EXPECT_EQ(slot_end_passed(slot), 0);
  read_line80();
  EXPECT_EQ(slot_position(slot), 11);  // at the 26, which is never consumed
  EXPECT_EQ(slot_end_passed(slot), 1);
  EXPECT_EQ(read_text_byte(slot), -1);
  EXPECT_EQ(slot_position(slot), 11);
}

TEST_F(LineReadTest, VariableLengthTargetTakesTheWholeLine) {
  std::string file;
  for (int i = 0; i < 300000; ++i) file += static_cast<char>('a' + i % 26);
  file += "\r\nshort";
  write_file(path("long.dxf"), file);
  open_input("long.dxf");
  StringValue* v = string_new(0, false);
  channel_line_read(13, v);
  ASSERT_EQ(pending(), 0u);
  EXPECT_EQ(bytes_of(v), file.substr(0, 300000));
  channel_line_read(13, v);
  EXPECT_EQ(bytes_of(v), "short");
  channel_line_read(13, v);
  EXPECT_EQ(pending(), 62u);
  EXPECT_EQ(v->length, 0);
}

TEST_F(LineReadTest, FixedLengthTargetKeepsTheFirst80Bytes) {
  std::string longline;
  for (int i = 0; i < 200000; ++i) longline += static_cast<char>('0' + i % 10);
  write_file(path("long.dxf"), "short\r\n" + longline + "\r\nnext\r\n");
  make_line80();
  open_input("long.dxf");
  EXPECT_EQ(read_line80(), "short");
  EXPECT_EQ(storage.substr(5), std::string(75, ' '));
  EXPECT_EQ(read_line80(), longline.substr(0, 80));
  EXPECT_EQ(read_line80(), "next");
  EXPECT_EQ(channel_eof(13), -1);
}

TEST_F(LineReadTest, FixedLengthTargetsOfManySizesArePaddedExactly) {
  // Lines of every length up to past the target, into targets of sizes on
  // both sides of the sixteen-byte steps of the padding; the bytes around a
  // target are never touched.
  // Lengths going up, then down, then jumping about.
  std::vector<int> lengths;
  for (int n = 0; n <= 40; ++n) lengths.push_back(n);
  for (int n = 40; n >= 0; --n) lengths.push_back(n);
  for (int n = 0; n <= 40; ++n) lengths.push_back(n * 17 % 41);
  std::string text;
  for (int n : lengths) {
    for (int i = 0; i < n; ++i) text += static_cast<char>('a' + (n + i) % 26);
    text += "\r\n";
  }
  write_file(path("sizes.dxf"), text);
  // The second pass tells every read where the spaces of the last line
  // begin, as a caller that keeps track does; the bytes must be the same.
  for (bool told : {false, true}) {
    for (int size : {1, 7, 15, 16, 17, 31, 32, 33, 80}) {
      open_input("sizes.dxf");
      std::string area(static_cast<size_t>(size) + 16, '#');
      StringValue* target = string_fixed(reinterpret_cast<uint8_t*>(area.data()) + 8, size, false);
      int32_t spaces_from = -1;  // the area holds '#' at first
      for (int n : lengths) {
        std::string line;
        for (int i = 0; i < n; ++i) line += static_cast<char>('a' + (n + i) % 26);
        line.resize(static_cast<size_t>(size), ' ');
        const int32_t stored = channel_line_read(13, target, told ? spaces_from : -1);
        EXPECT_EQ(stored, std::min(n, size)) << "size " << size << ", line " << n;
        spaces_from = stored;
        ASSERT_EQ(area, std::string(8, '#') + line + std::string(8, '#'))
            << "size " << size << ", line " << n << (told ? ", told where the spaces begin" : "");
      }
      channel_close(13, 1);
      string_free(target);
    }
  }
}

TEST_F(LineReadTest, LinesAcrossReadAheadBoundaries) {
  // Lines of every length around the buffer size, with CR LF pairs split
  // across the boundary, read back exactly.
  std::string file;
  std::vector<std::string> lines;
  for (size_t n = 0; file.size() < 3 * kSlotBufferSize; ++n) {
    std::string line(n * 37 % 101, static_cast<char>('A' + n % 26));
    lines.push_back(line);
    // An empty line ends in CR LF, so that it never pairs with the end before.
    file += line + (line.empty() || n % 3 == 0 ? "\r\n" : n % 3 == 1 ? "\n" : "\r");
  }
  write_file(path("big.dxf"), file);
  open_input("big.dxf");
  StringValue* v = string_new(0, false);
  size_t i = 0;
  while (channel_eof(13) == 0 && pending() == 0) {
    const int32_t stored = channel_line_read(13, v);
    ASSERT_LT(i, lines.size());
    ASSERT_EQ(bytes_of(v), lines[i]) << "line " << i;
    EXPECT_EQ(stored, static_cast<int32_t>(lines[i].size())) << "line " << i;
    ++i;
  }
  EXPECT_EQ(i, lines.size());
  EXPECT_EQ(pending(), 0u);
}

TEST_F(LineReadTest, FileGrowingWhileReadIsFollowed) {
  write_file(path("grow.dxf"), "a\r\nb");
  make_line80();
  open_input("grow.dxf");
  EXPECT_EQ(read_line80(), "a");
  EXPECT_EQ(channel_eof(13), 0);
  {
    std::ofstream out(path("grow.dxf"), std::ios::binary | std::ios::app);
    out << "c\r\n";
  }
  // The line runs on into the bytes written after the first read.
  EXPECT_EQ(read_line80(), "bc");
  EXPECT_EQ(channel_eof(13), -1);
  {
    std::ofstream out(path("grow.dxf"), std::ios::binary | std::ios::app);
    out << "d\r\n";
  }
  // The end was passed, so the test stays true; a read still finds the line.
  EXPECT_EQ(channel_eof(13), -1);
  EXPECT_EQ(read_line80(), "d");
  EXPECT_EQ(pending(), 0u);
}

TEST_F(LineReadTest, WrongChannelsAndModes) {
  make_line80();
  write_file(path("in.dxf"), "abc\r\n");
  open_output("out.obj", 12);
  open_input("in.dxf", 13);
  channel_open(name("rnd"), kModeRandom, 0, 0, 14, 0, 0);
  channel_open(name("wr"), kModeRandom, kAccessWrite, 0, 15, 0, 0);
  ASSERT_EQ(pending(), 0u);
  struct Case {
    const char* what;
    int32_t channel;
    uint32_t error;
  };
  const Case cases[] = {
      {"output channel", 12, 75}, {"never opened", 7, 52}, {"channel 0", 0, 52},
      {"random mode", 14, 54},    {"not readable", 15, 75}, {"huge number", 2147483647, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    error_state_reset();
    storage.assign(80, 'x');
    EXPECT_EQ(channel_line_read(c.channel, line80), -1) << "the target is left as it was";
    EXPECT_EQ(pending(), c.error);
    EXPECT_EQ(storage, std::string(80, 'x'));
  }
  error_state_reset();
  EXPECT_EQ(channel_eof(7), 0);
  EXPECT_EQ(pending(), 52u);
  // The end-of-file test runs while an error is pending.
  EXPECT_EQ(channel_eof(13), 0);
  storage.assign(80, 'x');
  EXPECT_EQ(channel_line_read(13, line80), -1);
  EXPECT_EQ(storage, std::string(80, 'x'));
  after_line_read();
  error_state_reset();
  EXPECT_EQ(read_line80(), "abc");
}

TEST_F(LineReadTest, ByteReaderErrorsOnBadSlots) {
  write_file(path("in.dxf"), "abc");
  open_output("out.obj", 12);
  EXPECT_EQ(read_text_byte(99), -2);
  EXPECT_EQ(pending(), 258u);
  error_state_reset();
  EXPECT_EQ(read_text_byte(channel_slot(12)), -2);
  EXPECT_EQ(pending(), 54u);
}

}  // namespace
}  // namespace facetor::testing
