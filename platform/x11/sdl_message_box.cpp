/*
 * Shows a box by running the program again as a child that only draws it, and draws it in this
 * process when that fails. The buttons, caption and text travel in environment variables; the
 * child picks them up in run_box_copy_if_asked and returns the answer as its exit code. A mutex
 * held until the answer arrives lets each SdlMessageBoxer show one box at a time.
 */
#include "platform/x11/sdl_message_box.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace facetor {

namespace {

constexpr int kButtonYes = 1;
constexpr int kButtonNo = 2;
constexpr int kButtonOk = 3;

bool is_box_variable(const char* entry) {
  for (const char* name : {kBoxButtonsVariable, kBoxCaptionVariable, kBoxTextVariable}) {
    const size_t n = std::strlen(name);
    // The '=' test keeps a longer variable name that merely begins with one of these from
    // matching.
    if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return true;
  }
  return false;
}

// Shows the box in a fresh copy of the program; false when none could run.
bool show_in_copy(std::string_view text, std::string_view caption, BoxButtons buttons,
                  BoxAnswer* answer) {
  char exe[4096];
  // readlink adds no terminator, so one byte is kept back for it.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = '\0';
  // A NUL cannot travel in the environment; such a text stays in-process.
  if (text.find('\0') != std::string_view::npos || caption.find('\0') != std::string_view::npos) {
    return false;
  }

  // env holds pointers into these strings, so they must stay alive and unchanged until the spawn.
  std::vector<std::string> own = {
      std::string(kBoxButtonsVariable) + (buttons == BoxButtons::YesNo ? "=yesno" : "=ok"),
      std::string(kBoxCaptionVariable) + "=" + std::string(caption),
      std::string(kBoxTextVariable) + "=" + std::string(text),
  };
  std::vector<char*> env;
  for (std::string& s : own) env.push_back(s.data());
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // Inherited box variables are dropped, so the child cannot find an older value under the same
    // name.
    if (!is_box_variable(*e)) env.push_back(*e);
  }
  env.push_back(nullptr);
  char* argv[] = {exe, nullptr};

  pid_t pid = 0;
  if (posix_spawn(&pid, exe, nullptr, nullptr, argv, env.data()) != 0) return false;
  int status = 0;
  pid_t done;
  do {
    done = waitpid(pid, &status, 0);
  } while (done == -1 && errno == EINTR);
  // A child ended by a signal gave no answer, so the caller falls back to the box in this process.
  if (done != pid || !WIFEXITED(status)) return false;
  const int code = WEXITSTATUS(status);
  if (code != kBoxExitYes && code != kBoxExitNo) return false;  // the copy could not show it
  if (buttons == BoxButtons::Ok) {
    *answer = BoxAnswer::Ok;
  } else {
    *answer = code == kBoxExitYes ? BoxAnswer::Yes : BoxAnswer::No;
  }
  return true;
}

}  // namespace

BoxAnswer SdlMessageBoxer::show_in_process(std::string_view text, std::string_view caption,
                                           BoxButtons buttons) {
  // SDL must leave the process's signals alone: the runtime owns SIGFPE and
  // the default SIGINT/SIGTERM behaviour.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // SDL_WasInit(0) gives the mask of running subsystems; 0 means none, and SDL already in use is
  // left as it is.
  if (SDL_WasInit(0) == 0) SDL_Init(0);
  // A string_view need not end in NUL, and SDL reads C strings; these copies live until the box is
  // closed.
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

  // -1 matches no button id, so a Yes/No box closed without a button becomes No.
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

BoxAnswer SdlMessageBoxer::show(std::string_view text, std::string_view caption,
                                BoxButtons buttons, bool /*system_modal*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  BoxAnswer answer = BoxAnswer::No;
  if (show_in_copy(text, caption, buttons, &answer)) return answer;
  return show_in_process(text, caption, buttons);
}

// Call this before the rest of the start-up: a normal run returns at once, while a copy ends here
// and never reaches the program proper.
void run_box_copy_if_asked() {
  const char* kind = std::getenv(kBoxButtonsVariable);
  if (kind == nullptr) return;
  const char* caption = std::getenv(kBoxCaptionVariable);
  const char* text = std::getenv(kBoxTextVariable);
  const BoxButtons buttons = std::strcmp(kind, "yesno") == 0 ? BoxButtons::YesNo : BoxButtons::Ok;
  const BoxAnswer answer = SdlMessageBoxer::show_in_process(
      text != nullptr ? text : "", caption != nullptr ? caption : "", buttons);
  // An OK box leaves with kBoxExitYes, which the parent turns back into Ok. _Exit skips exit
  // handlers and static destructors.
  std::_Exit(answer == BoxAnswer::No ? kBoxExitNo : kBoxExitYes);
}

}  // namespace facetor
