#include "converter/routine/hand_over.h"

#include <cstring>
#include <vector>

#include "console/screen_pages.h"
#include "converter/routine/conversion_variables.h"
#include "converter/routine/routine_state.h"
#include "files/channels.h"
#include "files/file_table.h"
#include "platform/fs.h"
#include "runtime/errors.h"
#include "runtime/string_value.h"

namespace facetor {

namespace {

constexpr int32_t kMarkerLength = sizeof kHandOverMarker - 1;
constexpr int32_t kFileNameLength = 12;
constexpr int32_t kScreenColumns = 80;
constexpr int32_t kScreenRows = 25;
constexpr int32_t kScreenCellBytes = kScreenColumns * kScreenRows * 2;

bool is_hand_over_tail(const StringValue* line) {
  int32_t n = line->length;
  if (n < kHandOverTailLength) return false;
  const uint8_t* t = line->text;
  return std::memcmp(t + n - 4, ".tmp", 4) == 0 &&
         std::memcmp(t + n - kHandOverTailLength, kHandOverMarker, kMarkerLength) == 0;
}

// The lowest channel number nothing is open on.
int32_t lowest_free_channel() {
  int32_t n = 1;
  while (channel_state(n) == 1) ++n;
  return n;
}

// Reads exactly count bytes at the current position; a short file raises 62.
bool read_exact(int32_t slot, void* into, int64_t count) {
  if (error_pending()) return false;
  int32_t status = slot_read(slot, -1, into, count);
  if (status == 0) return true;
  raise_error(status == kFsShortRead ? kErrInputPastEndOfFile : kErrPathFileAccessError);
  return false;
}

bool read_i32(int32_t slot, int32_t& value) {
  uint8_t b[4];
  if (!read_exact(slot, b, 4)) return false;
  value = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool refuse() {
  raise_error(kErrIllegalFunctionCall);
  return false;
}

// The screen-state block: only an 80 by 25 text screen is taken over.
bool read_screen(int32_t slot) {
  int32_t mode = 0, width = 0, height = 0, font = 0, column = 0, row = 0;
  if (!read_i32(slot, mode) || !read_i32(slot, width) || !read_i32(slot, height) ||
      !read_i32(slot, font) || !read_i32(slot, column) || !read_i32(slot, row))
    return false;
  if (mode != 0 || width != kScreenColumns || height != kScreenRows || font != 16 || column < 1 ||
      column > kScreenColumns || row < 1 || row > kScreenRows)
    return refuse();
  uint8_t cells[kScreenCellBytes];
  if (!read_exact(slot, cells, sizeof cells)) return false;
  ScreenPage* page = display_page();
  std::memcpy(page->cells, cells, sizeof cells);
  page->cursor_column = static_cast<int16_t>(column);
  page->cursor_row = static_cast<int16_t>(row);
  page->hold = 0;
  return true;
}

// Where each variable of the hand-over list is stored, and its width.
struct Slot {
  void* storage;
  int32_t width;
};

Slot variable_slot(ConversionVariables& v, int32_t number) {
  float* singles[] = {&v.code1, &v.code2, &v.code3, &v.x1, &v.y1, &v.z1, &v.x2,
                      &v.y2,    &v.z2,    &v.x3,    &v.y3, &v.z3, &v.corner_count, &v.vertex_count};
  if (number == 0) return {v.line_storage, kLineBufferLength};
  if (number >= 1 && number <= 14) return {singles[number - 1], 4};
  if (number == 15) return {&v.face_count, 4};
  if (number == 16) return {&v.face_vertex, 8};
  if (number == 17) return {&v.face_number, 8};
  return {nullptr, 0};
}

bool read_variables(int32_t slot) {
  ConversionVariables& v = *allocate_conversion_variables();
  for (;;) {
    int32_t marker = 0;
    if (!read_i32(slot, marker)) return false;
    if (marker != 1) return true;
    int32_t number = 0, width = 0;
    if (!read_i32(slot, number) || !read_i32(slot, width)) return false;
    Slot target = variable_slot(v, number);
    if (target.storage == nullptr || width != target.width) return refuse();
    uint8_t value[kLineBufferLength];
    if (!read_exact(slot, value, width)) return false;
    std::memcpy(target.storage, value, static_cast<size_t>(width));
  }
}

}  // namespace

void check_hand_over() {
  StringValue* line = routine_state().command_line;
  if (line == nullptr || !is_hand_over_tail(line)) return;

  // 1. The file named by the last twelve characters, on the lowest free channel.
  int32_t channel = lowest_free_channel();
  char file_name[kFileNameLength];
  std::memcpy(file_name, line->text + line->length - kFileNameLength, kFileNameLength);
  // Binary mode would create a missing file: a tail naming no file is
  // "File not found" and leaves nothing behind.
  std::vector<char> path = fs_resolve_name(reinterpret_cast<const uint8_t*>(file_name), kFileNameLength);
  if (!fs_path_exists(path.data())) {
    raise_error(kErrFileNotFound);
    return;
  }
  StringValue* name = string_literal(file_name, kFileNameLength);
  channel_open(name, kModeBinary, 0, kShareNone, channel, 0, 0);
  string_free(name);
  if (error_pending()) return;
  int32_t slot = channel_slot(channel);

  // 2. The passing program's working directory.
  char directory[kHandOverDirectoryMax + 1] = {};
  int32_t unused = 0, length = 0;
  bool ok = read_i32(slot, unused) && read_i32(slot, length);
  if (ok && (length < 0 || length > kHandOverDirectoryMax)) ok = refuse();
  ok = ok && read_exact(slot, directory, length);
  // 3. The screen, 4. the variables.
  ok = ok && read_screen(slot) && read_variables(slot);
  if (!ok) {
    // The error is pending, so CLOSE would do nothing: release the slot here.
    slot_close(slot);
    return;
  }

  // 5. Close, delete, and work where the passing program worked.
  channel_close(channel, 1);
  fs_remove_file(path.data());
  if (length > 0 && !fs_change_directory(directory)) {
    // The current directory stays.
  }

  // 6. The command line loses the tail and the blank before it.
  int32_t keep = line->length - kHandOverTailLength;
  if (keep > 0) --keep;
  string_assign(line, string_mid(line, 1, keep, true));
}

}  // namespace facetor
