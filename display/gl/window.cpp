#include "display/gl/window.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glx.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "console/keyboard.h"
#include "display/gl/render_window.h"
#include "display/gl/window_mouse.h"
#include "display/window_state.h"
#include "platform/process_exit.h"
#include "platform/x11/window_hooks.h"
#include "platform/x11/x11_message_box.h"
#include "platform/x11/x11_platform.h"
#include "runtime/errors.h"

namespace facetor {

namespace {

constexpr int kFirstTimerDelayMs = 8;
constexpr int kTimerSleepMs = 4;


// The process end runs the exit handlers on the main-loop thread while the
// window thread is still inside the window library's loop. The library's own
// handler tears its state down, and its next loop pass would then report a
// fatal error and exit again with status 1. So a handler registered after
// the library's (and therefore run before it) first holds the window thread
// in its timer callback.
struct WindowLoopStop {
  // Set by the exit handler (any thread), read by on_timer_tick on the window
  // thread; acquire/release pair with window_parked.
  std::atomic<int> exiting{0};
  // Set by the window thread once it is held; read by the exit handler.
  std::atomic<int> window_parked{0};
  std::thread::id window_thread;
};

WindowLoopStop& loop_stop() {
  static WindowLoopStop stop;
  return stop;
}

constexpr int kExitWaitMs = 250;  // at most this long; a tick comes every ~16 ms

void hold_window_thread_at_exit() {
  WindowLoopStop& stop = loop_stop();
  stop.exiting.store(1, std::memory_order_release);
  // The window thread itself is ending the process: nothing to wait for.
  if (std::this_thread::get_id() == stop.window_thread) return;
  for (int waited = 0; waited < kExitWaitMs; ++waited) {
    if (stop.window_parked.load(std::memory_order_acquire) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void reshape_window(int32_t width, int32_t height) { glutReshapeWindow(width, height); }
void post_redisplay() { glutPostRedisplay(); }
void full_screen() { glutFullScreen(); }

// Window message sinks: called from inside Xlib's event reading, so they only
// touch the keyboard pipeline's words, never Xlib.
void close_requested() { window_event_hook(kEventClose, 0, 0); }
void pause_key(bool with_ctrl, int32_t direction) {
  window_event_hook(kEventPauseKey, with_ctrl ? kKeyBreak : kKeyPause, direction);
}
// The hook runs on the window thread, the only one that reads the window's
// events, so it may mark the window state directly.
void window_exposed() { window_state().exposed = 1; }
void raw_key(bool down, int32_t scan_code) {
  device_key_record(down ? kMessageKeyDown : kMessageKeyUp, static_cast<int64_t>(scan_code) << 16);
}

void on_mouse(int button, int state, int x, int y) {
  mouse_button(mouse_records(), button, state == GLUT_DOWN, x, y);
}
void on_motion(int x, int y) {
  MouseRecords& m = mouse_records();
  const int32_t dx = x - m.last_x;
  const int32_t dy = y - m.last_y;
  mouse_motion(m, x, y);
  window_event_hook(kEventRawMotion, dx, dy);
}
void on_mouse_wheel(int /*wheel*/, int direction, int x, int y) {
  mouse_wheel(mouse_records(), direction, x, y);
}

}  // namespace

int32_t timer_delay_ms() {
  const int32_t delay = 1000 / kRedrawRate - kTimerSleepMs;
  return delay > 0 ? delay : 1;
}

void on_timer_tick(int /*value*/) {
  WindowLoopStop& stop = loop_stop();
  if (stop.exiting.load(std::memory_order_acquire) != 0) {
    stop.window_parked.store(1, std::memory_order_release);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  glutPostRedisplay();
  // The sleep holds the window thread, and with it every other callback.
  std::this_thread::sleep_for(std::chrono::milliseconds(kTimerSleepMs));
  glutTimerFunc(static_cast<unsigned>(timer_delay_ms()), &on_timer_tick, 0);
}

void on_reshape(int width, int height) { window_state_reshaped(width, height); }

void open_window(int* argc, char** argv) {
  // 1-3. The window library, RGBA double-buffered with depth, 640 by 400;
  // the window system places the window.
  glutInit(argc, argv);
  loop_stop().window_thread = std::this_thread::get_id();
  std::atexit(&hold_window_thread_at_exit);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(kTextScreenWidth, kTextScreenHeight);
  // 4. Nothing to show when the display mode is missing: the process ends.
  if (glutGet(GLUT_DISPLAY_MODE_POSSIBLE) == 0) process_exit(1);
  // 5. The only title the window ever has.
  glutCreateWindow("Untitled");
  // Message boxes are placed over the window and made transient for it.
  x11_set_main_window(glXGetCurrentDrawable());

  // The close message, Pause/Break and the raw keys come from the window
  // library's own connection, before the library reads its first event.
  WindowMessageSinks sinks;
  sinks.close_requested = &close_requested;
  sinks.pause_key = &pause_key;
  sinks.raw_key = &raw_key;
  sinks.scroll_lock_pressed = &x11_note_scroll_lock_press;
  sinks.exposed = &window_exposed;
  install_window_message_hooks(glXGetCurrentDisplay(), sinks);

  WindowSystemCalls calls;
  calls.reshape_window = &reshape_window;
  calls.post_redisplay = &post_redisplay;
  calls.full_screen = &full_screen;
  calls.reset_drawing_state = &reset_drawing_state;
  set_window_system_calls(calls);
  set_full_screen_hook(&toggle_full_screen);

  // 6-7. The extension loader needs the window's context.
  const GLenum glew_status = glewInit();
  if (glew_status != GLEW_OK) {
    show_alert(reinterpret_cast<const char*>(glewGetErrorString(glew_status)));
  }
  window_state().framebuffer_object = glewIsSupported("GL_EXT_framebuffer_object") ? 1 : 0;

  // 8. The callbacks, in this order.
  glutDisplayFunc(&render_window);
  glutTimerFunc(kFirstTimerDelayMs, &on_timer_tick, 0);
  glutKeyboardFunc(&on_char_down);
  glutKeyboardUpFunc(&on_char_up);
  glutSpecialFunc(&on_special_down);
  glutSpecialUpFunc(&on_special_up);
  glutMouseFunc(&on_mouse);
  glutMotionFunc(&on_motion);
  glutPassiveMotionFunc(&on_motion);
  glutReshapeFunc(&on_reshape);
  glutMouseWheelFunc(&on_mouse_wheel);
}

void run_window_event_loop() {
  glutMainLoop();
  // The loop returns only when the window library lost its window; the
  // process still ends through the shutdown alone.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace facetor
