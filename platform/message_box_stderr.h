// Message boxes for the batch program: each box becomes one line on standard
// error and is answered at once.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/message_box.h"

namespace facetor {

class StderrMessageBoxer : public MessageBoxer {
 public:
  // answer_yes: a Yes/No box is answered Yes (go on) instead of No.
  explicit StderrMessageBoxer(bool answer_yes = false, std::string program = "facetor-batch");

  // Writes "PROGRAM: CAPTION: LINE1: LINE2 ..." as one line; a last body line
  // "Continue?" is left out.
  BoxAnswer show(std::string_view text, std::string_view caption, BoxButtons buttons,
                 bool system_modal) override;

  // The line show() writes for a box.
  std::string format_line(std::string_view text, std::string_view caption) const;

  // Yes/No boxes shown so far (the unhandled-error dialogs).
  int unhandled_errors() const { return unhandled_.load(std::memory_order_relaxed); }
  // Boxes whose caption starts with "Critical Error" shown so far.
  int critical_errors() const { return critical_.load(std::memory_order_relaxed); }

 private:
  bool answer_yes_;
  std::string program_;
  // Boxes may come from any thread; the counts are plain relaxed counters
  // read by the batch program after its run.
  std::atomic<int> unhandled_{0};
  std::atomic<int> critical_{0};
};

}  // namespace facetor
