#include "display/gl/window.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glx.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "console/keyboard.h"
#include "display/gl/render_window.h"
#include "display/gl/window_mouse.h"
#include "display/window_state.h"
#include "platform/process_exit.h"
#include "platform/thread_wait.h"
#include "platform/x11/window_hooks.h"
#include "platform/x11/x11_message_box.h"
#include "platform/x11/x11_platform.h"
#include "runtime/errors.h"
#include "runtime/never_destroyed.h"
#include "runtime/process_flags.h"

namespace facetor {

namespace {

constexpr int kFirstTimerDelayMs = 8;
constexpr int kTimerSleepMs = 4;
constexpr char kLoopEndedLine[] = "facetor: the window library lost the window; ending\n";


// Before the process ends, the window thread is brought to a stop where it
// builds and tears down nothing: the exit handlers then destroy the window
// library's and the OpenGL driver's state while that thread is held in its
// timer callback (or blocked where a lost connection left it), instead of
// running into freed state. hold_window_thread asks for the stop and waits
// for it; an exit handler registered after the library's, and so run before
// it, does the same for an exit that did not ask first.
struct WindowLoopStop {
  // Set by hold_window_thread (any thread), read by on_timer_tick on the
  // window thread; acquire/release pair with window_parked.
  std::atomic<int> exiting{0};
  // Set to 1 by the window thread once it is held; waited on by
  // hold_window_thread.
  std::atomic<uint32_t> window_parked{0};
  // The window thread, known once the window library is set up.
  std::atomic<bool> window_thread_known{false};
  std::thread::id window_thread;
  // Set (release) by the window thread, before window_parked, when it is
  // held in the lost connection's hook; read by hold_window_thread.
  std::atomic<bool> connection_dead{false};
  // The exit handed to a window thread held in the lost connection's hook:
  // the status, then the word set to 1 (release, with a wake).
  std::atomic<int> handed_status{0};
  std::atomic<uint32_t> exit_handed{0};
};

WindowLoopStop& loop_stop() {
  static NeverDestroyed<WindowLoopStop> stop;  // used to the last exit handler
  return *stop;
}

// A tick comes every ~16 ms once a drawing is done; the first drawing
// compiles the driver's shaders, which can take long on a slow machine. The
// limit is only for a window thread held elsewhere (in a message box).
constexpr auto kHoldWait = std::chrono::seconds(5);

void hold_at_exit() { hold_window_thread(0); }

// Marks the window thread held and blocks it for good.
[[noreturn]] void park_window_thread() {
  WindowLoopStop& stop = loop_stop();
  stop.window_parked.store(1, std::memory_order_release);
  word_wake_all(stop.window_parked);
  block_forever();
}

// The window went away without a close request: destroyed by another
// program (a window manager's force-close) or its connection lost (the
// server ended, the client was killed). The process ends through the
// orderly shutdown, every line written so far kept, with status 1: the
// window system took the window, as when it cannot give one.
std::atomic<int> window_gone{0};

void window_lost(const char* line, size_t length) {
  // The process end destroys the window itself (the window library's exit
  // handler): that is no loss.
  if (loop_stop().exiting.load(std::memory_order_acquire) != 0) return;
  if (window_gone.exchange(1) != 0) return;
  ignore_window_errors();
  // The status first: a dialog closed below lets the shutdown run at once.
  process_flags().exit_status.store(kExitWindowLost, std::memory_order_relaxed);
  // write(2), not stdio: this may run inside Xlib's event reading.
  const ssize_t written = write(STDERR_FILENO, line, length);
  (void)written;
  // An open dialog would hold the shutdown: it belongs to no window now.
  x11_dismiss_message_boxes();
  request_stop();
}

void window_destroyed(unsigned long window) {
  if (window == 0 || window != x11_main_window()) return;
  static constexpr char kLine[] = "facetor: the window was destroyed by another program; ending\n";
  window_lost(kLine, sizeof kLine - 1);
}

void connection_lost() {
  static constexpr char kLine[] = "facetor: the connection to the X server was lost; ending\n";
  window_lost(kLine, sizeof kLine - 1);
  // Xlib calls this hook holding the dead connection's lock, and expects the
  // thread to end the process itself: any other thread that touched the
  // connection (the window library's exit handler) would wait for that lock
  // for ever. So the window thread stays here until the shutdown hands it
  // the exit. Elsewhere (an exit handler meeting the dead connection) the
  // caller goes on, and Xlib's calls on the connection do nothing.
  WindowLoopStop& stop = loop_stop();
  if (!stop.window_thread_known.load(std::memory_order_acquire) ||
      std::this_thread::get_id() != stop.window_thread) {
    return;
  }
  stop.connection_dead.store(true, std::memory_order_release);
  stop.window_parked.store(1, std::memory_order_release);
  word_wake_all(stop.window_parked);
  while (stop.exit_handed.load(std::memory_order_acquire) == 0) {
    word_wait(stop.exit_handed, 0, std::chrono::nanoseconds(-1));
  }
  std::exit(stop.handed_status.load(std::memory_order_relaxed));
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

void choose_rasterizer_threads() {
  // A software OpenGL driver starts a rasterizer thread per core and wakes
  // every one of them for each frame. The frame here is one 640 by 400
  // rectangle, drawn a few times a second while the window waits: waking a
  // thread per core costs more than drawing it on the window thread. A
  // count the user set is kept; a hardware driver does not read it.
  setenv("LP_NUM_THREADS", "0", 0);
}

int32_t timer_delay_ms() {
  const int32_t delay = 1000 / kRedrawRate - kTimerSleepMs;
  return delay > 0 ? delay : 1;
}

void on_timer_tick(int /*value*/) {
  WindowLoopStop& stop = loop_stop();
  if (stop.exiting.load(std::memory_order_acquire) != 0) park_window_thread();
  // A redraw is asked for only when it would draw something: asking the
  // window library for one makes it select the window's context again. A
  // window that is gone is not drawn any more.
  if (window_gone.load(std::memory_order_relaxed) == 0 && render_window_due()) glutPostRedisplay();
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
  loop_stop().window_thread_known.store(true, std::memory_order_release);
  std::atexit(&hold_at_exit);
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
  sinks.destroyed = &window_destroyed;
  sinks.connection_lost = &connection_lost;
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
  window_lost(kLoopEndedLine, sizeof kLoopEndedLine - 1);
  park_window_thread();
}

bool window_is_gone() { return window_gone.load(std::memory_order_relaxed) != 0; }

void hold_window_thread(int status) {
  WindowLoopStop& stop = loop_stop();
  stop.exiting.store(1, std::memory_order_release);
  // Before the window library is set up there is nothing to hold, and the
  // window thread itself ending the process waits for nobody.
  if (!stop.window_thread_known.load(std::memory_order_acquire)) return;
  if (std::this_thread::get_id() == stop.window_thread) return;
  const auto deadline = std::chrono::steady_clock::now() + kHoldWait;
  for (;;) {
    if (stop.window_parked.load(std::memory_order_acquire) != 0) {
      if (!stop.connection_dead.load(std::memory_order_acquire)) return;
      stop.handed_status.store(status, std::memory_order_relaxed);
      stop.exit_handed.store(1, std::memory_order_release);
      word_wake_all(stop.exit_handed);
      block_forever();
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) return;  // held elsewhere (a box): go on
    word_wait(stop.window_parked, 0, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
  }
}

}  // namespace facetor
