// The keyboard pipeline: window key callbacks -> key codes -> two-byte PC keys
// (character, scan code) in the KeyBuffer ring of the low-memory image, read
// by the program thread with key_take. Also the held-key list (from which
// Shift, Ctrl and Alt are judged), the shift-state bytes, the scan-code queue,
// the key-hit queue, the keyboard device history and the window event hook.
//
// Threads:
// - The KeyBuffer has one writer, the window thread (key_down from the
//   callbacks; lock-key events from the main-loop thread never queue a key),
//   and one reader, the program thread (key_take). The indices are bytes of
//   the image accessed with std::atomic_ref: the writer stores the slot's two
//   bytes, then the tail with release; the reader loads the tail with
//   acquire, reads the slot, then stores the head with release; the writer
//   loads the head with acquire before it reuses a slot. No lock.
// - The held-key list, the shift-state bytes, the scan-code and key-hit
//   queues and the device history are changed by the window thread and the
//   main-loop thread; KeyboardState::lock serialises those changes.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/string_value.h"

namespace facetor {

// Key codes beyond characters (0-255) and extended keys (scan code * 256).
constexpr int32_t kKeyCodeZero = 200013;      // character 0 while inside the pipeline
constexpr int32_t kKeyPause = 100019;
constexpr int32_t kKeyNumLockOn = 100300;
constexpr int32_t kKeyCapsLockOn = 100301;
constexpr int32_t kKeyScrollLock = 100302;
constexpr int32_t kKeyRightShift = 100303;
constexpr int32_t kKeyLeftShift = 100304;
constexpr int32_t kKeyRightCtrl = 100305;
constexpr int32_t kKeyLeftCtrl = 100306;
constexpr int32_t kKeyRightAlt = 100307;
constexpr int32_t kKeyLeftAlt = 100308;
constexpr int32_t kKeySysRq = 100317;
constexpr int32_t kKeyBreak = 100318;
constexpr int32_t kKeyCtrlStop = 100296;
constexpr int32_t kKeyScrollLockOn = 200011;  // a state kept in the held-key list
constexpr int32_t kKeyInsertModeOn = 200012;  // a state kept in the held-key list
constexpr int32_t kKeyInsert = 0x5200;
constexpr int32_t kKeyDelete = 0x5300;

// Keyboard area of the low-memory image.
constexpr size_t kShiftState1 = 1047;
constexpr size_t kShiftState2 = 1048;
constexpr size_t kShiftState3 = 1174;
constexpr size_t kKeyAreaBase = 1024;        // ring offsets are relative to it
constexpr size_t kKeyBufferHead = 1050;      // low byte used, high byte 0
constexpr size_t kKeyBufferTail = 1052;
constexpr uint8_t kKeyBufferFirst = 30;      // offset of the first slot
constexpr uint8_t kKeyBufferPastLast = 62;   // advancing to it wraps to kKeyBufferFirst

// Window message numbers that device_key_record takes.
constexpr int32_t kMessageKeyDown = 256;
constexpr int32_t kMessageKeyUp = 257;
// window_event_hook kinds.
constexpr int32_t kEventClose = 1;
constexpr int32_t kEventPauseKey = 2;
constexpr int32_t kEventRawMotion = 3;

constexpr size_t kScanQueueSize = 256;
constexpr size_t kKeyHitQueueSize = 8192;
constexpr size_t kDeviceButtons = 512;
constexpr size_t kDeviceHistoryMax = 256;

using FullScreenHook = void (*)();
using RawMotionHook = void (*)(int32_t dx, int32_t dy);

struct KeyHit {
  int32_t code;    // press: the code; release: its negative
  uint8_t keypad;  // 1 for a numeric-keypad key
};

struct KeyboardState {
  std::mutex lock;  // see the top; never held while a hook runs
  // Held keys, each code at most once, with the platform key number recorded
  // just before its press (0 when none was recorded).
  std::vector<int32_t> held;
  std::vector<int32_t> held_platform;
  int32_t recorded_platform_key = 0;
  // Scan-code queue: make and break codes, oldest first.
  std::array<uint8_t, kScanQueueSize> scan_codes{};
  size_t scan_first = 0, scan_count = 0;
  // Key-hit queue: a ring, oldest first.
  std::vector<KeyHit> key_hits = std::vector<KeyHit>(kKeyHitQueueSize);
  size_t hit_first = 0, hit_count = 0;
  // The keyboard device: 512 buttons; a history of states (1 byte per
  // button), room doubling from 2 up to 256, then the oldest dropped.
  bool device_registered = false;
  std::vector<std::array<uint8_t, kDeviceButtons>> device_history;
  size_t device_room = 0;
  FullScreenHook full_screen_hook = nullptr;
  RawMotionHook raw_motion_hook = nullptr;
};

KeyboardState& keyboard_state();
// Makes the keyboard state afresh (empty list and queues, no device, no
// hooks). Does not touch the low-memory image.
void keyboard_state_reset();

// FreeGLUT callbacks (window thread). x and y are ignored. Characters as
// typed (Delete is 127); special keys F1-F12 = 1-12, arrows 100-103, page up
// 104, page down 105, home 106, end 107, insert 108, and the modifiers left
// Shift 112, right Shift 113, left Ctrl 114, right Ctrl 115, left Alt 116,
// right Alt 117. Ctrl and Shift are judged from the held-key list.
void on_char_down(unsigned char key, int x, int y);
void on_char_up(unsigned char key, int x, int y);
void on_special_down(int key, int x, int y);
void on_special_up(int key, int x, int y);

// A key went down or up (codes as above). key_down may queue a key, set the
// stop request (Ctrl+Break), set or end the pause, or call the full-screen
// hook (Alt+Enter).
void key_down(int32_t code);
void key_up(int32_t code);

// 1 when the code is in the held-key list, else 0.
int32_t key_held(int32_t code);
// Adds the code (with the platform key number last recorded, which is then
// reset to 0) unless it is there already.
void held_add(int32_t code);
void held_remove(int32_t code);
// Records the platform key number for the next held_add (start-up and the
// lock-key rounds).
void held_record_platform_key(int32_t number);
// Rebuilds the three shift-state bytes from the held-key list.
void shift_state_update();

// Takes the next key as a temporary text: empty (no key), one character, or
// character 0 followed by the scan code (extended keys). Never blocks.
// Empty while an error is pending.
StringValue* key_take();

// Empties the KeyBuffer: head and tail := 30.
void key_buffer_reset();
// Number of keys waiting in the KeyBuffer.
int32_t key_buffer_count();
void key_hit_queue_clear();

// Makes the keyboard device record (start-up); device_key_record does
// nothing before it.
void keyboard_device_register();
// For every window message: key-down (256) and key-up (257) record the
// button named by bits 16-24 of extra (the scan code) in the device history.
// Returns 0: the caller carries on with its own handling.
int32_t device_key_record(int32_t message, int64_t extra);
// Kind 1: close request; kind 2: Pause (100019) or Break (100318) going down
// (direction > 0) or up; kind 3: raw pointer motion, passed to the raw-motion
// hook. Returns 0 when handled, -1 when not.
int32_t window_event_hook(int32_t kind, int32_t value, int32_t direction);

// Alt+Enter calls this hook (the window's full-screen cycle); nullptr: none.
void set_full_screen_hook(FullScreenHook hook);
void set_raw_motion_hook(RawMotionHook hook);

// The key code table: 528 rows of ten columns (see key_code_table.cpp).
constexpr size_t kKeyTableRows = 528;
constexpr size_t kKeyTableColumns = 10;
extern const int32_t kKeyCodeTable[kKeyTableRows][kKeyTableColumns];

}  // namespace facetor
