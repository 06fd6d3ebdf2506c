// A text DXF file as what the format defines: a sequence of groups, each a
// group-code line followed by a value line. Lines end at CR, LF, CR LF or
// LF CR (one partner byte is swallowed, as the line reads of the channels
// do), a byte 26 ends the text, and every line is trimmed of spaces and tabs
// at both ends. Only the bytes of the lines being looked at are kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "converter/byte_stream.h"

namespace facetor {

struct DxfGroup {
  int32_t code = 0;
  std::string_view value;  // valid until the next call of next()
  int64_t line = 0;        // the line of the value (its code is on the line before)
};

enum class DxfRead { kGroup, kEnd, kFault };

class DxfGroupReader {
 public:
  explicit DxfGroupReader(ByteSource& source);

  // The next group; kEnd when no line is left, kFault when the text cannot be
  // read as groups (problem() says why and where).
  DxfRead next(DxfGroup& group);

  const std::string& problem() const { return problem_; }
  // Lines read so far.
  int64_t line() const { return line_; }

 private:
  enum class Line { kLine, kEnd, kFault };
  Line next_line(std::string_view& text);
  bool fill();  // more bytes after the kept ones; false at the end or a fault
  DxfRead fail(std::string message);
  static bool code_of(std::string_view text, int32_t& code);
  bool next_at_hand(DxfGroup& group);

  ByteSource& source_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_;
  size_t begin_ = 0;  // the first byte not yet looked at
  size_t end_ = 0;    // one past the last byte read
  size_t scanned_ = 0;  // bytes before it hold no line end of the current line
  std::string_view raw_;  // the last line as read, before the trim
  bool at_end_ = false;       // the source has no more bytes (or a 26 was met)
  bool read_failed_ = false;
  uint8_t partner_ = 0;       // the line-end byte to swallow next, if it comes
  bool first_line_ = true;
  int64_t line_ = 0;
  std::string problem_;
};

// The first line of a binary DXF file.
inline constexpr std::string_view kBinaryDxfSentinel = "AutoCAD Binary DXF";

}  // namespace facetor
