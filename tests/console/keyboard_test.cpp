/*
 * Feeds key presses and releases into the keyboard code and checks what comes out. Most input
 * enters as the window's character and special-key callbacks, some directly through key_down and
 * key_up or through the window event hook. The results are read from the key ring in the
 * low-memory image, the held-key list, the shift-state bytes, the process flags and the scan,
 * key-hit and device queues. All of that is shared state, so each test relies on the fixture's
 * SetUp to begin with an empty ring and no key held. Everything runs on the test's own thread, so
 * a callback's effects can be checked as soon as it returns.
 */
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/low_memory.h"
#include "tests/console/console_fixture.h"

namespace facetor::testing {
namespace {

using Key = std::pair<int, int>;  // (character, scan)

class KeyboardTest : public ConsoleTest {
 protected:
  // Every key waiting in the KeyBuffer, taken with key_take.
  static std::vector<Key> take_all() {
    std::vector<Key> keys;
    // An empty value is the only end mark. key_take also returns one while an error is pending, so
    // the loop would then stop with keys still in the ring.
    for (;;) {
      StringValue* k = key_take();
      if (k->length == 0) break;
      if (k->length == 1) {
        // A one-character value carries no scan code, so -1 stands in for it: 'a' gives (97, -1)
        // here but (97, 30) from queued(). Character 0 gives (0, 0).
        keys.emplace_back(k->text[0], k->text[0] == 0 ? 0 : -1);
      } else {
        EXPECT_EQ(k->text[0], 0);
        keys.emplace_back(0, k->text[1]);
      }
      string_free(k);
    }
    return keys;
  }
  // The raw slots between head and tail, without taking them.
  static std::vector<Key> queued() {
    std::vector<Key> keys;
    const uint8_t* image = low_memory();
    // The head is copied, so the walk moves only the copy and the keys stay in the ring.
    uint8_t head = image[kKeyBufferHead];
    const uint8_t tail = image[kKeyBufferTail];
    while (head != tail) {
      keys.emplace_back(image[kKeyAreaBase + head], image[kKeyAreaBase + head + 1]);
      // Slots are two bytes wide at offsets 30 to 60, which makes 16 of them. After 60 the next
      // offset would be 62, so it goes back to 30. Equal head and tail mean an empty ring.
      head = static_cast<uint8_t>(head + 2 == 62 ? 30 : head + 2);
    }
    return keys;
  }
  static void type(unsigned char c) {
    on_char_down(c, 0, 0);
    on_char_up(c, 0, 0);
  }
  static void special(int key) {
    on_special_down(key, 0, 0);
    on_special_up(key, 0, 0);
  }
  // A key typed while a modifier (special key 112-117) is held.
  static std::function<void()> with(int modifier, std::function<void()> keys) {
    // Both values are captured by copy because the returned function runs after this call has
    // ended. That also lets wrappers nest: Ctrl around Shift sends Ctrl down, Shift down, the key,
    // Shift up, Ctrl up.
    return [modifier, keys] {
      on_special_down(modifier, 0, 0);
      keys();
      on_special_up(modifier, 0, 0);
    };
  }
};

// These numbers are meant for the special-key callbacks. Sent through type(), 112 would be the
// letter 'p'.
constexpr int kLeftShift = 112, kRightShift = 113, kLeftCtrl = 114, kRightCtrl = 115,
              kLeftAlt = 116, kRightAlt = 117;

TEST_F(KeyboardTest, KeyEventsBecomePcKeys) {
  struct Case {
    const char* name;
    std::function<void()> events;
    std::vector<Key> expected;
  };
  // An empty expected list means that the combination queues nothing. Under Ctrl the letters
  // arrive already turned into control codes (1 for a, 3 for c), while the digits and '[' arrive
  // as plain characters.
  const std::vector<Case> cases = {
      {"a", [] { type('a'); }, {{97, 30}}},
      {"Shift+a", with(kLeftShift, [] { type('A'); }), {{65, 30}}},
      {"right Shift+a", with(kRightShift, [] { type('A'); }), {{65, 30}}},
      {"Ctrl+a", with(kLeftCtrl, [] { type(1); }), {{1, 30}}},
      {"Ctrl+Shift+a", with(kRightCtrl, with(kLeftShift, [] { type(1); })), {{1, 30}}},
      {"Ctrl+c", with(kRightCtrl, [] { type(3); }), {{3, 46}}},
      {"Alt+a", with(kLeftAlt, [] { type('a'); }), {{0, 30}}},
      {"right Alt+1", with(kRightAlt, [] { type('1'); }), {{0, 120}}},
      {"Enter", [] { type(13); }, {{13, 28}}},
      {"Backspace", [] { type(8); }, {{8, 14}}},
      // Backspace arrives as 8, which under Ctrl is taken for Ctrl+h.
      {"Ctrl+Backspace", with(kLeftCtrl, [] { type(8); }), {{8, 35}}},
      {"Tab", [] { type(9); }, {{9, 15}}},
      {"Shift+Tab", with(kLeftShift, [] { type(9); }), {{0, 15}}},
      {"Alt+Tab", with(kLeftAlt, [] { type(9); }), {}},
      {"Escape", [] { type(27); }, {{27, 1}}},
      {"Space", [] { type(32); }, {{32, 57}}},
      {"double quote", [] { type('"'); }, {{34, 40}}},
      {"F1", [] { special(1); }, {{0, 59}}},
      {"Shift+F1", with(kLeftShift, [] { special(1); }), {{0, 84}}},
      {"Ctrl+F10", with(kLeftCtrl, [] { special(10); }), {{0, 0x67}}},
      {"F11", [] { special(11); }, {{0, 0x85}}},
      {"F12", [] { special(12); }, {{0, 0x86}}},
      {"Up", [] { special(101); }, {{0, 72}}},
      {"Ctrl+Left", with(kLeftCtrl, [] { special(100); }), {{0, 0x73}}},
      {"Alt+End", with(kLeftAlt, [] { special(107); }), {{0, 0x9F}}},
      {"Delete", [] { type(127); }, {{0, 83}}},
      {"Insert", [] { special(108); }, {{0, 82}}},
      {"character 200", [] { type(200); }, {{200, 0}}},
      {"character 128", [] { type(128); }, {{128, 0}}},
      {"character 0", [] { type(0); }, {{0, 0}}},
      {"Ctrl+1", with(kLeftCtrl, [] { type('1'); }), {}},
      {"Ctrl+2", with(kLeftCtrl, [] { type('2'); }), {{0, 3}}},
      {"Ctrl+[", with(kLeftCtrl, [] { type('['); }), {{27, 26}}},
      {"unknown special key", [] { special(55); }, {}},
      {"modifiers alone", [] { special(kLeftShift); special(kRightAlt); }, {}},
  };
  for (const Case& c : cases) {
    // All rows share one test, so the state is reset by hand. Since queued() takes nothing, the
    // keys of earlier rows would otherwise still be in the ring.
    SetUp();
    c.events();
    EXPECT_EQ(queued(), c.expected) << c.name;
    // The Insert row leaves the insert-mode state in the held list after the key is released. It
    // is taken out so that the next check sees only keys that were not released.
    held_remove(kKeyInsertModeOn);
    EXPECT_EQ(keyboard_state().held.size(), 0u) << c.name;
  }
}

// The length tells character 0 from an extended key: the slot (0, 0) gives one zero character,
// while F1, stored as (0, 59), gives a zero followed by 59.
TEST_F(KeyboardTest, KeyTakeGivesOneOrTwoCharacters) {
  type('a');
  special(1);
  type(0);
  StringValue* k = key_take();
  ASSERT_EQ(k->length, 1);
  EXPECT_EQ(k->text[0], 'a');
  k = key_take();
  ASSERT_EQ(k->length, 2);
  EXPECT_EQ(k->text[0], 0);
  EXPECT_EQ(k->text[1], 59);
  k = key_take();
  ASSERT_EQ(k->length, 1);
  EXPECT_EQ(k->text[0], 0);
  EXPECT_EQ(key_take()->length, 0);
}

// The refused take must not consume the key: once the error is cleared, the same 'a' is still
// there.
TEST_F(KeyboardTest, KeyTakeIsEmptyWhileAnErrorIsPending) {
  type('a');
  raise_error(52);
  EXPECT_EQ(key_take()->length, 0);
  error_state_reset();
  EXPECT_EQ(key_take()->length, 1);
}

// One of the 16 slots stays unused, because a full ring would otherwise have head equal to tail
// and look empty. Of the letters a to p the last, p, is lost, and the older 15 keep their order.
TEST_F(KeyboardTest, FullRingDropsTheSixteenthKey) {
  const std::string typed = "abcdefghijklmnop";
  for (char c : typed) type(static_cast<unsigned char>(c));
  EXPECT_EQ(key_buffer_count(), 15);
  std::string taken;
  for (const Key& k : take_all()) taken.push_back(static_cast<char>(k.first));
  EXPECT_EQ(taken, typed.substr(0, 15));
  EXPECT_EQ(key_take()->length, 0);
  type('q');
  EXPECT_EQ(queued(), (std::vector<Key>{{'q', 16}}));
}

TEST_F(KeyboardTest, HeadAndTailWrap) {
  uint8_t* image = low_memory();
  EXPECT_EQ(image[kKeyBufferHead], 30);
  EXPECT_EQ(image[kKeyBufferTail], 30);
  bool tail_wrapped = false, head_wrapped = false;
  // Forty keys put in and taken out one at a time move each index round the 16 slots more than
  // twice, so each passes offset 60 at i = 15 and i = 31.
  for (int i = 0; i < 40; ++i) {
    const uint8_t tail = image[kKeyBufferTail];
    type(static_cast<unsigned char>('a' + i % 26));
    if (tail == 60) {
      EXPECT_EQ(image[kKeyBufferTail], 30);
      tail_wrapped = true;
    }
    const uint8_t head = image[kKeyBufferHead];
    StringValue* k = key_take();
    ASSERT_EQ(k->length, 1);
    EXPECT_EQ(k->text[0], 'a' + i % 26);
    if (head == 60) {
      EXPECT_EQ(image[kKeyBufferHead], 30);
      head_wrapped = true;
    }
  }
  EXPECT_TRUE(tail_wrapped);
  EXPECT_TRUE(head_wrapped);
  // The byte after each index stays 0, so a little-endian 16-bit read yields the same offset.
  EXPECT_EQ(image[kKeyBufferHead + 1], 0);
  EXPECT_EQ(image[kKeyBufferTail + 1], 0);
}

TEST_F(KeyboardTest, CtrlBreakSetsTheStopRequest) {
  // with() only builds the function; the trailing parentheses run it. The hook gets 1 for the
  // press and -1 for the release, and returns 0 for events it handles.
  with(kLeftCtrl, [] {
    EXPECT_EQ(window_event_hook(kEventPauseKey, kKeyBreak, 1), 0);
    EXPECT_EQ(window_event_hook(kEventPauseKey, kKeyBreak, -1), 0);
  })();
  EXPECT_EQ(process_flags().stop_request.load(), 1);
  EXPECT_TRUE(queued().empty());
}

TEST_F(KeyboardTest, CtrlScrollLockIsAStopKey) {
  with(kLeftCtrl, [] { key_down(kKeyScrollLock); key_up(kKeyScrollLock); })();
  EXPECT_EQ(process_flags().stop_request.load(), 1);
  // With Ctrl held, the key raises the stop request instead of toggling the Scroll Lock state as a
  // plain press does.
  EXPECT_EQ(key_held(kKeyScrollLockOn), 0);
}

TEST_F(KeyboardTest, PauseWaitsForTheNextKeyWhichIsLost) {
  EXPECT_EQ(window_event_hook(kEventPauseKey, kKeyPause, 1), 0);
  EXPECT_EQ(window_event_hook(kEventPauseKey, kKeyPause, -1), 0);
  // The pause outlasts the release of its own key. The press of 'a' clears bit 0 and is swallowed,
  // so 'b' is the first key to reach the ring.
  EXPECT_EQ(process_flags().pause_flag.load() & 1, 1);
  EXPECT_EQ(error_state().event_flag.load(), 1);
  EXPECT_TRUE(queued().empty());
  type('a');
  EXPECT_EQ(process_flags().pause_flag.load() & 1, 0);
  EXPECT_TRUE(queued().empty());
  type('b');
  EXPECT_EQ(queued(), (std::vector<Key>{{'b', 48}}));
}

TEST_F(KeyboardTest, AltEnterCallsTheFullScreenHookOnly) {
  static int calls;
  // The counter is static so that the hook, a lambda without captures, can reach it. It therefore
  // keeps its value if the test is repeated in one process and must be zeroed here.
  calls = 0;
  set_full_screen_hook([] { ++calls; });
  with(kLeftAlt, [] { type(13); })();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(queued().empty());
  type(13);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(queued(), (std::vector<Key>{{13, 28}}));
}

// Three presses without a release act as auto-repeat, and each record treats them differently:
// three ring slots, one held entry, one make code 45 with its break code 173, and four key hits,
// the release stored as a negative code.
TEST_F(KeyboardTest, HeldKeyRepeatsQueueEachPressButListOnce) {
  on_char_down('x', 0, 0);
  on_char_down('x', 0, 0);
  on_char_down('x', 0, 0);
  EXPECT_EQ(keyboard_state().held, std::vector<int32_t>{'x'});
  EXPECT_EQ(queued().size(), 3u);
  on_char_up('x', 0, 0);
  EXPECT_EQ(key_held('x'), 0);
  // The scan-code queue holds one make code for the repeats, then the break.
  const KeyboardState& k = keyboard_state();
  ASSERT_EQ(k.scan_count, 2u);
  EXPECT_EQ(k.scan_codes[0], 45);
  EXPECT_EQ(k.scan_codes[1], 45 + 128);
  // The key-hit queue has every press and the release.
  ASSERT_EQ(k.hit_count, 4u);
  EXPECT_EQ(k.key_hits[3].code, -'x');
}

TEST_F(KeyboardTest, ShiftStateBytesFollowTheHeldKeys) {
  uint8_t* image = low_memory();
  // No key event has come yet to refresh the bytes, so the update is called directly. The later
  // steps need no such call because the key functions refresh them.
  shift_state_update();
  EXPECT_EQ(image[kShiftState1], 0);
  // Bit 16 is set even with no key held, so it must survive the releases below.
  EXPECT_EQ(image[kShiftState3], 16);
  on_special_down(kLeftShift, 0, 0);
  on_special_down(kLeftCtrl, 0, 0);
  on_special_down(kRightAlt, 0, 0);
  EXPECT_EQ(image[kShiftState1], 2 | 4 | 8);
  EXPECT_EQ(image[kShiftState2], 1);
  EXPECT_EQ(image[kShiftState3], 2 | 16);
  on_special_up(kLeftShift, 0, 0);
  on_special_up(kLeftCtrl, 0, 0);
  on_special_up(kRightAlt, 0, 0);
  EXPECT_EQ(image[kShiftState1], 0);
  EXPECT_EQ(image[kShiftState2], 0);
  EXPECT_EQ(image[kShiftState3], 16);
  key_down(kKeyCapsLockOn);
  EXPECT_EQ(image[kShiftState1], 64);
}

// Two bits of value 128 mean different things: in the first byte it follows insert mode and
// outlasts the key, in the second it is set only while the key is down.
TEST_F(KeyboardTest, InsertTogglesInsertModeOncePerPress) {
  uint8_t* image = low_memory();
  on_special_down(108, 0, 0);
  EXPECT_EQ(key_held(kKeyInsertModeOn), 1);
  EXPECT_EQ(image[kShiftState1] & 128, 128);
  EXPECT_EQ(image[kShiftState2] & 128, 128);
  on_special_down(108, 0, 0);  // a repeat does not toggle again
  EXPECT_EQ(key_held(kKeyInsertModeOn), 1);
  on_special_up(108, 0, 0);
  EXPECT_EQ(image[kShiftState2] & 128, 0);
  special(108);
  EXPECT_EQ(key_held(kKeyInsertModeOn), 0);
  EXPECT_EQ(image[kShiftState1] & 128, 0);
  with(kLeftShift, [] { special(108); })();  // Shift+Insert does not toggle
  EXPECT_EQ(key_held(kKeyInsertModeOn), 0);
  // The ring gets every press, whether or not it toggled: the first press, its repeat, the second
  // press and Shift+Insert make 4.
  EXPECT_EQ(queued().size(), 4u);
}

TEST_F(KeyboardTest, ScrollLockKeyTogglesItsState) {
  key_down(kKeyScrollLock);
  EXPECT_EQ(key_held(kKeyScrollLockOn), 1);
  // Without a key_up in between, a second key_down counts as a repeat and leaves the state alone.
  // Only the press after the release toggles it off.
  key_down(kKeyScrollLock);  // repeat
  EXPECT_EQ(key_held(kKeyScrollLockOn), 1);
  key_up(kKeyScrollLock);
  key_down(kKeyScrollLock);
  EXPECT_EQ(key_held(kKeyScrollLockOn), 0);
  EXPECT_TRUE(queued().empty());
}

TEST_F(KeyboardTest, HeldListKeepsPlatformKeyNumbers) {
  // The recorded number goes to the next key added and is then used up: Left Shift gets 304, and
  // the Caps Lock state after it gets 0.
  held_record_platform_key(304);
  key_down(kKeyLeftShift);
  key_down(kKeyCapsLockOn);
  // Adding a key that is already held changes neither list.
  held_add(kKeyLeftShift);
  const KeyboardState& k = keyboard_state();
  EXPECT_EQ(k.held, (std::vector<int32_t>{kKeyLeftShift, kKeyCapsLockOn}));
  EXPECT_EQ(k.held_platform, (std::vector<int32_t>{304, 0}));
  // Both lists are matched by index, so a removal has to take the same position out of each.
  held_remove(kKeyLeftShift);
  EXPECT_EQ(k.held, std::vector<int32_t>{kKeyCapsLockOn});
  EXPECT_EQ(k.held_platform, std::vector<int32_t>{0});
}

// Keypad keys come in code ranges of their own and end up as ordinary PC keys: 100263 becomes '7'
// with scan 71, and keypad Enter becomes the same (13, 28) as the main one.
TEST_F(KeyboardTest, KeypadCodesAreTranslated) {
  key_down(100256 + 7);  // 7 with Num Lock
  key_down(200008);      // Up without Num Lock
  key_down(100271);      // keypad Enter
  EXPECT_EQ(queued(), (std::vector<Key>{{'7', 71}, {0, 72}, {13, 28}}));
}

TEST_F(KeyboardTest, ScanAndKeyHitQueuesDropTheirOldest) {
  // Each typed key adds a make and a break code, so 300 keys offer 600 scan codes. These queues go
  // on recording although the key ring is full after 15 keys.
  for (int i = 0; i < 300; ++i) type(static_cast<unsigned char>(i % 2 ? 'a' : 'b'));
  const KeyboardState& k = keyboard_state();
  EXPECT_EQ(k.scan_count, kScanQueueSize);
  for (int i = 0; i < 5000; ++i) type('a');
  EXPECT_EQ(k.hit_count, kKeyHitQueueSize);
  key_hit_queue_clear();
  EXPECT_EQ(k.hit_count, 0u);
}

TEST_F(KeyboardTest, DeviceHistoryRecordsChangesOnlyAfterRegistration) {
  const KeyboardState& k = keyboard_state();
  // The key's number sits above the low 16 bits of the message value, so 30 << 16 means key 30.
  // Before registration the message is ignored.
  EXPECT_EQ(device_key_record(kMessageKeyDown, 30 << 16), 0);
  EXPECT_TRUE(k.device_history.empty());
  keyboard_device_register();
  device_key_record(kMessageKeyDown, 30 << 16);
  device_key_record(kMessageKeyDown, 30 << 16);  // already down
  device_key_record(512, 30 << 16);              // not a key message
  // Each entry is a snapshot of all keys, added only when a key changes. The repeated press and
  // the message that is not a key message add none.
  ASSERT_EQ(k.device_history.size(), 1u);
  EXPECT_EQ(k.device_history[0][30], 1);
  // The low 16 bits are filled to show that they do not affect which key is meant.
  device_key_record(kMessageKeyUp, (30 << 16) | 0xFFFF);
  ASSERT_EQ(k.device_history.size(), 2u);
  EXPECT_EQ(k.device_history[1][30], 0);
  // Every message here is a real change, since presses and releases alternate. The last, i = 599,
  // is odd and so a release, which is why the newest snapshot shows key 511 up.
  for (int i = 0; i < 600; ++i) device_key_record(i % 2 ? kMessageKeyUp : kMessageKeyDown, 511LL << 16);
  EXPECT_EQ(k.device_history.size(), kDeviceHistoryMax);
  EXPECT_EQ(k.device_history.back()[511], 0);
}

TEST_F(KeyboardTest, WindowEventHook) {
  EXPECT_EQ(window_event_hook(kEventClose, 0, 0), 0);
  EXPECT_EQ(process_flags().close_request.load() & 1, 1);
  // The hook returns -1 for what it does not handle: an ordinary key sent as a pause-key event, or
  // an unknown event number.
  EXPECT_EQ(window_event_hook(kEventPauseKey, 'a', 1), -1);
  EXPECT_EQ(window_event_hook(9, 0, 0), -1);
  static int32_t moved[2];
  set_raw_motion_hook([](int32_t dx, int32_t dy) { moved[0] = dx, moved[1] = dy; });
  EXPECT_EQ(window_event_hook(kEventRawMotion, 3, -4), 0);
  EXPECT_EQ(moved[0], 3);
  EXPECT_EQ(moved[1], -4);
  EXPECT_TRUE(queued().empty());
}

TEST_F(KeyboardTest, KeyCodeTableRows) {
  // Letters: base key lower case, scan, Ctrl code, Alt extended key.
  EXPECT_EQ(kKeyCodeTable['A'][0], 'a');
  // Column 1 holds the scan code, column 4 the Ctrl result and column 5 the Alt result. Extended
  // results carry their code in the high byte, so 50 * 256 is the pair (0, 50).
  EXPECT_EQ(kKeyCodeTable['z'][1], 44);
  EXPECT_EQ(kKeyCodeTable['Z'][4], 26);
  EXPECT_EQ(kKeyCodeTable['m'][5], 50 * 256);
  // Digit row: Alt gives 0x78 to 0x83.
  EXPECT_EQ(kKeyCodeTable['!'][5], 0x7800);
  EXPECT_EQ(kKeyCodeTable['+'][5], 0x8300);
  // 768 is 3 * 256, the (0, 3) that Ctrl+2 queues.
  EXPECT_EQ(kKeyCodeTable['@'][4], 768);
  EXPECT_EQ(kKeyCodeTable['^'][4], 30);
  EXPECT_EQ(kKeyCodeTable['_'][4], 31);
  EXPECT_EQ(kKeyCodeTable['\''][1], 40);
  EXPECT_EQ(kKeyCodeTable[5][1], 0);
  EXPECT_EQ(kKeyCodeTable[255][2], 0);
  // Rows from 256 on belong to extended keys and are indexed by scan code: 256 + 83 is Delete, 256
  // + 68 is F10.
  EXPECT_EQ(kKeyCodeTable[256 + 83][4], 0x9300);
  EXPECT_EQ(kKeyCodeTable[256 + 68][5], 0x7100);
  EXPECT_EQ(kKeyCodeTable[256 + 90][2], 0);
  for (size_t row = 0; row < kKeyTableRows; ++row) {
    EXPECT_EQ(kKeyCodeTable[row][7], 0) << row;
    EXPECT_EQ(kKeyCodeTable[row][8], 0) << row;
  }
}

}  // namespace
}  // namespace facetor::testing
