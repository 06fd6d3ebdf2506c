#include "files/channels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "files/file_table.h"
#include "runtime/byte_copy.h"
#include "runtime/byte_scan.h"
#include "runtime/errors.h"
#include "runtime/output_flush.h"
#include "runtime/never_destroyed.h"

namespace facetor {

namespace {

// The most bytes a line keeps in a variable-length target; the rest of a
// longer line is read and dropped, so a file without line ends cannot
// exhaust memory or overflow the 32-bit length.
constexpr size_t kLineKeepMax = 16 * 1024 * 1024;

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kEndOfText = 26;



// The channel layer's own record (the tables are in the file layer's
// record). Program thread only; files_reset starts it afresh.
struct FilesState {
  bool hook_installed = false;
  // Filler spaces for the extra-space and zone rules.
  uint8_t spaces[32];
  // The line being collected, reused from read to read.
  std::vector<uint8_t> line;
  FilesState() { std::memset(spaces, ' ', sizeof spaces); }
};

// Never destroyed: the exit handlers run while other threads may still be
// between statements.
FilesState& files_state() {
  static NeverDestroyed<FilesState> state;
  return *state;
}

// What OPEN asks of slot_open for each mode.
struct ModeOpening {
  int32_t mode;
  int32_t access_bits;
  SlotCreation creation;
};
constexpr ModeOpening kModeOpenings[] = {
    // mode       access bits                      creation
    {kModeRandom, kSlotAccessRead | kSlotAccessWrite, kSlotTryBoth},
    {kModeBinary, kSlotAccessRead | kSlotAccessWrite, kSlotTryBoth},
    {kModeInput, kSlotAccessRead, kSlotMustExist},
    {kModeOutput, kSlotAccessWrite, kSlotCreateEmpty},
    {kModeAppend, kSlotAccessWrite, kSlotOpenAlways},
};

// The access bits of a non-zero access argument (1 to 3; any other keeps
// the mode's bits).
constexpr int32_t kAccessArgumentBits[] = {
    0,                               // unused: 0 takes the mode's bits
    kSlotAccessRead | kSlotAccessWrite,  // kAccessReadWrite
    kSlotAccessRead,                   // kAccessRead
    kSlotAccessWrite,                  // kAccessWrite
};
static_assert(std::size(kAccessArgumentBits) == kAccessWrite + 1);

// The lock bits of the sharing argument (0 to 4; any other is shared).
constexpr int32_t kSharingLockBits[] = {
    0,                            // 0: shared
    0,                            // 1: shared
    kSlotLockRead | kSlotLockWrite,   // 2: deny both
    kSlotLockRead,                  // 3: deny reading
    kSlotLockWrite,                 // 4: deny writing
};
static_assert(std::size(kSharingLockBits) == 5);

// The error of a failed slot_open; any status not listed is "File not found".
struct OpenFailure {
  int32_t status;
  ErrorNumber error;
};
constexpr OpenFailure kOpenFailures[] = {
    // status             error
    {kFsPathNotFound, kErrPathNotFound},
    {kFsPermission, kErrPermissionDenied},
    {kFsDeviceUnavailable, kErrDeviceUnavailable},
    {kFsBadName, kErrBadFileName},
};

// The error of a failed write (print, close) and of a failed byte read.
ErrorNumber transfer_error(int32_t status) {
  switch (status) {
    case kFsBadHandle:
      return kErrInvalidHandle;
    case kFsWrongDirection:
      return kErrBadFileMode;
    case kFsNegative:
      return kErrIllegalFunctionCall;
    case kFsPermission:
      return kErrPermissionDenied;
    default:
      return kErrPathFileAccessError;
  }
}

// The slot linked to channel n, or -1 when the channel is not open (the
// table grows for a number above its size, as the channel state does).
inline int32_t linked_slot(int32_t n) {
  const FileTable& s = file_table();
  if (n >= 1 && static_cast<size_t>(n) <= s.channels.size()) return s.channels[n - 1];
  channel_state(n);
  return -1;
}

// The offset of the first CR, LF or 26 in bytes[0, count), or count.
[[gnu::always_inline]] inline size_t find_line_stop(const uint8_t* bytes, size_t count) {
  return offset_of_first_of(bytes, count, kCr, kLf, kEndOfText);
}

// Collects line bytes into the reused line store, keeping at most keep bytes.
struct LineSink {
  std::vector<uint8_t>& store;
  size_t keep;
  size_t stored = 0;
  void add(const uint8_t* bytes, size_t n) {
    const size_t take = std::min(n, keep - stored);
    if (take == 0) return;
    if (store.size() < stored + take) {
      store.resize(std::min(keep, std::max(stored + take, store.size() * 2 + 256)));
    }
    std::memcpy(store.data() + stored, bytes, take);
    stored += take;
  }
};

// The column after printing length bytes from column: CR goes back to 1, LF
// does not move it. Most texts hold neither, and then it moves on by the
// length.
int64_t column_after(int64_t column, const uint8_t* bytes, int32_t length) {
  if (length <= 0) return column + length;
  if (!contains_either(bytes, static_cast<size_t>(length), kCr, kLf)) return column + length;
  int32_t from = 0;
  for (int32_t i = length - 1; i >= 0; --i) {
    if (bytes[i] == kCr) {
      column = 1;
      from = i + 1;
      break;
    }
  }
  int64_t advance = length - from;
  for (int32_t i = from; i < length; ++i) advance -= bytes[i] == kLf;
  return column + advance;
}

// Puts the collected line into the target by the ordinary assignment rules:
// a fixed-length target keeps its length (cut or padded with spaces).
// Returns how many bytes of the target hold the line. A fixed-length target
// whose bytes from spaces_from on are known to be spaces (-1: not known) is
// padded only up to there.
[[gnu::always_inline]] inline int32_t assign_line(StringValue* target, const uint8_t* bytes, size_t n,
                                                  int32_t spaces_from) {
  if (target->fixed_length) {
    const size_t length = static_cast<size_t>(std::max(target->length, 0));
    const size_t copy = std::min(n, length);
    const size_t pad_end =
        spaces_from >= 0 && static_cast<size_t>(spaces_from) < length ? static_cast<size_t>(spaces_from) : length;
    if (copy < pad_end) fill_spaces(target->text + copy, pad_end - copy);
    if (bytes != nullptr) copy_bytes(target->text, bytes, copy);
    return static_cast<int32_t>(copy);
  }
  if (n == 0) {
    string_assign(target, string_empty_shared());
    return 0;
  }
  StringValue* line = string_new(static_cast<uint32_t>(n), true);
  std::memcpy(line->text, bytes, n);
  string_assign(target, line);
  return target->length;
}

}  // namespace

void files_init() {
  file_table();  // built before the exit handler is registered, so it outlives it
  FilesState& f = files_state();
  set_output_flush_hook(files_flush_all);
  f.hook_installed = true;
  // One registration per process: exit handlers cannot be removed.
  static const bool registered = std::atexit(files_flush_all) == 0;
  (void)registered;
}

void files_reset() {
  file_table_reset();
  FilesState& f = files_state();
  f.line.clear();
  f.line.shrink_to_fit();
}

void files_flush_all() {
  // Also the exit handler: a process ended from another thread leaves the
  // buffers to the program thread that owns them (runtime/output_flush.h).
  if (output_flush_here()) slot_flush_all();
}

void channel_open(StringValue* name, int32_t mode, int32_t access, int32_t sharing,
                  int32_t channel, int64_t record_length, int32_t record_length_given) {
  if (error_pending()) return;
  if (!files_state().hook_installed) files_init();
  if (mode == 0) mode = kModeRandom;
  if (record_length_given != 0 && (record_length == 0 || record_length < -1)) {
    raise_error(kErrIllegalFunctionCall);
    return;
  }
  switch (channel_state(channel)) {
    case kChannelBelowOne:
      raise_error(kErrBadFileNameOrNumber);
      return;
    case 1:
      raise_error(kErrFileAlreadyOpen);
      return;
    case kChannelTooLarge:
      // The channel table cannot grow that far.
      raise_error(kErrOutOfMemory);
      return;
    default:
      break;
  }

  const ModeOpening* opening = nullptr;
  for (const ModeOpening& m : kModeOpenings) {
    if (m.mode == mode) opening = &m;
  }
  if (opening == nullptr) {
    // No such mode.
    raise_error(kErrIllegalFunctionCall);
    return;
  }
  int32_t access_bits = opening->access_bits;
  SlotCreation creation = opening->creation;
  if (access != 0) {
    if (access >= 1 && access < static_cast<int32_t>(std::size(kAccessArgumentBits))) {
      access_bits = kAccessArgumentBits[access];
    }
    // Rights asked for are not traded for fewer.
    if (creation == kSlotTryBoth) creation = kSlotOpenAlways;
  }
  const int32_t lock_bits =
      sharing >= 0 && sharing < static_cast<int32_t>(std::size(kSharingLockBits)) ? kSharingLockBits[sharing] : 0;

  const uint8_t* bytes = name != nullptr ? name->text : nullptr;
  const size_t length = name != nullptr ? static_cast<size_t>(std::max(name->length, 0)) : 0;
  static const uint8_t kNoName = 0;
  const int32_t slot = slot_open(bytes != nullptr ? bytes : &kNoName, length, access_bits,
                                 lock_bits, creation);
  if (slot < 0) {
    ErrorNumber error = kErrFileNotFound;  // and every status not in the table
    for (const OpenFailure& o : kOpenFailures) {
      if (o.status == slot) error = o.error;
    }
    raise_error(error);
    return;
  }

  channel_link(channel, slot);
  FileChannel& f = *slot_record(slot);
  f.mode = static_cast<uint8_t>(mode == kModeAppend ? kModeOutput : mode);
  f.column = 1;
  if (mode == kModeRandom) {
    f.record_length = (record_length_given != 0 && record_length != -1) ? record_length : 128;
  }
  if (mode == kModeAppend) {
    // A seek that failed would write over the file's bytes: it is an error.
    const int64_t end = slot_length(slot);
    if (end > 0) {
      if (const int32_t r = slot_seek(slot, end); r != 0) {
        raise_error(transfer_error(r));
        return;
      }
    }
  }
  // The first byte is looked at without taking it. A file that cannot seek
  // has no length to ask, and an empty one is no failure.
  const bool stream = slot_is_stream(slot);
  if (mode == kModeInput && (stream || slot_length(slot) != 0)) {
    const uint8_t* first;
    size_t count;
    const int32_t r = slot_peek(slot, &first, &count);
    if (r == kFsShortRead && stream) return;
    if (r != 0) {
      raise_error(r == kFsPermission ? kErrPermissionDenied : kErrPathFileAccessError);
      return;
    }
    if (*first == kEndOfText) f.end_passed = 1;
  }
}

void channel_close(int32_t channel, int32_t channel_given) {
  if (error_pending()) return;
  // Closing writes out what the channel still buffers; when that fails the
  // bytes are lost, which is reported rather than passed over in silence.
  auto close_slot = [](int32_t slot) {
    const int32_t r = slot_close(slot);
    if (r != 0 && r != kFsBadHandle) raise_error(transfer_error(r));
  };
  if (channel_given == 0) {
    const int32_t size = channel_table_size();
    for (int32_t n = 1; n <= size; ++n) {
      const int32_t slot = channel_slot(n);
      if (slot >= 0) close_slot(slot);
    }
    return;
  }
  // A number above the table is not open; the table need not grow for it.
  const int32_t slot = channel_slot(channel);
  if (slot >= 0) close_slot(slot);
}

// The byte at the position, not taken: 0..255; -1 at the end of the text
// (none left, or byte 26: the end-passed flag is then set); -2 after raising
// the error of a failed read. A byte left is not taken, as if it were read
// and then stepped back over.
int32_t peek_text_byte(int32_t slot) {
  const uint8_t* at;
  size_t count;
  const int32_t r = slot_peek(slot, &at, &count);
  FileChannel* f = slot_record(slot);
  if (r == kFsShortRead) {
    f->end_passed = 1;
    return -1;
  }
  if (r != 0) {
    raise_error(transfer_error(r));
    return -2;
  }
  if (*at == kEndOfText) {
    f->end_passed = 1;
    return -1;
  }
  f->end_passed = 0;
  return *at;
}

int32_t read_text_byte(int32_t slot) {
  const int32_t b = peek_text_byte(slot);
  if (b >= 0) slot_consume(slot, 1);
  return b;
}

void skip_line_end_partner(int32_t slot, int32_t last) {
  const int32_t partner = last == kLf ? kCr : kLf;
  // The byte after a line end is looked at, not taken; when it is the
  // partner it is taken, and the byte after it looked at too, so that a
  // pair at the very end leaves end_passed set.
  if (peek_text_byte(slot) != partner) return;
  slot_consume(slot, 1);
  peek_text_byte(slot);
}

void after_line_read() {}

// The line read one byte at a time (runs of ordinary bytes that are read
// ahead are taken whole): lines that cross the end of the read-ahead, lines
// of unbuffered files, and the end of the text.
[[gnu::noinline]] int32_t line_read_bytewise(int32_t slot, StringValue* target,
                                             int32_t spaces_from) {
  FilesState& fsx = files_state();
  const size_t keep =
      target->fixed_length ? static_cast<size_t>(std::max(target->length, 0)) : kLineKeepMax;
  LineSink line{fsx.line, keep};

  int32_t b = read_text_byte(slot);
  if (b == -2) return -1;
  if (b == -1) {
    const int32_t stored = assign_line(target, fsx.line.data(), 0, spaces_from);
    raise_error(kErrInputPastEndOfFile);
    return stored;
  }
  for (;;) {
    if (b == kLf || b == kCr) {
      skip_line_end_partner(slot, b);
      break;
    }
    if (b == -1) break;
    const uint8_t byte = static_cast<uint8_t>(b);
    line.add(&byte, 1);
    // Take the run of ordinary bytes that is already read ahead in one go.
    const uint8_t* at;
    size_t count;
    if (slot_read_ahead(slot, &at, &count)) {
      const size_t run = find_line_stop(at, count);
      if (run != 0) {
        line.add(at, run);
        slot_consume(slot, run);
      }
    }
    b = read_text_byte(slot);
    if (b == -2) return -1;  // the partial line is dropped
  }
  return assign_line(target, fsx.line.data(), line.stored, spaces_from);
}

int32_t channel_line_read(int32_t channel, StringValue* target, int32_t spaces_from) {
  if (error_pending()) return -1;
  const int32_t slot = linked_slot(channel);
  if (slot < 0) {
    raise_error(kErrBadFileNameOrNumber);
    return -1;
  }
  FileChannel* f = &file_table().table[slot];
  if (!f->can_read) {
    raise_error(kErrPathFileAccessError);
    return -1;
  }
  if (f->mode != kModeInput) {
    // Binary-mode line reads are not provided; random and output are wrong.
    raise_error(f->mode == kModeBinary ? kErrFeatureUnavailable : kErrBadFileMode);
    return -1;
  }

  // 1. The common case: the whole line, its end and the byte after it are
  // read ahead. The outcome is the one of the byte-by-byte reads below.
  const uint8_t* at;
  size_t count;
  if (slot_read_ahead(slot, &at, &count)) {
    const size_t i = find_line_stop(at, count);
    const uint8_t stop = i < count ? at[i] : 0;
    if (i < count && !(i == 0 && stop == kEndOfText)) {
      size_t next = i;  // offset of the next unread byte
      bool passed = false;
      bool done = true;
      if (stop == kEndOfText) {
        passed = true;  // the 26 is met and stays unread
      } else if (i + 1 >= count) {
        done = false;
      } else {
        const uint8_t partner = stop == kLf ? kCr : kLf;
        const uint8_t b1 = at[i + 1];
        next = i + 1;
        if (b1 == kEndOfText) {
          passed = true;
        } else if (b1 == partner) {
          if (i + 2 >= count) {
            done = false;
          } else {
            next = i + 2;
            passed = at[i + 2] == kEndOfText;
          }
        }
      }
      if (done) {
        slot_consume(slot, next, passed);
        return assign_line(target, at, i, spaces_from);
      }
    }
  }

  // 2. Byte by byte, with whole runs taken from the read-ahead.
  return line_read_bytewise(slot, target, spaces_from);
}

int32_t channel_eof(int32_t channel) {
  const int32_t slot = linked_slot(channel);
  if (slot < 0) {
    raise_error(kErrBadFileNameOrNumber);
    return 0;
  }
  const FileChannel* f = &file_table().table[slot];
  if (f->mode == kModeInput) {
    // Bytes read ahead at the position mean it is not at the length; only
    // otherwise is the file's length asked.
    const uint8_t* at;
    size_t count;
    if (!slot_read_ahead(slot, &at, &count) && slot_at_length(slot) == 1) return -1;
  }
  return f->end_passed ? -1 : 0;
}

// The filler spaces of the extra-space and zone rules after the text, with
// the column moved over them: the next character lands one column on, or at
// the next zone (1, 15, 29, ...).
static int64_t filler_spaces(FileChannel* f, int32_t extra_space, int32_t zone) {
  int64_t spaces = 0;
  if (extra_space != 0) {
    spaces = 1;
    ++f->column;
  }
  if (zone != 0) {
    ++spaces;
    ++f->column;
    const int64_t into = (f->column - 1) % 14;
    if (into != 0) {
      spaces += 14 - into;
      f->column += 14 - into;
    }
  }
  return spaces;
}

void channel_print(int32_t channel, StringValue* text, int32_t extra_space, int32_t zone,
                   int32_t newline) {
  if (error_pending() || channel < 0) return;
  const int32_t slot = linked_slot(channel);
  if (slot < 0) {
    raise_error(kErrBadFileNameOrNumber);
    return;
  }
  FileChannel* f = &file_table().table[slot];
  if (f->mode != kModeOutput) {
    raise_error(kErrBadFileMode);
    return;
  }
  if (!f->can_write) {
    raise_error(kErrPathFileAccessError);
    return;
  }
  const int32_t length = text != nullptr ? std::max(text->length, 0) : 0;
  const size_t most = static_cast<size_t>(length) + (extra_space != 0) + (zone != 0 ? 15 : 0) +
                      (newline != 0 ? 2 : 0);
  static const uint8_t kLineEnd[2] = {kCr, kLf};

  // 1. The common case: the whole print fits behind the buffered bytes, so
  // it is laid there in one go (no write-out, no failure).
  uint8_t* at;
  size_t room;
  if (slot_write_fits(slot, most) && slot_write_span(slot, &at, &room)) {
    size_t n = 0;
    if (length != 0) {
      copy_bytes_apart(at, text->text, static_cast<size_t>(length));
      n = static_cast<size_t>(length);
      f->column = column_after(f->column, text->text, length);
    }
    const int64_t spaces = filler_spaces(f, extra_space, zone);
    if (spaces != 0) {
      std::memcpy(at + n, files_state().spaces, static_cast<size_t>(spaces));
      n += static_cast<size_t>(spaces);
    }
    if (newline != 0) {
      at[n] = kCr;
      at[n + 1] = kLf;
      n += 2;
      f->column = 1;
    }
    slot_write_commit(slot, n);
    return;
  }

  // 2. Otherwise the whole print goes into the write buffer or none of it:
  // when room cannot be made (a failed write-out), this print is the one
  // that fails, and no earlier print loses a byte.
  if (const int32_t r = slot_write_room(slot, most); r != 0) {
    raise_error(transfer_error(r));
    return;
  }
  if (length != 0) {
    const int32_t r = slot_write_append(slot, text->text, static_cast<size_t>(length));
    if (r != 0) {
      raise_error(transfer_error(r));
      return;
    }
    f->column = column_after(f->column, text->text, length);
  }
  const int64_t spaces = filler_spaces(f, extra_space, zone);
  if (spaces != 0) {
    const int32_t r = slot_write_append(slot, files_state().spaces, static_cast<size_t>(spaces));
    if (r != 0) {
      raise_error(transfer_error(r));
      return;
    }
  }
  if (newline != 0) {
    const int32_t r = slot_write_append(slot, kLineEnd, 2);
    if (r != 0) {
      raise_error(transfer_error(r));
      return;
    }
    f->column = 1;
  }
}

int64_t channel_position(int32_t channel) {
  const int32_t slot = channel_slot(channel);
  return slot < 0 ? 0 : std::max<int64_t>(slot_position(slot), 0);
}

bool channel_names_same_file(const StringValue* a, const StringValue* b) {
  if (a == nullptr || b == nullptr || a->length <= 0 || b->length <= 0) return false;
  return fs_same_file(a->text, static_cast<size_t>(a->length), b->text,
                      static_cast<size_t>(b->length));
}

}  // namespace facetor
