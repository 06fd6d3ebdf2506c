#include "converter/drawing/dxf_groups.h"

#include <cstring>

#include "converter/text/dxf_text.h"
#include "runtime/byte_scan.h"

namespace facetor {

namespace {

// A line of the longest length, its line end and what a read brings in
// always fit.
constexpr size_t kBufferSize = 256 * 1024;
static_assert(kBufferSize > 4 * kLongestDxfLine);
constexpr uint8_t kEndOfText = 26;

// The first CR or LF in [p, end), or end.
const uint8_t* find_line_end(const uint8_t* p, const uint8_t* end) {
  return p + offset_of_first_of(p, static_cast<size_t>(end - p), '\r', '\n');
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(const uint8_t* p, size_t n) {
  size_t a = 0;
  while (a < n && is_blank(p[a])) ++a;
  while (n > a && is_blank(p[n - 1])) --n;
  return {reinterpret_cast<const char*>(p + a), n - a};
}

}  // namespace

DxfGroupReader::DxfGroupReader(ByteSource& source)
    : source_(source), buffer_(new uint8_t[kBufferSize]), base_(buffer_.get()) {}

std::string_view DxfGroupReader::unread() const {
  return {reinterpret_cast<const char*>(base_ + begin_), end_ - begin_};
}

std::string_view DxfGroupReader::before_unread(size_t n) const {
  const size_t from = begin_ > n ? begin_ - n : 0;
  return {reinterpret_cast<const char*>(base_ + from), begin_ - from};
}

void DxfGroupReader::use_feed(DxfByteFeed* feed, const DxfByteFeed::Region& first) {
  const int64_t at = unread_offset();
  feed_ = feed;
  after_ = first.after;
  base_ = first.bytes;
  base_offset_ = first.offset;
  begin_ = static_cast<size_t>(at - first.offset);
  scanned_ = begin_;
  end_ = first.count;
}

bool DxfGroupReader::jump(int64_t offset, int64_t lines) {
  if (offset < base_offset_ || offset > base_offset_ + static_cast<int64_t>(end_)) return false;
  begin_ = scanned_ = static_cast<size_t>(offset - base_offset_);
  partner_ = 0;
  line_ = lines;
  return true;
}

// The next region of the feed, keeping the bytes not looked at yet.
bool DxfGroupReader::fill_from_feed() {
  const int64_t old_end = base_offset_ + static_cast<int64_t>(end_);
  if (after_ == DxfByteFeed::After::kMore) {
    const int64_t keep = base_offset_ + static_cast<int64_t>(begin_);
    const int64_t scanned = base_offset_ + static_cast<int64_t>(scanned_);
    const DxfByteFeed::Region r = feed_->next_region(keep);
    base_ = r.bytes;
    base_offset_ = r.offset;
    begin_ = static_cast<size_t>(keep - r.offset);
    scanned_ = static_cast<size_t>(scanned - r.offset);
    end_ = r.count;
    after_ = r.after;
  }
  if (base_offset_ + static_cast<int64_t>(end_) > old_end) return true;
  switch (after_) {
    case DxfByteFeed::After::kMore:
    case DxfByteFeed::After::kEnd: at_end_ = true; break;
    case DxfByteFeed::After::kFailed: read_failed_ = true; break;
    case DxfByteFeed::After::kStopped: stopped_ = true; break;
  }
  return false;
}

bool DxfGroupReader::fill() {
  if (at_end_ || read_failed_ || stopped_) return false;
  if (feed_ != nullptr) return fill_from_feed();
  // 1. Keep only the bytes not looked at yet, at the front: at most one
  //    line's worth, as a longer line is a fault before the buffer fills.
  uint8_t* const buffer = buffer_.get();
  if (begin_ > 0) {
    std::memmove(buffer, buffer + begin_, end_ - begin_);
    scanned_ -= begin_;
    end_ -= begin_;
    base_offset_ += static_cast<int64_t>(begin_);
    begin_ = 0;
  }
  // 2. Read; a byte 26 ends the text where it stands.
  const ptrdiff_t got = source_.read(buffer + end_, kBufferSize - end_);
  if (got == ByteSource::kStopped) {
    stopped_ = true;
    return false;
  }
  if (got < 0) {
    read_failed_ = true;
    return false;
  }
  if (got == 0) {
    at_end_ = true;
    return false;
  }
  const uint8_t* fresh = buffer + end_;
  const void* stop = std::memchr(fresh, kEndOfText, static_cast<size_t>(got));
  if (stop != nullptr) {
    end_ += static_cast<size_t>(static_cast<const uint8_t*>(stop) - fresh);
    at_end_ = true;
  } else {
    end_ += static_cast<size_t>(got);
  }
  return true;
}

DxfGroupReader::Line DxfGroupReader::line_fault(Line got) {
  if (stopped_) return Line::kStopped;
  if (read_failed_) return Line::kFault;
  return got;
}

DxfGroupReader::Line DxfGroupReader::next_line(std::string_view& text) {
  // 1. The partner of the last line end, when the bytes read so far ended
  //    right after that line end.
  if (partner_ != 0) {
    if (begin_ == end_ && !fill() && (stopped_ || read_failed_)) return line_fault(Line::kFault);
    if (begin_ < end_ && base_[begin_] == partner_) ++begin_;
    partner_ = 0;
  }
  // 2. The line up to its end; a line cut by the end of the bytes read so
  //    far is looked at again, from where the search stopped, after more
  //    bytes come. A line is given up as too long as soon as more bytes
  //    than a line may hold have come without its end.
  scanned_ = begin_;
  for (;;) {
    const uint8_t* base = base_;
    const uint8_t* stop = find_line_end(base + scanned_, base + end_);
    if (stop < base + end_) {
      const size_t at = static_cast<size_t>(stop - base);
      if (at - begin_ > kLongestDxfLine) {
        too_long_ = true;
        return Line::kFault;
      }
      line_offset_ = base_offset_ + static_cast<int64_t>(begin_);
      text = trimmed(base + begin_, at - begin_);
      raw_ = {reinterpret_cast<const char*>(base + begin_), at - begin_};
      // The partner byte (LF after CR, CR after LF) is swallowed now when
      // it is at hand, else when the next line is asked for.
      const uint8_t partner = *stop == '\r' ? '\n' : '\r';
      size_t next = at + 1;
      if (next < end_) {
        if (base[next] == partner) ++next;
      } else {
        partner_ = partner;
      }
      begin_ = next;
      ++line_;
      return Line::kLine;
    }
    scanned_ = end_;
    if (end_ - begin_ > kLongestDxfLine) {
      too_long_ = true;
      return Line::kFault;
    }
    if (!fill()) {
      if (stopped_ || read_failed_) return line_fault(Line::kFault);
      if (begin_ == end_) return Line::kEnd;
      // The last line, without a line end.
      last_line_unended_ = true;
      line_offset_ = base_offset_ + static_cast<int64_t>(begin_);
      text = trimmed(base_ + begin_, end_ - begin_);
      raw_ = {reinterpret_cast<const char*>(base_ + begin_), end_ - begin_};
      begin_ = end_;
      ++line_;
      return Line::kLine;
    }
  }
}

// A group code: the usual codes of one to three digits take the short way.
StrictNumber DxfGroupReader::code_of(std::string_view text, int32_t& code) {
  if (!text.empty() && text.size() <= 3) {
    int32_t v = 0;
    bool digits = true;
    for (char c : text) {
      const unsigned d = static_cast<unsigned>(c) - '0';
      if (d > 9) {
        digits = false;
        break;
      }
      v = v * 10 + static_cast<int32_t>(d);
    }
    if (digits) {
      code = v;
      return StrictNumber::kNumber;
    }
  }
  int64_t wide = 0;
  const StrictNumber read = strict_whole_number(text, wide);
  if (read != StrictNumber::kNumber) return read;
  if (wide < INT32_MIN || wide > INT32_MAX) return StrictNumber::kOutOfRange;
  code = static_cast<int32_t>(wide);
  return StrictNumber::kNumber;
}

DxfRead DxfGroupReader::fail(std::string message) {
  problem_ = std::move(message);
  return DxfRead::kFault;
}

DxfRead DxfGroupReader::read_fault() {
  if (stopped_) return DxfRead::kStopped;
  if (too_long_) {
    return fail("line " + std::to_string(line_ + 1) + ": longer than " + std::to_string(kLongestDxfLine) +
                " bytes, the most a line of a DXF file holds");
  }
  return fail("cannot be read: " + source_.problem());
}

DxfRead DxfGroupReader::next(DxfGroup& group) {
  if (stopped_) return DxfRead::kStopped;
  // The usual group: both lines, with their line ends and partner bytes,
  // lie in the bytes read. Anything else is left to the general way, which
  // starts again from the same byte.
  if (partner_ == 0 && !first_line_) {
    const uint8_t* p = base_ + begin_;
    if (take_group_at_hand(p, base_ + end_, group.code, group.value)) {
      group.offset = base_offset_ + static_cast<int64_t>(begin_);
      line_ += 2;
      group.line = line_;
      begin_ = static_cast<size_t>(p - base_);
      return DxfRead::kGroup;
    }
  }
  std::string_view code_text;
  Line got = next_line(code_text);
  if (first_line_ && got == Line::kLine) {
    first_line_ = false;
    if (raw_.starts_with(kBinaryDxfSentinel))
      return fail("a binary DXF file; only DXF files in text form can be read");
    // A byte-order mark before the first group code is not part of it.
    if (code_text.starts_with("\xEF\xBB\xBF")) code_text = trimmed(
        reinterpret_cast<const uint8_t*>(code_text.data()) + 3, code_text.size() - 3);
  }
  // Empty lines at the very end of the text carry nothing; anywhere else an
  // empty code line is a fault.
  int64_t empty_line = 0;
  while (got == Line::kLine && code_text.empty()) {
    if (empty_line == 0) empty_line = line_;
    got = next_line(code_text);
  }
  if (got == Line::kFault || got == Line::kStopped) return read_fault();
  if (got == Line::kEnd) return DxfRead::kEnd;
  if (empty_line != 0) return fail("line " + std::to_string(empty_line) + ": the group code is missing (an empty line)");
  const int64_t code_line = line_;
  const int64_t code_offset = line_offset_;
  int32_t code = 0;
  const StrictNumber read = code_of(code_text, code);
  if (read == StrictNumber::kNotANumber)
    return fail("line " + std::to_string(code_line) + ": the group code " + dxf_quoted(code_text) +
                " is not a whole number");
  if (read == StrictNumber::kOutOfRange)
    return fail("line " + std::to_string(code_line) + ": the group code " + dxf_quoted(code_text) +
                " is beyond the range of group codes");
  got = next_line(group.value);
  if (got == Line::kFault || got == Line::kStopped) return read_fault();
  if (got == Line::kEnd) {
    ended_after_code_ = true;
    last_code_ = code;
    return fail("line " + std::to_string(code_line) + ": the file ends after the group code " +
                std::to_string(code) + ", before its value");
  }
  group.code = code;
  group.line = line_;
  group.offset = code_offset;
  value_unended_ = last_line_unended_;
  return DxfRead::kGroup;
}

}  // namespace facetor
