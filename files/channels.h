// Numbered file channels: OPEN and CLOSE, sequential text reading and
// sequential text writing, over the slot-based file layer of platform/fs.
//
// Statement-level operations take channel numbers and raise runtime errors;
// while an error is pending they return at once without effect (the
// end-of-file test excepted). Only the program thread calls them.
#pragma once

#include <cstdint>

#include "runtime/string_value.h"

namespace facetor {

// Modes of channel_open.
constexpr int32_t kModeRandom = 1;
constexpr int32_t kModeBinary = 2;
constexpr int32_t kModeInput = 3;
constexpr int32_t kModeOutput = 4;
constexpr int32_t kModeAppend = 5;  // stored in the slot as kModeOutput

// Access argument of channel_open (0: from the mode).
constexpr int32_t kAccessReadWrite = 1;
constexpr int32_t kAccessRead = 2;
constexpr int32_t kAccessWrite = 3;

// Sharing argument of channel_open: 0 or 1 shared, 2 deny both, 3 deny
// reading, 4 deny writing (recorded, not enforced).
constexpr int32_t kShareNone = 0;

// Installs files_flush_all as the runtime's output-flush hook and as an exit
// handler. The first channel_open does it too; calling it again is harmless.
void files_init();
// Flushes every buffered byte, closes every descriptor and empties both
// tables (tests; also what a fresh start looks like). Does not uninstall the
// hooks.
void files_reset();
// Writes every byte held in the output buffers of all open channels to its
// file. Safe to call at any time, also from an exit handler.
void files_flush_all();

// OPEN. The conversion routine calls it as (name, 4, 3, 0, 12, 0, 0) and
// (name, 3, 2, 0, 13, 0, 0).
void channel_open(StringValue* name, int32_t mode, int32_t access, int32_t sharing,
                  int32_t channel, int64_t record_length, int32_t record_length_given);
// CLOSE. channel_given 0 closes every open channel (close-all), otherwise the
// one channel; a channel that is not open is ignored.
void channel_close(int32_t channel, int32_t channel_given);
// CLOSE without a channel list.
inline void channel_close_all() { channel_close(0, 0); }

// LINE INPUT #channel: reads one line (ended by CR, LF, CR LF or LF CR, or by
// the end of the text) into target with the ordinary string assignment.
// Returns how many of the target's bytes hold the line (for a fixed-length
// target, only padding spaces follow them), or -1 when the target was left
// as it was. A caller that knows the fixed-length target's bytes from
// spaces_from on to be spaces already passes it, and the padding stops
// there (-1: not known).
int32_t channel_line_read(int32_t channel, StringValue* target, int32_t spaces_from = -1);
// Called after every line-read statement; does nothing.
void after_line_read();
// EOF(channel): -1 when the channel's text is exhausted, else 0. Runs even
// while an error is pending.
int32_t channel_eof(int32_t channel);
// The byte reader under channel_line_read: 0..255, -1 at the end of the text,
// -2 when it raised an error.
int32_t read_text_byte(int32_t slot);
// Swallows the partner of the line-end byte last (13 after 10, 10 after 13).
void skip_line_end_partner(int32_t slot, int32_t last);

// PRINT #channel: one printed item. extra_space adds one space, zone pads to
// the next 14-column zone, newline ends the line with CR LF.
void channel_print(int32_t channel, StringValue* text, int32_t extra_space, int32_t zone,
                   int32_t newline);

// How far the channel's file has been read or written (its position); 0
// when the channel is not open. The routine passes it to the batch
// program's progress line.
int64_t channel_position(int32_t channel);

// True when both typed names (resolved as channel_open resolves them) name
// the same existing file on disk.
bool channel_names_same_file(const StringValue* a, const StringValue* b);

}  // namespace facetor
