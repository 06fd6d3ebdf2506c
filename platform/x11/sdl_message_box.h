// Message boxes drawn by SDL2, callable from any thread.
#pragma once

#include <mutex>

#include "platform/message_box.h"

namespace facetor {

class SdlMessageBoxer : public MessageBoxer {
 public:
  // Yes answers Return, No answers Escape; a box closed from the window
  // system counts as No (Ok for an Ok box). One box at a time.
  BoxAnswer show(std::string_view text, std::string_view caption, BoxButtons buttons,
                 bool system_modal) override;

 private:
  std::mutex mutex_;
  bool sdl_started_ = false;
};

}  // namespace facetor
