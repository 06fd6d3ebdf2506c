#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/input_statement.h"
#include "tests/console/console_fixture.h"

namespace facetor::testing {
namespace {

using Event = std::function<void()>;

void type(unsigned char c) {
  on_char_down(c, 0, 0);
  on_char_up(c, 0, 0);
}
void special(int key) {
  on_special_down(key, 0, 0);
  on_special_up(key, 0, 0);
}
std::vector<Event> keys(const std::string& text) {
  std::vector<Event> events;
  for (char c : text) events.push_back([c] { type(static_cast<unsigned char>(c)); });
  return events;
}
std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class InputTest : public ConsoleTest {
 protected:
  // Runs the input statement into a new variable while another thread plays
  // the events as a typist would (never overfilling the KeyBuffer). When
  // shut_down_after is set the typist then waits for the keys to be taken
  // and sets the shutdown flag. A watchdog sets it too if the statement has
  // not returned after 30 s, so a fault fails the test instead of hanging.
  std::string run(const std::vector<Event>& events, bool shut_down_after = false) {
    StringValue* variable = string_new(0, false);
    std::atomic<bool> returned{false};
    std::thread typist([&] {
      for (const Event& e : events) {
        while (key_buffer_count() >= 14) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        e();
      }
      if (shut_down_after) {
        while (key_buffer_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // As the shutdown does: the flag, then the wake of the waiting threads.
        process_flags().shutdown_flag.store(1);
        process_flags_notify();
      }
      for (int i = 0; i < 3000 && !returned.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!returned.load()) {
        process_flags().shutdown_flag.store(1);
        process_flags_notify();
      }
    });
    input_statement(variable);
    returned.store(true);
    typist.join();
    if (!shut_down_after) {
      EXPECT_EQ(process_flags().shutdown_flag.load(), 0) << "the statement did not end by itself";
    }
    return std::string(reinterpret_cast<const char*>(variable->text),
                       static_cast<size_t>(variable->length));
  }

  // The conversion routine's greeting up to its first prompt.
  static void greet() {
    const char* lines[] = {" ",
                           "Software by someone",
                           "Input files and output files must be 8 character prefix and ",
                           "3 character suffix (DOS standard). ",
                           " Beta software use at your own risk.",
                           " ",
                           nullptr,
                           " Convert AutoCAD (.DXF) file to Wavefront Object file (.OBJ).",
                           nullptr,
                           " ENTER AutoCAD (.DXF) file: "};
    for (const char* line : lines) {
      if (line != nullptr) {
        StringValue* shown = string_new(0, false);
        string_assign(shown, string_literal_c(line));
        fit_to_line(shown);
        screen_print(shown, 0);
        string_free(shown);
      }
      screen_print(string_empty_shared(), 1);
    }
    screen_print(string_literal("? ", 2), 0);
  }
};

TEST_F(InputTest, FirstPromptOfTheConversion) {
  greet();
  EXPECT_EQ(row_text(10), padded(" ENTER AutoCAD (.DXF) file: "));
  EXPECT_EQ(page().cursor_column, 3);
  EXPECT_EQ(page().cursor_row, 11);
  const size_t free_before = screen_state().free_slots.size();
  EXPECT_EQ(run(keys("IN.DXF\r")), "IN.DXF");
  EXPECT_EQ(row_text(11), padded("? IN.DXF"));
  EXPECT_EQ(page().cursor_column, 1);
  EXPECT_EQ(page().cursor_row, 12);
  EXPECT_EQ(row_text(12), padded(""));
  // Settings are back and both images are released for the next prompt.
  EXPECT_EQ(page().cursor_visible, 0);
  EXPECT_EQ(write_page_handle(), -2);
  EXPECT_EQ(read_page_handle(), -2);
  EXPECT_EQ(process_flags().auto_display.load(), 1);
  EXPECT_EQ(screen_state().free_slots.size(), free_before + 2);
  EXPECT_EQ(error_state().pending_error.load(), 0u);
}

TEST_F(InputTest, TypedLinesAndWhatIsStored) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::string stored;
    std::string shown;  // row 1 after Enter
  };
  const std::vector<Case> cases = {
      {"quoted name", keys("\"in.dxf\"\r"), "in.dxf", "\"in.dxf\""},
      {"comma inside quotes", keys("\"a,b\"\r"), "a,b", "\"a,b\""},
      {"comma outside quotes is taken back", keys("a,\r"), "a", "a"},
      {"nothing after a closing quote", keys("\"ab\"c\r"), "ab", "\"ab\""},
      {"a quote inside a field is a character", keys("a\"b\r"), "a\"b", "a\"b"},
      {"spaces are kept", keys("  x \r"), "  x ", "  x "},
      {"empty line", keys("\r"), "", ""},
      {"backspace", keys("abc\bd\r"), "abd", "abd"},
      {"backspace on an empty line", keys("\b\bq\r"), "q", "q"},
      {"escape is a character", keys("a\x1b\r"), "a\x1b", "a\x1b"},
      {"bell prints nothing", keys("a\ab\r"), "ab", "ab"},
      {"line feed and form feed are ignored", keys("a\n\f\x0b" "b\r"), "ab", "ab"},
      {"tab on an empty line", keys("\t\r"), std::string(8, ' '), ""},
      {"tab after 3 characters", keys("abc\tz\r"), "abc     z", "abc     z"},
      {"tab after 8 characters", keys("abcdefgh\t\r"), "abcdefgh        ", "abcdefgh"},
      {"extended keys are ignored",
       keys("a") + std::vector<Event>{[] { special(100); }, [] { special(101); },
                                      [] { special(106); }, [] { special(107); },
                                      [] { special(108); }, [] { special(1); },
                                      [] { type(127); }} +
           keys("b\r"),
       "ab", "ab"},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(run(c.events), c.stored) << c.name;
    EXPECT_EQ(row_text(1), padded(c.shown)) << c.name;
    EXPECT_EQ(page().cursor_row, 2) << c.name;
    EXPECT_EQ(page().cursor_column, 1) << c.name;
  }
}

TEST_F(InputTest, BackspaceAcrossTheRightEdge) {
  print("? ", 0);
  // 78 characters fill columns 3 to 80; the 79th starts row 2 and is taken back.
  EXPECT_EQ(run(keys(std::string(78, 'x') + "y\b\r")), std::string(78, 'x'));
  EXPECT_EQ(row_text(1), "? " + std::string(78, 'x'));
  EXPECT_EQ(row_text(2), padded(""));
  EXPECT_EQ(page().cursor_row, 2);
  EXPECT_EQ(page().cursor_column, 1);
}

TEST_F(InputTest, BackspaceAfterHoldingAtColumn80) {
  print("? ", 0);
  // The 78th character holds at column 80; after Backspace the next one is
  // drawn in column 80 again, not on the next row.
  EXPECT_EQ(run(keys(std::string(78, 'x') + "\bz\r")), std::string(77, 'x') + "z");
  EXPECT_EQ(row_text(1), "? " + std::string(77, 'x') + "z");
  EXPECT_EQ(row_text(2), padded(""));
  EXPECT_EQ(page().cursor_row, 2);
  EXPECT_EQ(page().cursor_column, 1);
}

TEST_F(InputTest, RedrawRestoresScrolledScreen) {
  label_rows();
  at(75, 24);
  // Typing past column 80 on the last view row scrolls; Backspace takes the
  // scroll back from the saved image.
  EXPECT_EQ(run(keys("abcdefg\b\b\r")), "abcde");
  EXPECT_EQ(cell_char(1, 1), 'B');  // Enter with the cursor held on row 24 scrolls once
  EXPECT_EQ(cell_char(23, 75), 'a');
  EXPECT_EQ(cell_char(23, 79), 'e');
  EXPECT_EQ(cell_char(23, 80), ' ');
  EXPECT_EQ(row_text(24), padded(""));
  EXPECT_EQ(cell_char(25, 1), 'Y');
}

TEST_F(InputTest, LineHoldsAtMost255Characters) {
  EXPECT_EQ(run(keys(std::string(256, 'k') + "\r")), std::string(255, 'k'));
  EXPECT_EQ(row_text(4), padded(std::string(15, 'k')));
  EXPECT_EQ(page().cursor_row, 5);
}

TEST_F(InputTest, ShutdownEndsTheWait) {
  print("? ", 0);
  EXPECT_EQ(run(keys("ab"), true), "ab");
  EXPECT_EQ(process_flags().shutdown_flag.load(), 1);
  // No line end and nothing restored: the program is ending.
  EXPECT_EQ(page().cursor_column, 5);
  EXPECT_EQ(page().cursor_row, 1);
  EXPECT_EQ(page().cursor_visible, 1);
}

// The batch program's key script: asked for a key only by a poll that found
// none, so it is never ahead of the line editor, and what it types is taken
// exactly as typed keys are.
struct Script {
  std::string keys;
  size_t next = 0;
  int asked = 0;
  int asked_with_keys_waiting = 0;
};
Script* script = nullptr;
bool script_key() {
  ++script->asked;
  if (key_buffer_count() > 0) ++script->asked_with_keys_waiting;
  if (script->next >= script->keys.size()) return false;
  type(static_cast<unsigned char>(script->keys[script->next++]));
  return true;
}

TEST_F(InputTest, KeyScriptTypesEachKeyWhenItIsWanted) {
  struct Case {
    std::string keys;
    std::string stored;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"in.dxf\r", "in.dxf", "in.dxf"},
      {"\"a,b\"\r", "a,b", "\"a,b\""},
      {"a,b\r", "ab", "ab"},  // the refused comma is taken back
      {"ab\bc\r", "ac", "ac"},
      {"\r", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    Script s{c.keys};
    script = &s;
    set_key_script(script_key);
    StringValue* variable = string_new(0, false);
    input_statement(variable);
    set_key_script(nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(variable->text), static_cast<size_t>(variable->length)),
              c.stored);
    EXPECT_EQ(row_text(1), padded(c.shown));
    EXPECT_EQ(s.asked, static_cast<int>(c.keys.size())) << "asked once per key, never after Enter";
    EXPECT_EQ(s.asked_with_keys_waiting, 0);
    EXPECT_EQ(key_buffer_count(), 0);
  }
}

// A script with nothing left falls back to the polls: keys typed otherwise
// still end the statement.
TEST_F(InputTest, EmptyKeyScriptFallsBackToThePolls) {
  Script s{""};
  script = &s;
  set_key_script(script_key);
  const std::string stored = run(keys("x\r"));
  set_key_script(nullptr);
  EXPECT_EQ(stored, "x");
  EXPECT_GE(s.asked, 1);
}

TEST_F(InputTest, NothingHappensWhileAnErrorIsPending) {
  StringValue* variable = string_new(0, false);
  string_assign(variable, string_literal_c("kept"));
  raise_error(53);
  input_statement(variable);
  EXPECT_EQ(variable->length, 4);
  EXPECT_EQ(page().cursor_visible, 0);
}

TEST_F(InputTest, FixedLengthDestinationRefusesLongerFields) {
  uint8_t storage[3];
  StringValue* fixed = string_fixed(storage, 3, false);
  input_destination_set(1, fixed, kInputKindText);
  std::thread typist([] {
    for (char c : std::string("abcd\r")) type(static_cast<unsigned char>(c));
  });
  input_statement(1, 1);
  typist.join();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), 3), "abc");
  EXPECT_EQ(row_text(1), padded("abc"));
}

TEST_F(InputTest, TwoDestinationsAndLiteralMode) {
  StringValue* first = string_new(0, false);
  StringValue* second = string_new(0, false);
  input_destination_set(1, first, kInputKindText);
  input_destination_set(2, second, kInputKindText);
  std::thread typist([] {
    for (char c : std::string("a b,\"c,d\",e\r")) type(static_cast<unsigned char>(c));
  });
  input_statement(2, 1);
  typist.join();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(first->text), first->length), "a b");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(second->text), second->length), "c,d");

  SetUp();
  StringValue* line = string_new(0, false);
  input_destination_set(1, line, kInputKindText | kInputKindLiteral);
  std::thread literal_typist([] {
    for (char c : std::string("\"x\",y\r")) type(static_cast<unsigned char>(c));
  });
  input_statement(1, 0);
  literal_typist.join();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line->text), line->length), "\"x\",y");
  EXPECT_EQ(page().cursor_row, 1);  // no line end
}

}  // namespace
}  // namespace facetor::testing
