// Message boxes for tests: every box is recorded and answered from a queue.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

namespace facetor {

struct BoxCall {
  std::string text;
  std::string caption;
  BoxButtons buttons;
  bool system_modal;
};

class ScriptedMessageBoxer : public MessageBoxer {
 public:
  // Answers are taken in order; with none left a box is answered No.
  void push_answer(BoxAnswer answer);

  BoxAnswer show(std::string_view text, std::string_view caption, BoxButtons buttons,
                 bool system_modal) override;

  // A copy of every box shown so far, oldest first.
  std::vector<BoxCall> calls() const;
  size_t call_count() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<BoxAnswer> answers_;
  std::vector<BoxCall> calls_;
};

}  // namespace facetor
