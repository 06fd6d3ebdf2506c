// A text DXF file as what the format defines: a sequence of groups, each a
// group-code line followed by a value line. Lines end at CR, LF, CR LF or
// LF CR (one partner byte is swallowed, as the line reads of the channels
// do), a byte 26 ends the text, and every line is trimmed of spaces and tabs
// at both ends. A line holds at most kLongestDxfLine bytes (the longest
// value the format allows), so the buffer has a fixed size whatever the
// input: a longer line is a fault, found before more of it is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "converter/byte_stream.h"
#include "converter/dxf_values.h"

namespace facetor {

struct DxfGroup {
  int32_t code = 0;
  std::string_view value;  // valid until the next call of next()
  int64_t line = 0;        // the line of the value (its code is on the line before)
};

// kStopped: the source reported a stop request; nothing more is read.
enum class DxfRead { kGroup, kEnd, kFault, kStopped };

// The most bytes of a line, without its line end.
inline constexpr size_t kLongestDxfLine = 2049;

class DxfGroupReader {
 public:
  explicit DxfGroupReader(ByteSource& source);

  // The next group; kEnd when no line is left, kFault when the text cannot be
  // read as groups (problem() says why and where), kStopped when the source
  // was asked to stop (then and after).
  DxfRead next(DxfGroup& group);

  const std::string& problem() const { return problem_; }
  // Lines read so far.
  int64_t line() const { return line_; }
  // After a fault: whether it is the text ending after a group code,
  // before its value (a file cut short), and that code.
  bool ended_after_code() const { return ended_after_code_; }
  int32_t last_code() const { return last_code_; }
  // Whether the value of the group just read is the last line of the text
  // and has no line end: a file cut short may have cut it.
  bool value_unended() const { return value_unended_; }

 private:
  enum class Line { kLine, kEnd, kFault, kStopped };
  Line next_line(std::string_view& text);
  bool fill();  // more bytes after the kept ones; false at the end, a fault or a stop
  Line line_fault(Line got);  // the fault or stop that ended a line read
  DxfRead fail(std::string message);
  DxfRead read_fault();  // after a line read that failed, was stopped or too long
  static DxfNumber code_of(std::string_view text, int32_t& code);
  bool next_at_hand(DxfGroup& group);

  ByteSource& source_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t begin_ = 0;  // the first byte not yet looked at
  size_t end_ = 0;    // one past the last byte read
  size_t scanned_ = 0;  // bytes before it hold no line end of the current line
  std::string_view raw_;  // the last line as read, before the trim
  bool at_end_ = false;       // the source has no more bytes (or a 26 was met)
  bool read_failed_ = false;
  bool stopped_ = false;
  bool too_long_ = false;     // the line at begin_ is longer than a line may be
  uint8_t partner_ = 0;       // the line-end byte to swallow next, if it comes
  bool first_line_ = true;
  bool ended_after_code_ = false;
  int32_t last_code_ = 0;
  bool value_unended_ = false;
  bool last_line_unended_ = false;  // the line next_line() gave ended the text
  int64_t line_ = 0;
  std::string problem_;
};

// The first line of a binary DXF file.
inline constexpr std::string_view kBinaryDxfSentinel = "AutoCAD Binary DXF";

}  // namespace facetor
