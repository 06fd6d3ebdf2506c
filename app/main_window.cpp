// facetor: the windowed program.
#include "app/start_runtime.h"
#include "display/gl/window.h"
#include "platform/x11/x11_platform.h"

namespace {
[[noreturn]] void event_loop() { facetor::run_window_event_loop(); }
}  // namespace

int main(int argc, char** argv) {
  facetor::start_stop_signals();  // before anything else: a SIGTERM from now on ends the run with 0
  facetor::choose_rasterizer_threads();
  facetor::install_x11_platform();
  facetor::StartOptions options;
  options.change_directory = true;
  options.open_window = facetor::open_window;
  options.event_loop = event_loop;
  options.hold_window = facetor::hold_window_thread;
  facetor::start_runtime(argc, argv, options);
}
