// The window message hook's decoding and the mouse records, on made-up
// events: no X server needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/gl/window_mouse.h"
#include "platform/x11/window_hooks.h"

namespace facetor {
namespace {

// The core protocol's numbers (X.h defines None, which clashes with the test
// framework, so they are spelled out here).
constexpr int KeyPress = 2;
constexpr int KeyRelease = 3;
constexpr int ClientMessage = 33;
constexpr unsigned ShiftMask = 1U << 0;
constexpr unsigned ControlMask = 1U << 2;

// Where the sinks below write. They are plain functions without a context argument, so the fixture
// points this at its own list before each test.
std::vector<std::string>* sunk = nullptr;

void sink_close() { sunk->push_back("close"); }
// The direction is 1 for a press and -1 for a release, so letting go of Break is recorded as
// "break -1".
void sink_pause(bool with_ctrl, int32_t direction) {
  sunk->push_back(std::string(with_ctrl ? "break " : "pause ") + std::to_string(direction));
}
void sink_raw(bool down, int32_t scan) {
  sunk->push_back(std::string(down ? "down " : "up ") + std::to_string(scan));
}
void sink_scroll() { sunk->push_back("scroll"); }

class WireDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sunk = &seen;
    // Made-up values: the tests need only send the same numbers, or different ones, to match or
    // miss them.
    codes.wm_protocols = 301;
    codes.wm_delete_window = 302;
    codes.pause = 127;
    codes.scroll_lock = 78;
    sinks = {&sink_close, &sink_pause, &sink_raw, &sink_scroll};
  }
  void TearDown() override { sunk = nullptr; }

  // Passes the fixture's pause_with_ctrl by address, so what a press stores there is still known
  // when the release is decoded in a later call.
  WireAction key(bool down, uint8_t keycode, unsigned state = 0) {
    return decode_wire_event(codes, sinks, down ? KeyPress : KeyRelease, keycode, state, 0, 0,
                             &pause_with_ctrl);
  }
  WireAction client(unsigned long type, unsigned long data0) {
    return decode_wire_event(codes, sinks, ClientMessage, 0, 0, type, data0, &pause_with_ctrl);
  }

  WireKeyCodes codes;
  WindowMessageSinks sinks;
  bool pause_with_ctrl = false;
  std::vector<std::string> seen;
};

TEST_F(WireDecodeTest, DeleteWindowMessageIsDroppedAndBecomesACloseRequest) {
  EXPECT_EQ(client(301, 302), WireAction::DropClose);
  EXPECT_EQ(seen, std::vector<std::string>{"close"});
}

TEST_F(WireDecodeTest, OtherClientMessagesPassOnUntouched) {
  struct Case {
    unsigned long type, data0;
  };
  // The cases miss in turn by the data, by the type and by both; a close request needs 301 and 302
  // together.
  for (const Case& c : {Case{301, 303}, Case{299, 302}, Case{0, 0}}) {
    EXPECT_EQ(client(c.type, c.data0), WireAction::PassOn);
  }
  EXPECT_TRUE(seen.empty());
}

TEST_F(WireDecodeTest, NoCloseRequestBeforeTheAtomsAreKnown) {
  codes.wm_protocols = 0;
  codes.wm_delete_window = 0;
  // Zero stands for an atom not yet known. A bare comparison would find 0 equal to 0 and close the
  // window on this message.
  EXPECT_EQ(client(0, 0), WireAction::PassOn);
  EXPECT_TRUE(seen.empty());
}

TEST_F(WireDecodeTest, EveryKeyGoesOutWithItsScanCode) {
  EXPECT_EQ(key(true, 38), WireAction::PassOn);  // keycode 38 is scan 30 (A)
  EXPECT_EQ(key(false, 38), WireAction::PassOn);
  EXPECT_EQ(seen, (std::vector<std::string>{"down 30", "up 30"}));
}

TEST_F(WireDecodeTest, PauseAndBreakKeepTheirNameFromPressToRelease) {
  key(true, 127);
  key(false, 127);
  key(true, 127, ControlMask);
  key(false, 127);  // Ctrl let go first: still the release of Break
  // Shift alone doesn't turn Pause into Break, and the Ctrl remembered from the earlier press must
  // not carry over to this one.
  key(true, 127, ShiftMask);
  EXPECT_EQ(seen, (std::vector<std::string>{"down 119", "pause 1", "up 119", "pause -1",
                                            "down 119", "break 1", "up 119", "break -1",
                                            "down 119", "pause 1"}));
}

TEST_F(WireDecodeTest, ScrollLockCountsPressesOnly) {
  key(true, 78);
  key(false, 78);
  // The raw record goes out for both press and release, with scan 70 being keycode 78 less 8,
  // while the scroll sink hears only the press.
  EXPECT_EQ(seen, (std::vector<std::string>{"down 70", "scroll", "up 70"}));
}

TEST_F(WireDecodeTest, MissingSinksAndMissingKeysAreHarmless) {
  sinks = {};
  codes.pause = 0;
  EXPECT_EQ(key(true, 127), WireAction::PassOn);
  // The message is still dropped with no close sink set: the result depends on the atoms, not on
  // who listens.
  EXPECT_EQ(client(301, 302), WireAction::DropClose);
  EXPECT_TRUE(seen.empty());
}

TEST(MouseRecordsTest, QueueKeepsTheNewestEntriesWhenFull) {
  MouseRecords m;
  // Five more motions than fit, so those at 0 to 4 are pushed out and 5 is the oldest left. The
  // queue is a ring, hence the wrap by kMouseQueueSize when looking up the newest entry.
  for (int32_t i = 0; i < kMouseQueueSize + 5; ++i) mouse_motion(m, i, 0);
  EXPECT_EQ(m.queue_count, kMouseQueueSize);
  EXPECT_EQ(m.queue[m.queue_first].x, 5);
  EXPECT_EQ(m.queue[(m.queue_first + kMouseQueueSize - 1) % kMouseQueueSize].x,
            kMouseQueueSize + 4);
}

TEST(MouseRecordsTest, HistoryDoublesToItsLimitThenDropsTheOldest) {
  MouseRecords m;
  std::vector<size_t> rooms;
  for (int32_t i = 1; i <= 1100; ++i) {
    mouse_motion(m, i, i);
    // Notes the room only when it changes, so the list shows each growth step once.
    if (rooms.empty() || rooms.back() != m.history_room) rooms.push_back(m.history_room);
  }
  EXPECT_EQ(rooms, (std::vector<size_t>{2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}));
  EXPECT_EQ(m.history.size(), 1024u);
  EXPECT_EQ(m.history.back().x, 1100);
  // The newest 1024 positions are kept, running from 77 to 1100.
  EXPECT_EQ(m.history.front().x, 1100 - 1023);
}

TEST(MouseRecordsTest, ButtonsChangeTheHistoryOnlyOnChange) {
  MouseRecords m;
  mouse_button(m, 0, true, 3, 4);
  mouse_button(m, 0, true, 3, 4);  // a repeat changes nothing
  mouse_button(m, 2, true, 3, 4);
  mouse_button(m, 0, false, 3, 4);
  // The history begins with a starting entry, so three real changes make four entries and the
  // first press is at index 1.
  ASSERT_EQ(m.history.size(), 4u);
  EXPECT_EQ(m.history[1].buttons[0], 1);
  EXPECT_EQ(m.history[2].buttons[2], 1);
  EXPECT_EQ(m.history[3].buttons[0], 0);
  EXPECT_EQ(m.history[3].buttons[2], 1);
  // The repeated press is still queued, unlike in the history: four calls give four events.
  EXPECT_EQ(m.queue_count, 4);
}

TEST(MouseRecordsTest, WheelTurnIsAPressAndReleaseOfAnExtraButton) {
  MouseRecords m;
  // A positive turn is the wheel-up button and a negative one wheel-down, each queued as two
  // events.
  mouse_wheel(m, 1, 10, 10);
  mouse_wheel(m, -1, 10, 10);
  ASSERT_EQ(m.queue_count, 4);
  EXPECT_EQ(m.queue[0].kind, MouseEventKind::Press);
  EXPECT_EQ(m.queue[0].button, kWheelUpButton);
  EXPECT_EQ(m.queue[1].kind, MouseEventKind::Release);
  EXPECT_EQ(m.queue[2].button, kWheelDownButton);
  // Only the starting entry is there, as wheel turns leave the history alone.
  EXPECT_EQ(m.history.size(), 1u);  // the device has three buttons only
}

}  // namespace
}  // namespace facetor
