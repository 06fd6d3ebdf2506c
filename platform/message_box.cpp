#include "platform/message_box.h"

#include <atomic>

#include "platform/message_box_stderr.h"

namespace facetor {

namespace {
// Written by the program entries and tests (set_message_boxer) before boxes
// can appear; read by whichever thread shows a box. Acquire/release so the
// answerer's construction is visible to the reading thread.
std::atomic<MessageBoxer*> current_boxer{nullptr};

MessageBoxer& default_boxer() {
  static StderrMessageBoxer boxer(false);
  return boxer;
}
}  // namespace

void set_message_boxer(MessageBoxer* boxer) { current_boxer.store(boxer, std::memory_order_release); }

BoxAnswer message_box(std::string_view text, std::string_view caption, BoxButtons buttons, bool system_modal) {
  MessageBoxer* boxer = current_boxer.load(std::memory_order_acquire);
  if (boxer == nullptr) boxer = &default_boxer();
  return boxer->show(text, caption, buttons, system_modal);
}

}  // namespace facetor
