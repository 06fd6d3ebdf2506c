#include "platform/message_box_stderr.h"

#include <cerrno>
#include <unistd.h>

#include <utility>

namespace facetor {

StderrMessageBoxer::StderrMessageBoxer(bool answer_yes, std::string program)
    : answer_yes_(answer_yes), program_(std::move(program)) {}

std::string StderrMessageBoxer::format_line(std::string_view text, std::string_view caption) const {
  std::string line = program_ + ": ";
  line += caption;
  // Body lines are joined with ": "; the dialog's closing question is not
  // part of what a script needs to read.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    bool last = end == text.size();
    if (!(last && part == "Continue?" && start > 0)) {
      line += ": ";
      line += part;
    }
    start = end + 1;
  }
  line += '\n';
  return line;
}

BoxAnswer StderrMessageBoxer::show(std::string_view text, std::string_view caption, BoxButtons buttons,
                                   bool /*system_modal*/) {
  if (buttons == BoxButtons::YesNo) unhandled_.fetch_add(1, std::memory_order_relaxed);
  if (caption.starts_with("Critical Error")) critical_.fetch_add(1, std::memory_order_relaxed);

  // One write per line, so lines from several threads never interleave.
  std::string line = format_line(text, caption);
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += written;
    left -= static_cast<size_t>(written);
  }

  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  return answer_yes_ ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace facetor
