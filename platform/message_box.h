// Modal message boxes. One interface, three answerers: boxes drawn in X11
// windows of their own for the windowed program (platform/x11), standard
// error for the batch program, and, linked into the tests only, a script
// (tests/support/message_box_scripted.h).
#pragma once

#include <string_view>

namespace facetor {

enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

class MessageBoxer {
 public:
  virtual ~MessageBoxer() = default;
  // Blocks the calling thread until answered. A box closed without a button
  // counts as No (or Ok for an Ok box).
  virtual BoxAnswer show(std::string_view text, std::string_view caption,
                         BoxButtons buttons, bool system_modal) = 0;
};

// The answerer in use; nullptr restores the default (standard error, No).
void set_message_boxer(MessageBoxer* boxer);
BoxAnswer message_box(std::string_view text, std::string_view caption,
                      BoxButtons buttons, bool system_modal);

}  // namespace facetor
