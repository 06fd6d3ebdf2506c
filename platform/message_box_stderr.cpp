#include "platform/message_box_stderr.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/system_calls.h"

namespace facetor {

StderrMessageBoxer::StderrMessageBoxer(bool answer_yes, std::string program)
    : answer_yes_(answer_yes), program_(std::move(program)) {}

namespace {

// Lays the line out piece by piece: "PROGRAM: CAPTION: LINE1: LINE2 ...",
// the dialog's closing "Continue?" left out, then LF.
template <class Put>
void lay_out_line(std::string_view program, std::string_view text, std::string_view caption, Put put) {
  put(program);
  put(": ");
  put(caption);
  // Body lines are joined with ": "; the dialog's closing question is not
  // part of what a script needs to read.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    bool last = end == text.size();
    if (!(last && part == "Continue?" && start > 0)) {
      put(": ");
      put(part);
    }
    start = end + 1;
  }
  put("\n");
}

// Writes all bytes to standard error, retrying interrupted calls.
void write_to_stderr(const char* p, size_t left) {
  while (left > 0) {
    const ssize_t written = sys_write(STDERR_FILENO, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace

std::string StderrMessageBoxer::format_line(std::string_view text, std::string_view caption) const {
  std::string line;
  lay_out_line(program_, text, caption, [&line](std::string_view piece) { line += piece; });
  return line;
}

BoxAnswer StderrMessageBoxer::show(std::string_view text, std::string_view caption, BoxButtons buttons,
                                   bool /*system_modal*/) {
  if (buttons == BoxButtons::YesNo) unhandled_.fetch_add(1, std::memory_order_relaxed);
  if (caption.starts_with("Critical Error")) critical_.fetch_add(1, std::memory_order_relaxed);

  // One write per line, so lines from several threads never interleave. A
  // line that fits is laid out on the stack: a box that reports the end of
  // the memory must not need any.
  char fixed[1024];
  size_t used = 0;
  bool fits = true;
  lay_out_line(program_, text, caption, [&](std::string_view piece) {
    if (!fits || used + piece.size() > sizeof fixed) {
      fits = false;
      return;
    }
    std::memcpy(fixed + used, piece.data(), piece.size());
    used += piece.size();
  });
  if (fits) {
    write_to_stderr(fixed, used);
  } else {
    const std::string line = format_line(text, caption);
    write_to_stderr(line.data(), line.size());
  }

  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  return answer_yes_ ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace facetor
