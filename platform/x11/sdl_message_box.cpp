#include "platform/x11/sdl_message_box.h"

#include <SDL.h>

#include <cstdio>
#include <string>

namespace facetor {

namespace {
constexpr int kButtonYes = 1;
constexpr int kButtonNo = 2;
constexpr int kButtonOk = 3;
}  // namespace

BoxAnswer SdlMessageBoxer::show(std::string_view text, std::string_view caption,
                                BoxButtons buttons, bool /*system_modal*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!sdl_started_) {
    // SDL must leave the process's signals alone: the runtime owns SIGFPE and
    // the default SIGINT/SIGTERM behaviour.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_Init(0);
    sdl_started_ = true;
  }
  const std::string body(text);
  const std::string title(caption);

  SDL_MessageBoxButtonData button_data[2];
  int count = 0;
  if (buttons == BoxButtons::YesNo) {
    button_data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kButtonYes, "Yes"};
    button_data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kButtonNo, "No"};
    count = 2;
  } else {
    button_data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                      kButtonOk, "OK"};
    count = 1;
  }
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.window = nullptr;
  data.title = title.c_str();
  data.message = body.c_str();
  data.numbuttons = count;
  data.buttons = button_data;
  data.colorScheme = nullptr;

  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) {
    // No box could be shown (no display): answer as a closed box would, and
    // leave a trace of what the user would have seen.
    std::fprintf(stderr, "facetor: %s: %s\n", title.c_str(), body.c_str());
    pressed = -1;
  }
  if (buttons == BoxButtons::Ok) return BoxAnswer::Ok;
  return pressed == kButtonYes ? BoxAnswer::Yes : BoxAnswer::No;
}

}  // namespace facetor
