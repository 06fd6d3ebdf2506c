/*
 * Checks channel_print from both ends: the state its slot shows at once (column, position, pending
 * error) and the bytes that reach the file later. Prints that should succeed go to channel 12 and
 * wait in the slot's buffer, so the file's contents are compared after something has pushed them
 * out: a close, a flush, the output hook or the end of the process. A pending error turns a print
 * into a no-op, so a test that provokes one clears it before the next call that has to work.
 */
#include <string>

#include "tests/files/files_fixture.h"

namespace facetor::testing {
namespace {

class PrintTest : public FilesTest {};

// One channel_print call. The parts take effect in field order: the text, one extra space, the
// move to the next zone, then CR LF.
struct PrintCall {
  std::string text;
  int32_t extra_space;
  // Pads with spaces to the next zone start (columns 15, 29 and so on). A column already on a zone
  // start moves a full 14 on, so a zone adds at least one space.
  int32_t zone;
  int32_t newline;
};

struct PrintCase {
  const char* what;
  std::vector<PrintCall> calls;
  std::string bytes;
  // One-based column of the next byte, taken after the last call and before the close.
  int64_t column;
};

TEST_F(PrintTest, BytesAndColumn) {
  const std::string sp14(14, ' ');
  // The extra space counts before the zone does: 13 characters leave column 14, the space makes it
  // 15, and as that is a zone start the zone adds 14 more, giving 15 spaces and column 29.
  const PrintCase cases[] = {
      {"items back to back, then CR LF", {{"f ", 0, 0, 0}, {"12", 0, 0, 1}}, "f 12\r\n", 1},
      {"vertex line",
       {{"v ", 0, 0, 0}, {"1.5", 0, 0, 0}, {" ", 0, 0, 0}, {"-2", 0, 0, 0}, {" ", 0, 0, 0},
        {"0", 0, 0, 1}},
       "v 1.5 -2 0\r\n",
       1},
      {"empty text with newline", {{"", 0, 0, 1}}, "\r\n", 1},
      {"empty text without newline", {{"", 0, 0, 0}}, "", 1},
      {"text only", {{"abc", 0, 0, 0}}, "abc", 4},
      {"extra space", {{"ab", 1, 0, 0}}, "ab ", 4},
      {"zone from column 1", {{"", 0, 1, 0}}, sp14, 15},
      {"zone after 14 characters", {{"abcdefghijklmn", 0, 1, 0}}, "abcdefghijklmn" + sp14, 29},
      {"zone after 13 characters", {{"abcdefghijklm", 0, 1, 0}}, "abcdefghijklm ", 15},
      {"zone after 12 characters", {{"abcdefghijkl", 0, 1, 0}}, "abcdefghijkl  ", 15},
      {"extra space and zone", {{"a", 1, 1, 0}}, "a" + std::string(13, ' '), 15},
      {"extra space and zone at 13", {{"abcdefghijklm", 1, 1, 0}}, "abcdefghijklm" + std::string(15, ' '), 29},
      {"zone then newline", {{"ab", 0, 1, 1}}, "ab" + std::string(12, ' ') + "\r\n", 1},
      {"CR inside the text resets the column", {{"abc\rde", 0, 0, 0}}, "abc\rde", 3},
      {"LF inside the text keeps the column", {{"abc\nde", 0, 0, 0}}, "abc\nde", 6},
      {"CR then LF inside", {{"abc\r\n", 0, 0, 0}, {"x", 0, 1, 0}}, "abc\r\nx" + std::string(13, ' '), 15},
      {"bytes are not translated", {{std::string("\0\x1a\xff", 3), 0, 0, 0}}, std::string("\0\x1a\xff", 3), 4},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Frees channel 12 and its column even if the case before stopped early; the open then has to
    // start the same file from nothing, since the expected bytes are this case's alone.
    files_reset();
    open_output("out.obj");
    for (const PrintCall& call : c.calls) {
      channel_print(12, text(call.text), call.extra_space, call.zone, call.newline);
    }
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(slot_record(channel_slot(12))->column, c.column);
    channel_close(12, 1);
    EXPECT_EQ(read_file(path("out.obj")), c.bytes);
  }
}

// The column after texts of many lengths holding one CR or LF at each place,
// among bytes close to them in value (a word-wide search must not mistake
// them), against a byte-by-byte model: CR goes back to 1, LF stays, any
// other byte moves on by one.
TEST_F(PrintTest, ColumnFindsEveryLineByteAtEveryPlace) {
  // 0x0C and 0x0E sit on either side of CR, 0x09 and 0x0B on either side of LF, and 0x8D and 0x8A
  // are CR and LF with the top bit set. Each of them moves the column on by one.
  const uint8_t fillers[] = {0x0C, 0x0E, 0x0B, 0x09, 0x8D, 0x8A, 0x00, 0xFF, 0x1A, 'a'};
  open_output("out.obj");
  int64_t model = 1;
  // Shifts the fillers by one for each text, so that every place meets different neighbours: with
  // round 9, a text of three starts as 'a', 0x0C, 0x0E.
  size_t round = 0;
  std::string written;
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t place = 0; place <= length; ++place) {
      for (const uint8_t line_byte : {uint8_t{13}, uint8_t{10}}) {
        std::string t(length, 'x');
        for (size_t i = 0; i < length; ++i) t[i] = static_cast<char>(fillers[(i + round) % 10]);
        ++round;
        if (place < length) t[place] = static_cast<char>(line_byte);  // place == length: none
        // The model runs on from text to text, as the column does while the channel stays open:
        // from column 5, the bytes 'a', CR, 'a' give 6, 1, 2.
        for (const char c : t) model = c == '\r' ? 1 : c == '\n' ? model : model + 1;
        channel_print(12, text(t), 0, 0, 0);
        written += t;
        ASSERT_EQ(slot_record(channel_slot(12))->column, model)
            << "length " << length << ", line byte at " << place << " (" << int{line_byte} << ")";
      }
    }
  }
  EXPECT_EQ(pending(), 0u);
  channel_close(12, 1);
  EXPECT_EQ(read_file(path("out.obj")), written) << "the bytes of every length reach the file";
}

TEST_F(PrintTest, WrongChannels) {
  write_file(path("in.dxf"), "abc");
  open_input("in.dxf", 13);
  open_output("out.obj", 12);
  channel_open(name("rnd"), kModeRandom, 0, 0, 14, 0, 0);
  ASSERT_EQ(pending(), 0u);
  struct Case {
    const char* what;
    int32_t channel;
    uint32_t error;
  };
  // 52 is for a channel that is not open, 54 for one open in a mode that print does not serve; -1
  // is dropped without an error.
  const Case cases[] = {{"input channel", 13, 54},
                        {"random channel", 14, 54},
                        {"never opened", 9, 52},
                        {"channel 0", 0, 52},
                        {"negative channel is ignored", -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed for each case: with the last error still pending, the print would do nothing and the
    // old number would be compared.
    error_state_reset();
    channel_print(c.channel, text("x"), 0, 0, 1);
    EXPECT_EQ(pending(), c.error);
  }
  // An output slot that lost its write right (not reachable through OPEN).
  error_state_reset();
  // The mode is still output, so the answer is 75 and not the 54 of a wrong mode.
  slot_record(channel_slot(12))->can_write = 0;
  channel_print(12, text("x"), 0, 0, 1);
  EXPECT_EQ(pending(), 75u);
  error_state_reset();
  EXPECT_EQ(read_file(path("in.dxf")), "abc");
}

TEST_F(PrintTest, NothingWhileAnErrorIsPending) {
  open_output("out.obj");
  raise_error(53);
  channel_print(12, text("x"), 0, 1, 1);
  EXPECT_EQ(slot_record(channel_slot(12))->column, 1);
  error_state_reset();
  channel_close(12, 1);
  // A print that ran would have left 16 bytes here: the x, 13 spaces up to column 15, and CR LF.
  EXPECT_EQ(read_file(path("out.obj")), "");
}

// A device's output is buffered as a file's is: the print is kept, and the
// write-out that fails (here the close's) gives the error.
TEST_F(PrintTest, FullDeviceGives75) {
  // Linux lets this device be opened, but each write to it fails with ENOSPC.
  channel_open(text("/dev/full"), kModeOutput, kAccessWrite, 0, 12, 0, 0);
  ASSERT_EQ(pending(), 0u);
  // Looked up while the channel is open, because the errno is read from this slot's entry after
  // the close.
  const int32_t slot = channel_slot(12);
  channel_print(12, text("v 1 2 3"), 0, 0, 1);
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(slot_record(slot)->column, 1);
  channel_close(12, 1);
  EXPECT_EQ(pending(), 75u);
  EXPECT_EQ(file_table().io[slot].last_errno, ENOSPC);
}

TEST_F(PrintTest, BufferedBytesReachTheFileAtFlushCloseAndExitHook) {
  open_output("out.obj");
  channel_print(12, text("abc"), 0, 0, 1);
  EXPECT_EQ(read_file(path("out.obj")), "");  // still buffered
  files_flush_all();
  EXPECT_EQ(read_file(path("out.obj")), "abc\r\n");
  channel_print(12, text("def"), 0, 0, 1);
  // files_init installs the flush as the runtime's hook run before message
  // boxes and critical exits.
  files_init();
  // SetUp cleared the hook, so without files_init before it this call would have no flush to run.
  run_output_flush_hook();
  EXPECT_EQ(read_file(path("out.obj")), "abc\r\ndef\r\n");
  channel_print(12, text("ghi"), 0, 0, 0);
  channel_close(12, 1);
  // The close writes the unfinished line as it stands and adds no line end.
  EXPECT_EQ(read_file(path("out.obj")), "abc\r\ndef\r\nghi");
}

TEST_F(PrintTest, AnotherChannelOnTheSameFileSeesPrintedBytes) {
  open_output("same.txt", 12);
  channel_print(12, text("abc"), 0, 0, 1);
  // The test itself never flushes channel 12: the five bytes must become visible to the second
  // channel while the first is still open.
  open_input("same.txt", 13);
  make_line80();
  EXPECT_EQ(channel_eof(13), 0);
  EXPECT_EQ(read_line80(), "abc");
  EXPECT_EQ(channel_eof(13), -1);
  channel_print(12, text("def"), 0, 0, 1);
  // The end was passed, so the test stays true; a read finds the new line.
  EXPECT_EQ(channel_eof(13), -1);
  EXPECT_EQ(read_line80(), "def");
  EXPECT_EQ(pending(), 0u);
}

TEST_F(PrintTest, ManyLinesAcrossBufferBoundaries) {
  open_output("out.obj");
  std::string expect;
  for (int i = 0; i < 30000; ++i) {
    // Scatters the numbers so that line lengths vary and buffer edges fall at different places in
    // a line: i = 13 gives 102947 % 100003 = 2944. The largest product, 29999 * 7919, is about 238
    // million and fits an int.
    const std::string n = std::to_string(i * 7919 % 100003);
    channel_print(12, text("v "), 0, 0, 0);
    channel_print(12, text(n), 0, 0, 1);
    expect += "v " + n + "\r\n";
    if (i == 100) {
      // A text bigger than the buffer goes straight through, in order.
      const std::string big(kSlotBufferSize + 3, 'q');
      channel_print(12, text(big), 0, 0, 1);
      expect += big + "\r\n";
    }
  }
  // The position counts the bytes printed, including those still in the buffer, so it is checked
  // before the close.
  EXPECT_EQ(slot_position(channel_slot(12)), static_cast<int64_t>(expect.size()));
  channel_close(12, 1);
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(read_file(path("out.obj")), expect);
}

// The printing happens in a child process, where std::exit skips the fixture's TearDown, so no
// close or reset there can write the line; the parent only reads the file.
TEST_F(PrintTest, ExitWritesOutBufferedBytes) {
  const std::string out = path("exit.obj");
  // The child prints without closing and ends through std::exit.
  EXPECT_EXIT(
      {
        files_init();
        channel_open(name("exit.obj"), kModeOutput, kAccessWrite, 0, 12, 0, 0);
        channel_print(12, text("last line"), 0, 0, 1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(out), "last line\r\n");
}

}  // namespace
}  // namespace facetor::testing
