// Message boxes drawn by SDL2, callable from any thread.
//
// SDL draws an X11 box in a forked child of the calling process. A fork of
// this process (window thread, driver threads, main-loop thread) copies
// whatever locks those threads hold at that instant, and the child can hang
// on one of them for ever (seen when a driver was being loaded). So each box
// is shown by a fresh single-threaded copy of the program, started with
// posix_spawn and told what to show through its environment; the copy shows
// the box in its install_x11_platform and reports the answer in its exit
// status. When no copy can be started the box is shown in-process.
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

  // The box itself, drawn by SDL in this process.
  static BoxAnswer show_in_process(std::string_view text, std::string_view caption,
                                   BoxButtons buttons);

 private:
  std::mutex mutex_;
};

// Environment of a box-showing copy of the program.
inline constexpr const char* kBoxButtonsVariable = "FACETOR_BOX_BUTTONS";  // "yesno" or "ok"
inline constexpr const char* kBoxCaptionVariable = "FACETOR_BOX_CAPTION";
inline constexpr const char* kBoxTextVariable = "FACETOR_BOX_TEXT";
// Exit statuses of the copy.
inline constexpr int kBoxExitYes = 0;  // also Ok
inline constexpr int kBoxExitNo = 1;

// In a box-showing copy (its environment names the buttons): shows the box
// and ends the process with the answer. Otherwise returns at once.
void run_box_copy_if_asked();

}  // namespace facetor
