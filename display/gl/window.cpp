#include "display/gl/window.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glx.h>

#include <chrono>
#include <thread>

#include "console/keyboard.h"
#include "display/gl/render_window.h"
#include "display/gl/window_mouse.h"
#include "display/window_state.h"
#include "platform/process_exit.h"
#include "platform/x11/window_hooks.h"
#include "platform/x11/x11_platform.h"
#include "runtime/errors.h"

namespace facetor {

namespace {

constexpr int kFirstTimerDelayMs = 8;
constexpr int kTimerSleepMs = 4;


void reshape_window(int32_t width, int32_t height) { glutReshapeWindow(width, height); }
void post_redisplay() { glutPostRedisplay(); }
void full_screen() { glutFullScreen(); }

// Window message sinks: called from inside Xlib's event reading, so they only
// touch the keyboard pipeline's words, never Xlib.
void close_requested() { window_event_hook(kEventClose, 0, 0); }
void pause_key(bool with_ctrl, int32_t direction) {
  window_event_hook(kEventPauseKey, with_ctrl ? kKeyBreak : kKeyPause, direction);
}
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
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(kTextScreenWidth, kTextScreenHeight);
  // 4. Nothing to show when the display mode is missing: the process ends.
  if (glutGet(GLUT_DISPLAY_MODE_POSSIBLE) == 0) process_exit(1);
  // 5. The only title the window ever has.
  glutCreateWindow("Untitled");

  // The close message, Pause/Break and the raw keys come from the window
  // library's own connection, before the library reads its first event.
  WindowMessageSinks sinks;
  sinks.close_requested = &close_requested;
  sinks.pause_key = &pause_key;
  sinks.raw_key = &raw_key;
  sinks.scroll_lock_pressed = &x11_note_scroll_lock_press;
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
