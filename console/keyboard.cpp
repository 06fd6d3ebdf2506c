#include "console/keyboard.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "console/low_memory.h"
#include "runtime/errors.h"
#include "runtime/never_destroyed.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

constexpr int32_t kKeypadFirst = 100256;   // keypad with Num Lock: 0-9 . / * - + Enter
constexpr int32_t kKeypadDigitLast = 100266;
constexpr int32_t kKeypadLast = 100271;
constexpr int32_t kKeypadNavFirst = 200000;  // keypad without Num Lock
constexpr int32_t kKeypadNavLast = 200010;
constexpr int32_t kExtendedFirst = 256;
constexpr int32_t kExtendedLast = 65535;

// Table columns.
constexpr int kColumnScan = 1;
constexpr int kColumnNone = 2;
constexpr int kColumnShift = 3;
constexpr int kColumnCtrl = 4;
constexpr int kColumnAlt = 5;
constexpr int kColumnKeypad = 6;
constexpr int kColumnKeypadShift = 9;

// FreeGLUT special key numbers -> key codes; 0 where the number means nothing.
struct SpecialKey {
  int number;
  int32_t code;
};
constexpr SpecialKey kSpecialKeys[] = {
    {11, 0x8500}, {12, 0x8600},
    {100, 0x4B00}, {101, 0x4800}, {102, 0x4D00}, {103, 0x5000},
    {104, 0x4900}, {105, 0x5100}, {106, 0x4700}, {107, 0x4F00}, {108, 0x5200},
    {112, kKeyLeftShift}, {113, kKeyRightShift}, {114, kKeyLeftCtrl},
    {115, kKeyRightCtrl}, {116, kKeyLeftAlt}, {117, kKeyRightAlt},
};

// Key-hit codes of the keypad without Num Lock (200000-200010).
constexpr int32_t kKeypadNavCodes[11] = {0x5200, 0x4F00, 0x5000, 0x5100, 0x4B00, 0x4C00,
                                         0x4D00, 0x4700, 0x4800, 0x4900, 0x5300};
// Key-hit codes of the keypad with Num Lock (100256-100271).
constexpr int32_t kKeypadCharCodes[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', '.', '/', '*', '-', '+', 13};

// Never destroyed: the window thread may still deliver keys while the
// process exits.
KeyboardState& state() {
  static NeverDestroyed<KeyboardState> s;
  return *s;
}

std::atomic_ref<uint8_t> index_byte(size_t offset) {
  return std::atomic_ref<uint8_t>(low_memory()[offset]);
}

uint8_t ring_next(uint8_t index) {
  const uint8_t next = static_cast<uint8_t>(index + 2);
  return next == kKeyBufferPastLast ? kKeyBufferFirst : next;
}

// --- Everything below up to the public calls runs with state().lock held. ---

bool is_held(const KeyboardState& k, int32_t code) {
  return std::find(k.held.begin(), k.held.end(), code) != k.held.end();
}
bool shift_held(const KeyboardState& k) {
  return is_held(k, kKeyRightShift) || is_held(k, kKeyLeftShift);
}
bool ctrl_held(const KeyboardState& k) {
  return is_held(k, kKeyRightCtrl) || is_held(k, kKeyLeftCtrl);
}
bool alt_held(const KeyboardState& k) {
  return is_held(k, kKeyRightAlt) || is_held(k, kKeyLeftAlt);
}

void add_held(KeyboardState& k, int32_t code) {
  if (is_held(k, code)) return;
  k.held.push_back(code);
  k.held_platform.push_back(k.recorded_platform_key);
  k.recorded_platform_key = 0;
}

void remove_held(KeyboardState& k, int32_t code) {
  const auto at = std::find(k.held.begin(), k.held.end(), code);
  if (at == k.held.end()) return;
  const auto index = at - k.held.begin();
  k.held.erase(at);
  k.held_platform.erase(k.held_platform.begin() + index);
}

void toggle_held(KeyboardState& k, int32_t code) {
  if (is_held(k, code)) {
    remove_held(k, code);
  } else {
    add_held(k, code);
  }
}

void update_shift_state(const KeyboardState& k) {
  auto bit = [&](int32_t code, int n) { return is_held(k, code) ? 1u << n : 0u; };
  const unsigned one = bit(kKeyRightShift, 0) | bit(kKeyLeftShift, 1) |
                       (ctrl_held(k) ? 4u : 0u) | (alt_held(k) ? 8u : 0u) |
                       bit(kKeyScrollLockOn, 4) | bit(kKeyNumLockOn, 5) |
                       bit(kKeyCapsLockOn, 6) | bit(kKeyInsertModeOn, 7);
  const unsigned two = bit(kKeyLeftCtrl, 0) | bit(kKeyLeftAlt, 1) | bit(kKeySysRq, 2) |
                       bit(kKeyPause, 3) | bit(kKeyScrollLock, 4) | bit(kKeyInsert, 7);
  const unsigned three = bit(kKeyRightCtrl, 0) | bit(kKeyRightAlt, 1) | (1u << 4);
  uint8_t* image = low_memory();
  image[kShiftState1] = static_cast<uint8_t>(one);
  image[kShiftState2] = static_cast<uint8_t>(two);
  image[kShiftState3] = static_cast<uint8_t>(three);
}

void push_scan(KeyboardState& k, uint8_t code) {
  if (k.scan_count > 0 &&
      k.scan_codes[(k.scan_first + k.scan_count - 1) % kScanQueueSize] == code) {
    return;  // a held key's repeats add nothing
  }
  if (k.scan_count == kScanQueueSize) {
    k.scan_first = (k.scan_first + 1) % kScanQueueSize;
    --k.scan_count;
  }
  k.scan_codes[(k.scan_first + k.scan_count) % kScanQueueSize] = code;
  ++k.scan_count;
}

void push_hit(KeyboardState& k, int32_t code, uint8_t keypad) {
  if (k.hit_count == kKeyHitQueueSize) {
    k.hit_first = (k.hit_first + 1) % kKeyHitQueueSize;
    --k.hit_count;
  }
  k.key_hits[(k.hit_first + k.hit_count) % kKeyHitQueueSize] = KeyHit{code, keypad};
  ++k.hit_count;
}

// The key-hit form of a code: keypad codes become what they type.
KeyHit key_hit_of(int32_t code) {
  if (code >= kKeypadFirst && code <= kKeypadLast) {
    return KeyHit{kKeypadCharCodes[code - kKeypadFirst], 1};
  }
  if (code >= kKeypadNavFirst && code <= kKeypadNavLast) {
    return KeyHit{kKeypadNavCodes[code - kKeypadNavFirst], 1};
  }
  if (code == kKeyCodeZero) return KeyHit{0, 0};
  return KeyHit{code, 0};
}

// Make code of a modifier or lock key; 0 for the other codes above 65535.
uint8_t modifier_make_code(int32_t code) {
  switch (code) {
    case kKeyLeftShift: return 42;
    case kKeyRightShift: return 54;
    case kKeyLeftAlt: case kKeyRightAlt: return 56;
    case kKeyLeftCtrl: case kKeyRightCtrl: return 29;
    case kKeyNumLockOn: return 69;
    case kKeyCapsLockOn: return 58;
    case kKeyScrollLock: return 70;
    default: return 0;
  }
}

// Stores one key in the ring; a full ring drops it. Window thread only.
void put_key(uint8_t character, uint8_t scan) {
  uint8_t* image = low_memory();
  const uint8_t tail = index_byte(kKeyBufferTail).load(std::memory_order_relaxed);
  const uint8_t next = ring_next(tail);
  // Acquire: the reader has finished with the slot it gave back.
  if (next == index_byte(kKeyBufferHead).load(std::memory_order_acquire)) return;
  image[kKeyAreaBase + tail] = character;
  image[kKeyAreaBase + static_cast<uint8_t>(tail + 1)] = scan;
  // Release: the slot's bytes are seen before the new tail.
  index_byte(kKeyBufferTail).store(next, std::memory_order_release);
  // A line editor blocked until a key comes looks at the ring again.
  process_keys_notify();
}

// The end of key_down: turns the code into (character, scan) and queues it.
// was_held tells whether Insert or Scroll Lock was already down (a repeat).
void queue_key(KeyboardState& k, int32_t code, bool was_held) {
  // 1. The pipeline's stand-in for character 0 becomes 0 again, and the
  // modifiers are read once for the whole key.
  if (code == kKeyCodeZero) code = 0;
  const bool shift = shift_held(k), ctrl = ctrl_held(k), alt = alt_held(k);
  // 2. Characters.
  if (code >= 0 && code <= 255) {
    const int32_t* row = kKeyCodeTable[code];
    uint8_t character = static_cast<uint8_t>(code);
    uint8_t scan = static_cast<uint8_t>(row[kColumnScan]);
    if (scan != 0) {
      push_scan(k, scan);
      int column = kColumnNone;
      if (shift) column = kColumnShift;
      if (ctrl) column = kColumnCtrl;
      if (alt) column = kColumnAlt;
      const int32_t value = row[column];
      if (value == 0) return;
      if (value >= 256) {
        character = 0;
        scan = static_cast<uint8_t>(value >> 8);
      } else {
        character = static_cast<uint8_t>(value);
      }
    }
    put_key(character, scan);
    return;
  }
  // 3. Keypad codes become extended codes of the keypad rows.
  bool keypad = false;
  if (code >= kKeypadFirst && code <= kKeypadLast) {
    keypad = code <= kKeypadDigitLast;
    code = (code - 100000) * 256;
  } else if (code >= kKeypadNavFirst && code <= kKeypadNavLast) {
    code = (code - 199744) * 256;
  } else if (code > kExtendedLast) {
    // 4. Modifier and lock keys: no key, only the shift state.
    if (code == kKeyScrollLock && !was_held && !ctrl) toggle_held(k, kKeyScrollLockOn);
    const uint8_t make = modifier_make_code(code);
    if (make != 0) push_scan(k, make);
    update_shift_state(k);
    return;
  } else if (code < kExtendedFirst) {
    return;  // negative codes name no key
  }
  // 5. Extended keys.
  uint8_t character = 0;
  uint8_t scan = static_cast<uint8_t>(code >> 8);
  const int32_t* row = kKeyCodeTable[256 + code / 256];
  if (row[kColumnNone] != 0) {
    push_scan(k, static_cast<uint8_t>(row[kColumnScan]));
    if (code == kKeyInsert && !was_held && !shift && !ctrl && !alt) {
      toggle_held(k, kKeyInsertModeOn);
      update_shift_state(k);
    }
    int column = kColumnNone;
    if (shift) column = kColumnShift;
    if (keypad) column = kColumnKeypad;
    if (keypad && shift) column = kColumnKeypadShift;
    if (ctrl) column = kColumnCtrl;
    if (alt) column = kColumnAlt;
    const int32_t value = row[column];
    if (value == 0) return;
    if (value >= 256) {
      scan = static_cast<uint8_t>(value >> 8);
    } else {
      character = static_cast<uint8_t>(value);
      scan = static_cast<uint8_t>(row[kColumnScan]);
    }
  }
  // 6. Queue the key: an extended key whose row is empty goes in as
  // (0, the code's scan byte).
  put_key(character, scan);
}

// Returns true when the full-screen hook is due (called after the lock is
// released).
bool key_down_locked(KeyboardState& k, int32_t code) {
  // 1. Character 0 travels as its stand-in code, so that 0 never means
  // "no key" in the held list.
  if (code == 0) code = kKeyCodeZero;
  // 2. Whether Insert or Scroll Lock is a repeat, asked before this press
  // joins the held list: a repeat does not toggle the mode again.
  bool was_held = false;
  if (code == kKeyInsert || code == kKeyScrollLock) was_held = is_held(k, code);
  // 3. The key is held from now on; the modifier tests below include it.
  add_held(k, code);
  ProcessFlags& flags = process_flags();
  const bool ctrl = ctrl_held(k);
  // 4. Stop keys.
  if (code == kKeyBreak || ((code == kKeyScrollLock || code == kKeyCtrlStop) && ctrl)) {
    request_stop();
    return false;
  }
  // 5. Pause keys.
  if (code == kKeyPause || (code == kKeyNumLockOn && ctrl)) {
    flags.pause_flag.fetch_or(1, std::memory_order_relaxed);
    error_state().event_flag.store(1, std::memory_order_relaxed);
    return false;
  }
  // 6. Any key ends a pause and is lost; the paused checkpoint goes on.
  if (flags.pause_flag.load(std::memory_order_relaxed) & 1) {
    flags.pause_flag.fetch_and(static_cast<uint8_t>(~1u), std::memory_order_relaxed);
    process_flags_notify();
    return false;
  }
  // 7. Alt+Enter: the window's full-screen cycle.
  if (alt_held(k) && code == 13) return true;
  // 8. Key traps: none is ever enabled, so every key goes on.
  const KeyHit hit = key_hit_of(code);
  push_hit(k, hit.code, hit.keypad);
  // 9. Turn the code into a two-byte key and queue it.
  queue_key(k, code, was_held);
  return false;
}

void key_up_locked(KeyboardState& k, int32_t code) {
  // 1. Character 0 by its stand-in code, as it was held; the key is held no
  // longer.
  if (code == 0) code = kKeyCodeZero;
  remove_held(k, code);
  // 2. The key-hit record of the release: the press's code, negated.
  const KeyHit hit = key_hit_of(code);
  push_hit(k, -hit.code, hit.keypad);
  // 3. Break codes.
  const int32_t c = code == kKeyCodeZero ? 0 : code;
  if (c >= 0 && c <= 255) {
    const int32_t scan = kKeyCodeTable[c][kColumnScan];
    if (scan != 0) push_scan(k, static_cast<uint8_t>(scan + 128));
    return;
  }
  int32_t extended = -1;
  if (c >= kKeypadFirst && c <= kKeypadLast) {
    extended = (c - 100000) * 256;
  } else if (c >= kKeypadNavFirst && c <= kKeypadNavLast) {
    extended = (c - 199744) * 256;
  } else if (c >= kExtendedFirst && c <= kExtendedLast) {
    extended = c;
  }
  if (extended >= 0) {
    const int32_t* row = kKeyCodeTable[256 + extended / 256];
    if (row[kColumnNone] != 0) push_scan(k, static_cast<uint8_t>(row[kColumnScan] + 128));
    if (c == kKeyInsert) update_shift_state(k);
    return;
  }
  if (c > kExtendedLast) {
    const uint8_t make = modifier_make_code(c);
    if (make != 0) push_scan(k, static_cast<uint8_t>(make + 128));
    update_shift_state(k);
  }
}

void char_event(unsigned char key, bool down) {
  int32_t code = key & 255;
  {
    KeyboardState& k = state();
    std::lock_guard<std::mutex> guard(k.lock);
    // Ctrl turns letters into control codes; the table's Ctrl column makes
    // them again, so take them back to the letters here.
    if (ctrl_held(k)) {
      if (code == 10) {
        code = 13;
      } else if (code >= 1 && code <= 26) {
        code += shift_held(k) ? 64 : 96;
      }
    }
  }
  if (code == 127) code = kKeyDelete;
  if (down) {
    key_down(code);
  } else {
    key_up(code);
  }
}

int32_t special_code(int key) {
  if (key >= 1 && key <= 10) return 0x3B00 + 256 * (key - 1);
  for (const SpecialKey& s : kSpecialKeys) {
    if (s.number == key) return s.code;
  }
  return -1;
}

}  // namespace

KeyboardState& keyboard_state() { return state(); }

void keyboard_state_reset() {
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  k.held.clear();
  k.held_platform.clear();
  k.recorded_platform_key = 0;
  k.scan_codes.fill(0);
  k.scan_first = k.scan_count = 0;
  k.key_hits.assign(kKeyHitQueueSize, KeyHit{0, 0});
  k.hit_first = k.hit_count = 0;
  k.device_registered = false;
  k.device_history.clear();
  k.device_room = 0;
  k.full_screen_hook = nullptr;
  k.raw_motion_hook = nullptr;
}

void on_char_down(unsigned char key, int /*x*/, int /*y*/) { char_event(key, true); }
void on_char_up(unsigned char key, int /*x*/, int /*y*/) { char_event(key, false); }

void on_special_down(int key, int /*x*/, int /*y*/) {
  const int32_t code = special_code(key);
  if (code >= 0) key_down(code);
}
void on_special_up(int key, int /*x*/, int /*y*/) {
  const int32_t code = special_code(key);
  if (code >= 0) key_up(code);
}

void key_down(int32_t code) {
  KeyboardState& k = state();
  FullScreenHook hook = nullptr;
  {
    std::lock_guard<std::mutex> guard(k.lock);
    if (key_down_locked(k, code)) hook = k.full_screen_hook;
  }
  if (hook != nullptr) hook();
}

void key_up(int32_t code) {
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  key_up_locked(k, code);
}

int32_t key_held(int32_t code) {
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  return is_held(k, code) ? 1 : 0;
}

void held_add(int32_t code) {
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  add_held(k, code);
}

void held_remove(int32_t code) {
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  remove_held(k, code);
}

void held_record_platform_key(int32_t number) {
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  k.recorded_platform_key = number;
}

void shift_state_update() {
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  update_shift_state(k);
}

StringValue* key_take() {
  // 1. While an error is pending: the empty text, and no key is taken.
  if (error_pending()) return string_new(0, true);
  // 2. Give the window thread a moment to deliver a key.
  std::this_thread::yield();
  // 3. An empty ring (head at the tail) gives the empty text.
  StringValue* key = string_new(2, true);
  const uint8_t head = index_byte(kKeyBufferHead).load(std::memory_order_relaxed);
  // Acquire: the slot's bytes stored before the tail moved are visible.
  const uint8_t tail = index_byte(kKeyBufferTail).load(std::memory_order_acquire);
  if (head == tail) {
    key->length = 0;
    return key;
  }
  // 4. The key at the head: a character alone (1 byte), or 0 and a scan
  // byte for an extended key (2 bytes).
  const uint8_t* image = low_memory();
  const uint8_t character = image[kKeyAreaBase + head];
  const uint8_t scan = image[kKeyAreaBase + static_cast<uint8_t>(head + 1)];
  key->text[0] = character;
  key->text[1] = scan;
  key->length = character != 0 || scan == 0 ? 1 : 2;
  // 5. Release: the slot is read before the writer may reuse it.
  index_byte(kKeyBufferHead).store(ring_next(head), std::memory_order_release);
  return key;
}

void key_buffer_reset() {
  uint8_t* image = low_memory();
  image[kKeyBufferHead + 1] = 0;
  image[kKeyBufferTail + 1] = 0;
  index_byte(kKeyBufferHead).store(kKeyBufferFirst, std::memory_order_release);
  index_byte(kKeyBufferTail).store(kKeyBufferFirst, std::memory_order_release);
}

int32_t key_buffer_count() {
  const int32_t head = index_byte(kKeyBufferHead).load(std::memory_order_acquire);
  const int32_t tail = index_byte(kKeyBufferTail).load(std::memory_order_acquire);
  const int32_t slots = (kKeyBufferPastLast - kKeyBufferFirst) / 2;
  return (((tail - head) / 2) % slots + slots) % slots;
}

void key_hit_queue_clear() {
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  k.hit_first = k.hit_count = 0;
}

void keyboard_device_register() {
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  k.device_registered = true;
  k.device_history.clear();
  k.device_room = 2;
  k.device_history.reserve(k.device_room);
}

int32_t device_key_record(int32_t message, int64_t extra) {
  if (message != kMessageKeyDown && message != kMessageKeyUp) return 0;
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  if (!k.device_registered) return 0;
  const size_t button = static_cast<size_t>((extra >> 16) & 511);
  const uint8_t down = message == kMessageKeyDown ? 1 : 0;
  std::array<uint8_t, kDeviceButtons> latest{};
  if (!k.device_history.empty()) latest = k.device_history.back();
  if (latest[button] == down) return 0;
  latest[button] = down;
  if (k.device_history.size() >= k.device_room) {
    if (k.device_room < kDeviceHistoryMax) {
      k.device_room = std::min(k.device_room * 2, kDeviceHistoryMax);
      k.device_history.reserve(k.device_room);
    } else {
      k.device_history.erase(k.device_history.begin());
    }
  }
  k.device_history.push_back(latest);
  return 0;
}

int32_t window_event_hook(int32_t kind, int32_t value, int32_t direction) {
  switch (kind) {
    case kEventClose:
      process_flags().close_request.fetch_or(1, std::memory_order_relaxed);
      process_flags_notify();
      return 0;
    case kEventPauseKey:
      if (value != kKeyPause && value != kKeyBreak) return -1;
      if (direction > 0) {
        key_down(value);
      } else {
        key_up(value);
      }
      return 0;
    case kEventRawMotion: {
      RawMotionHook hook;
      {
        KeyboardState& k = state();
        std::lock_guard<std::mutex> guard(k.lock);
        hook = k.raw_motion_hook;
      }
      if (hook != nullptr) hook(value, direction);
      return 0;
    }
    default:
      return -1;
  }
}

void set_full_screen_hook(FullScreenHook hook) {
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  k.full_screen_hook = hook;
}

void set_raw_motion_hook(RawMotionHook hook) {
  KeyboardState& k = state();
  std::lock_guard<std::mutex> guard(k.lock);
  k.raw_motion_hook = hook;
}

}  // namespace facetor
