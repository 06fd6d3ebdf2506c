// The hand-over check with files our own tests write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "converter/routine/conversion_variables.h"
#include "converter/routine/hand_over.h"
#include "converter/routine/routine_state.h"
#include "files/file_table.h"
#include "runtime/errors.h"
#include "tests/support/conversion_harness.h"

namespace facetor::testing {
namespace {

// Writes the low byte first: 5000, which is hex 1388, becomes 88 13 00 00. The unsigned cast keeps
// the shift well defined for negative values.
void put_i32(std::string& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
}

// One variable record: a 1 that announces it, its number, its size and its raw bytes. For
// face_count that is 1, 15, 4, 7, or 16 bytes. A 0 in place of the 1 ends the list. The bytes are
// copied as they lie in memory, so T must be a plain value type.
template <typename T>
void put_value(std::string& out, int32_t number, const T& value) {
  put_i32(out, 1);
  put_i32(out, number);
  put_i32(out, sizeof value);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A complete hand-over file: directory, an 80 by 25 screen with "HELLO" at
// the top left, and a few variables.
std::string hand_over_file(const std::string& directory) {
  std::string f;
  put_i32(f, 0);
  put_i32(f, static_cast<int32_t>(directory.size()));
  f += directory;
  // The 80 and 25 are the screen size and the 6 is the cursor column checked below. With an empty
  // directory the screen cells start at byte 32.
  for (int32_t v : {0, 80, 25, 16, 6, 1}) put_i32(f, v);
  std::string cells;
  // Each cell is a character and an attribute byte, so 80 by 25 cells take 4000 bytes.
  for (int i = 0; i < 2000; ++i) cells += std::string(1, i < 5 ? "HELLO"[i] : ' ') + "\x07";
  f += cells;
  put_value(f, 4, 2.5f);           // x1
  put_value(f, 15, int32_t{7});    // face_count
  put_value(f, 16, 4.0);           // face_vertex
  put_i32(f, 0);                   // end of the list
  return f;
}

class HandOver : public ::testing::Test {
 protected:
  // Both prepare and a successful hand-over change the current folder of the whole process, which
  // later tests share.
  void SetUp() override { ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr); }
  void TearDown() override { EXPECT_EQ(chdir(saved_cwd_), 0); }

  // Prepares the runtime with the command line given, in the folder given.
  void prepare(const std::string& folder, std::vector<std::string> args) {
    // The tail names the hand-over file without a path, so the current folder must be the one that
    // holds it. For the same reason the start options below leave the folder alone.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    set_park_handler(throw_park);
    set_process_exit_handler(throw_exit);
    std::vector<char*> argv;
    std::string program = "facetor-test";
    argv.push_back(program.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    StartOptions options;
    options.change_directory = false;
    options.take_clock_base = false;
    prepare_runtime(static_cast<int>(args.size()) + 1, argv.data(), options);
  }

  static std::string command_line() {
    StringValue* c = routine_state().command_line;
    return std::string(reinterpret_cast<char*>(c->text), static_cast<size_t>(c->length));
  }

  char saved_cwd_[4096];
};

// The marker, then seven characters: the last twelve name the file.
const std::string kTail = std::string(kHandOverMarker) + "123.tmp";
// The last five characters come from the end of the marker, the other seven from "123.tmp".
const std::string kFileName = "chain123.tmp";

TEST_F(HandOver, TakesOverScreenVariablesAndDirectory) {
  TempDir dir;
  ASSERT_EQ(kTail.size(), 32u);
  TempDir target;
  write_file(dir.file(kFileName), hand_over_file(target.path()));
  prepare(dir.path(), {"-x", kTail});
  check_hand_over();
  EXPECT_FALSE(error_pending());
  ConversionVariables* v = conversion_variables();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->x1, 2.5f);
  EXPECT_EQ(v->face_count, 7);
  EXPECT_EQ(v->face_vertex, 4.0);
  EXPECT_EQ(ConversionRun::row(1), "HELLO");
  EXPECT_EQ(display_page()->cursor_column, 6);
  // The tail is cut off together with the blank that separated it from the argument before it.
  EXPECT_EQ(command_line(), "-x");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), target.path());
  EXPECT_FALSE(file_exists(dir.file(kFileName)));
}

// No hand-over file exists in this folder, so a tail accepted by mistake would raise error 53 and
// fail the check for a pending error.
TEST_F(HandOver, OnlyAWellFormedTailCounts) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string command_line_after;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{kTail.substr(1)}, kTail.substr(1)},  // 31 characters
      {{std::string(kHandOverMarker) + "123.txt"}, std::string(kHandOverMarker) + "123.txt"},
  };
  for (const Case& c : cases) {
    prepare(dir.path(), c.args);
    check_hand_over();
    EXPECT_FALSE(error_pending());
    EXPECT_EQ(command_line(), c.command_line_after);
  }
}

TEST_F(HandOver, ExactlyTheTailLeavesAnEmptyCommandLine) {
  TempDir dir;
  write_file(dir.file(kFileName), hand_over_file(""));
  prepare(dir.path(), {kTail});
  check_hand_over();
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(command_line(), "");
}

TEST_F(HandOver, BadFilesStopWithADefinedError) {
  TempDir dir;
  std::string good = hand_over_file("");
  std::string long_directory;
  put_i32(long_directory, 0);
  put_i32(long_directory, 5000);
  long_directory += std::string(5000, 'd');
  // Dropping the last 4 bytes removes the 0 that ends the list, so a further record can follow the
  // good ones.
  std::string wrong_width = good.substr(0, good.size() - 4);
  put_i32(wrong_width, 1);
  put_i32(wrong_width, 0);   // line_buffer ...
  put_i32(wrong_width, 81);  // ... is 80 bytes, not 81
  wrong_width += std::string(81, 'x');
  // The record is complete, with a size of 4 and 4 bytes of value, so only its number 99 can be
  // refused.
  std::string unknown_variable = good.substr(0, good.size() - 4);
  put_i32(unknown_variable, 1);
  put_i32(unknown_variable, 99);
  put_i32(unknown_variable, 4);
  put_i32(unknown_variable, 0);
  struct Case {
    const char* what;
    std::string file;
    uint32_t error;
  };
  // Error 53 stands for a missing file, 62 for one that ends too early and 5 for contents that do
  // not fit. The cuts fall in different parts: 6 bytes end inside the directory length, 100 bytes
  // inside the screen cells, and 6 bytes off the end take the list's 0 and leave 6 of the 8 bytes
  // of face_vertex.
  const std::vector<Case> cases = {
      {"missing", "", 53},
      {"truncated header", good.substr(0, 6), 62},
      {"truncated screen", good.substr(0, 100), 62},
      {"truncated variable", good.substr(0, good.size() - 6), 62},
      {"directory too long", long_directory, 5},
      {"wrong width", wrong_width, 5},
      {"unknown variable", unknown_variable, 5},
  };
  for (const Case& c : cases) {
    // Clears what an earlier case may have left, so that each case sees only its own file.
    unlink(dir.file(kFileName).c_str());
    if (std::string(c.what) != "missing") write_file(dir.file(kFileName), c.file);
    prepare(dir.path(), {kTail});
    check_hand_over();
    EXPECT_EQ(error_state().pending_error.load(), c.error) << c.what;
    EXPECT_EQ(channel_state(1), 0) << c.what << ": the channel is released";
    if (std::string(c.what) == "missing") {
      EXPECT_FALSE(file_exists(dir.file(kFileName))) << "nothing created";
    }
  }
}

}  // namespace
}  // namespace facetor::testing
