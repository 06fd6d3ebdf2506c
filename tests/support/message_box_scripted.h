// Message boxes for tests: every box is recorded and answered from a queue.
// Installed with set_message_boxer (platform/message_box.h); boxes may come
// from any thread.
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
  void push_answer(BoxAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
  }

  BoxAnswer show(std::string_view text, std::string_view caption, BoxButtons buttons,
                 bool system_modal) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(BoxCall{std::string(text), std::string(caption), buttons, system_modal});
    if (answers_.empty()) return BoxAnswer::No;
    BoxAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  // A copy of every box shown so far, oldest first.
  std::vector<BoxCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  size_t call_count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    answers_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<BoxAnswer> answers_;
  std::vector<BoxCall> calls_;
};

}  // namespace facetor
