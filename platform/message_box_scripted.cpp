/*
 * Records each box and takes its answer from a queue without waiting; one mutex guards both the
 * record and the queue, so threads may share the object.
 */
#include "platform/message_box_scripted.h"

namespace facetor {

void ScriptedMessageBoxer::push_answer(BoxAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

BoxAnswer ScriptedMessageBoxer::show(std::string_view text, std::string_view caption, BoxButtons buttons,
                                     bool system_modal) {
  std::lock_guard lock(mutex_);
  calls_.push_back(BoxCall{std::string(text), std::string(caption), buttons, system_modal});
  // The box is already recorded, so one that finds no queued answer still shows in calls().
  if (answers_.empty()) return BoxAnswer::No;
  BoxAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::vector<BoxCall> ScriptedMessageBoxer::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

size_t ScriptedMessageBoxer::call_count() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

void ScriptedMessageBoxer::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  answers_.clear();
}

}  // namespace facetor
