// A text DXF file as what the format defines: a sequence of groups, each a
// group-code line followed by a value line. Lines end at CR, LF, CR LF or
// LF CR (one partner byte is swallowed, as the line reads of the channels
// do), a byte 26 ends the text, and every line is trimmed of spaces and tabs
// at both ends. A line holds at most kLongestDxfLine bytes (the longest
// value the format allows), so the buffer has a fixed size whatever the
// input: a longer line is a fault, found before more of it is read.
//
// The reader takes its bytes from the source into a buffer of its own, or
// from a feed that holds them in memory already (a parallel run's windows,
// any_layout_parallel.h), where it reads them in place. The groups depend
// only on the bytes and on how the text ends (its end, a failed read, a stop
// request), not on how they were handed over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "converter/drawing/byte_stream.h"
#include "runtime/byte_scan.h"
#include "runtime/number_strict.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace facetor {

struct DxfGroup {
  int32_t code = 0;
  std::string_view value;  // valid until the next call of next()
  int64_t line = 0;        // the line of the value (its code is on the line before)
  int64_t offset = 0;      // the byte of the text where the code's line starts
};

// kStopped: the source reported a stop request; nothing more is read.
enum class DxfRead { kGroup, kEnd, kFault, kStopped };

// The most bytes of a line, without its line end.
inline constexpr size_t kLongestDxfLine = 2049;

// Bytes of the text already in memory, in regions one after the other.
class DxfByteFeed {
 public:
  // How the text goes on after a region's bytes.
  enum class After { kMore, kEnd, kFailed, kStopped };
  struct Region {
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    int64_t offset = 0;  // bytes[0] is this byte of the text
    After after = After::kMore;
  };
  virtual ~DxfByteFeed() = default;
  // The region after the current one (whose `after` was kMore): it holds
  // the text's bytes from `from` on (a byte of the current region, or its
  // end; `from` is at most kLongestDxfLine + 2 bytes before that end).
  virtual Region next_region(int64_t from) = 0;
};

// The usual group, read where it stands: both lines, their line ends and the
// byte after each line end (which tells whether it has a partner) lie in
// [p, limit), and the code is an optional sign and one to nine digits. Then
// the group is taken, p moves to the next group's code line and `lines`
// grows by two; anything else is left to the general way of the reader.
// The bytes hold no byte 26 (the end of the text comes before it).
[[gnu::always_inline]] inline bool take_group_at_hand(const uint8_t*& p, const uint8_t* limit, int32_t& code,
                                                     std::string_view& value) {
  auto line_end = [](const uint8_t* from, const uint8_t* to) {
    return from + offset_of_first_of(from, static_cast<size_t>(to - from), '\r', '\n');
  };
  auto blank = [](uint8_t c) { return c == ' ' || c == '\t'; };
  const uint8_t* code_end;
  const uint8_t* value_end = nullptr;
  const uint8_t* text;
#if defined(__SSE2__)
  // Most groups are in their first 32 bytes: both line ends found in one
  // look at them. Their bytes and the one after them are in [p, limit).
  if (limit - p > 33) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const uint32_t ends =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(a, lf)))) |
        (static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, lf))))
         << 16);
    if (ends == 0) return false;  // a line of more than 32 bytes: the general way
    const unsigned code_at = static_cast<unsigned>(__builtin_ctz(ends));
    code_end = p + code_at;
    unsigned value_at = code_at + 1;
    if (p[value_at] == (p[code_at] == '\r' ? '\n' : '\r')) ++value_at;
    text = p + value_at;
    if (value_at < 32) {
      const uint32_t rest = ends & (~uint32_t{0} << value_at);
      if (rest != 0) value_end = p + __builtin_ctz(rest);
    }
  } else
#endif
  {
    code_end = line_end(p, limit);
    if (limit - code_end < 2 || static_cast<size_t>(code_end - p) > kLongestDxfLine) return false;
    text = code_end + 1;
    if (*text == (*code_end == '\r' ? '\n' : '\r')) ++text;
  }
  const uint8_t* a = p;
  const uint8_t* b = code_end;
  while (a < b && blank(*a)) ++a;
  while (b > a && blank(b[-1])) --b;
  bool negative = false;
  if (a < b && (*a == '-' || *a == '+')) negative = *a++ == '-';
  if (a == b || b - a > 9) return false;
  int32_t v = 0;
  for (; a < b; ++a) {
    const unsigned d = static_cast<unsigned>(*a) - '0';
    if (d > 9) return false;
    v = v * 10 + static_cast<int32_t>(d);
  }
  if (value_end == nullptr) {
    value_end = line_end(text, limit);
    if (limit - value_end < 2 || static_cast<size_t>(value_end - text) > kLongestDxfLine) return false;
  }
  const uint8_t* next = value_end + 1;
  if (*next == (*value_end == '\r' ? '\n' : '\r')) ++next;
  const uint8_t* e = value_end;
  while (text < e && blank(*text)) ++text;
  while (e > text && blank(e[-1])) --e;
  code = negative ? -v : v;
  value = {reinterpret_cast<const char*>(text), static_cast<size_t>(e - text)};
  p = next;
  return true;
}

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

  // --- reading from a feed --------------------------------------------------
  // The bytes read from the source but not yet looked at, and where they
  // stand in the text; the text ends after them when source_done().
  std::string_view unread() const;
  // Up to n bytes before them, as far as the buffer still holds them.
  std::string_view before_unread(size_t n) const;
  int64_t unread_offset() const { return base_offset_ + static_cast<int64_t>(begin_); }
  bool source_done() const { return at_end_ || read_failed_ || stopped_; }
  // From now on the bytes come from `feed`, starting with `first`, which
  // holds the unread bytes at its start.
  void use_feed(DxfByteFeed* feed, const DxfByteFeed::Region& first);
  // Goes on at `offset` (a line start of the current region, where a group
  // code's line starts) with `lines` lines read before it. False when the
  // region does not hold it.
  bool jump(int64_t offset, int64_t lines);
  // Whether the current region holds that byte of the text (or its end).
  bool holds(int64_t offset) const {
    return offset >= base_offset_ && offset <= base_offset_ + static_cast<int64_t>(end_);
  }

 private:
  enum class Line { kLine, kEnd, kFault, kStopped };
  Line next_line(std::string_view& text);
  bool fill();  // more bytes after the kept ones; false at the end, a fault or a stop
  bool fill_from_feed();
  Line line_fault(Line got);  // the fault or stop that ended a line read
  DxfRead fail(std::string message);
  DxfRead read_fault();  // after a line read that failed, was stopped or too long
  static StrictNumber code_of(std::string_view text, int32_t& code);

  ByteSource& source_;
  std::unique_ptr<uint8_t[]> buffer_;
  DxfByteFeed* feed_ = nullptr;
  DxfByteFeed::After after_ = DxfByteFeed::After::kMore;  // of the feed's current region
  const uint8_t* base_;     // the bytes: the buffer, or the feed's region
  int64_t base_offset_ = 0;  // base_[0] is this byte of the text
  size_t begin_ = 0;  // the first byte not yet looked at
  size_t end_ = 0;    // one past the last byte read
  size_t scanned_ = 0;  // bytes before it hold no line end of the current line
  int64_t line_offset_ = 0;  // where the last line read starts in the text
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
