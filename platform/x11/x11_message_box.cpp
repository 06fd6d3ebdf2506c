#include "platform/x11/x11_message_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// XESetError (an error hook of one connection); the private header defines
// min and max as macros, so they go again at once.
#include <X11/Xlibint.h>
#undef min
#undef max
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text_image/message_box_image.h"

namespace facetor {

namespace {

// Written once by the window thread after the window is made (release);
// read by box-showing threads (acquire).
std::atomic<unsigned long> main_window_id{0};

// Set by x11_dismiss_message_boxes (any thread, release: what the caller
// wrote before, such as the exit status, is seen by the thread whose box it
// closed); read by the box threads (acquire).
std::atomic<bool> dismissed{false};

// A pipe whose read end every open box watches beside its connection; one
// byte written to it closes the boxes. Made once, never closed.
struct DismissPipe {
  int read_end = -1;
  int write_end = -1;
  DismissPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
};

DismissPipe& dismiss_pipe() {
  static DismissPipe& p = *new DismissPipe;
  return p;
}

// What the box's connection went through. Set by the connection's own error
// and loss hooks, which Xlib calls on the thread that shows the box.
struct BoxConnection {
  bool lost = false;
  int errors = 0;
};

// Errors on the box's connection (a main window that went away while its
// place was asked, a focus the server refused) are the box's own business:
// this hook takes them before the process-wide handler sees them.
int on_box_error(Display* /*display*/, xError* /*error*/, XExtCodes* /*codes*/, int* result) {
  *result = 0;
  return 1;  // handled
}

// The connection is gone (server ended, client killed): Xlib calls this
// instead of ending the process; the box then answers as a closed box.
void on_box_connection_lost(Display* /*display*/, void* data) {
  static_cast<BoxConnection*>(data)->lost = true;
}

// Turns 0xAARRGGBB pixels into the server's pixel values through the
// visual's colour masks; a visual without masks gets black and white.
unsigned long pixel_value(const Visual* visual, Display* display, int screen, uint32_t argb) {
  const unsigned r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
    return (r * 3 + g * 6 + b) / 10 >= 128 ? WhitePixel(display, screen) : BlackPixel(display, screen);
  }
  auto place = [](unsigned value, unsigned long mask) -> unsigned long {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    int bits = 0;
    while (((mask >> (shift + bits)) & 1UL) != 0) ++bits;
    const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8)
                                           : static_cast<unsigned long>(value) >> (8 - bits);
    return (scaled << shift) & mask;
  };
  return place(r, visual->red_mask) | place(g, visual->green_mask) | place(b, visual->blue_mask);
}

// The whole box as an image in the server's format.
XImage* make_image(Display* display, int screen, const BoxImage& box) {
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(box.width), static_cast<unsigned>(box.height), 32, 0);
  if (image == nullptr) return nullptr;
  image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line), static_cast<size_t>(box.height)));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return nullptr;
  }
  uint32_t last_argb = ~box.pixels[0];
  unsigned long last_value = 0;
  for (int32_t y = 0; y < box.height; ++y) {
    for (int32_t x = 0; x < box.width; ++x) {
      const uint32_t argb = box.pixels[static_cast<size_t>(y) * box.width + x];
      if (argb != last_argb) {
        last_value = pixel_value(visual, display, screen, argb);
        last_argb = argb;
      }
      XPutPixel(image, x, y, last_value);
    }
  }
  return image;
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// Where the box goes: centred over the main window when there is one,
// otherwise centred on the screen.
void box_position(Display* display, int screen, const BoxLayout& layout, int* x, int* y) {
  int cx = DisplayWidth(display, screen) / 2;
  int cy = DisplayHeight(display, screen) / 2;
  const Window main = main_window_id.load(std::memory_order_acquire);
  XWindowAttributes attributes;
  if (main != 0 && XGetWindowAttributes(display, main, &attributes) != 0) {
    int left = 0, top = 0;
    Window child = 0;
    if (XTranslateCoordinates(display, main, RootWindow(display, screen), 0, 0, &left, &top, &child)) {
      cx = left + attributes.width / 2;
      cy = top + attributes.height / 2;
    }
  }
  *x = cx - layout.width / 2;
  *y = cy - layout.height / 2;
}

// The window manager's view of the box: name, class, dialog type, modal,
// transient for the main window, fixed size at the place asked, the close
// request instead of being destroyed.
void describe_box(Display* display, Window box, std::string_view caption, const BoxLayout& layout,
                  int x, int y) {
  const std::string name(caption);
  XStoreName(display, box, name.c_str());
  XChangeProperty(display, box, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(name.data()),
                  static_cast<int>(name.size()));
  XClassHint class_hint;
  char res_name[] = "facetor";
  char res_class[] = "Facetor";
  class_hint.res_name = res_name;
  class_hint.res_class = res_class;
  XSetClassHint(display, box, &class_hint);

  const Atom dialog = atom(display, "_NET_WM_WINDOW_TYPE_DIALOG");
  XChangeProperty(display, box, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dialog), 1);
  const Atom modal = atom(display, "_NET_WM_STATE_MODAL");
  XChangeProperty(display, box, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&modal), 1);
  const Window main = main_window_id.load(std::memory_order_acquire);
  if (main != 0) XSetTransientForHint(display, box, main);

  XSizeHints size{};
  size.flags = USPosition | PPosition | PMinSize | PMaxSize;
  size.x = x;
  size.y = y;
  size.min_width = size.max_width = layout.width;
  size.min_height = size.max_height = layout.height;
  XSetWMNormalHints(display, box, &size);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, box, &hints);
  Atom delete_window = atom(display, "WM_DELETE_WINDOW");
  XSetWMProtocols(display, box, &delete_window, 1);
}

class OpenBox {
 public:
  OpenBox(Display* display, BoxConnection* connection, std::string_view text,
          std::string_view caption, BoxButtons buttons)
      : display_(display), connection_(connection), buttons_(buttons),
        layout_(message_box_layout(text, buttons)) {
    screen_ = DefaultScreen(display_);
    int x = 0, y = 0;
    box_position(display_, screen_, layout_, &x, &y);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixel_value(DefaultVisual(display_, screen_), display_, screen_, kBoxBackground);
    attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | ExposureMask |
                            StructureNotifyMask;
    window_ = XCreateWindow(display_, RootWindow(display_, screen_), x, y,
                            static_cast<unsigned>(layout_.width), static_cast<unsigned>(layout_.height),
                            0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                            &attributes);
    describe_box(display_, window_, caption, layout_, x, y);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    wm_protocols_ = atom(display_, "WM_PROTOCOLS");
    wm_delete_window_ = atom(display_, "WM_DELETE_WINDOW");
    XMapRaised(display_, window_);
    XFlush(display_);
  }

  ~OpenBox() {
    if (connection_->lost) return;  // nothing can be sent any more
    XFreeGC(display_, gc_);
    if (!destroyed_) XDestroyWindow(display_, window_);
    XFlush(display_);
  }

  OpenBox(const OpenBox&) = delete;
  OpenBox& operator=(const OpenBox&) = delete;

  // Serves the box's events until an answer is given.
  BoxAnswer run() {
    const BoxAnswer closed = message_box_closed_answer(buttons_);
    for (;;) {
      while (!connection_->lost && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (handle(event)) return answer_;
      }
      if (connection_->lost || dismissed.load(std::memory_order_acquire)) return closed;
      // Nothing queued: sleep until the server sends something or the boxes
      // are dismissed.
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {dismiss_pipe().read_end, POLLIN, 0}};
      const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
      if (poll(fds, count, -1) < 0 && errno != EINTR) return closed;
      if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0) {
        return closed;
      }
    }
  }

 private:
  // True once the event gave the answer.
  bool handle(const XEvent& event) {
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0) paint();
        return false;
      case MapNotify:
        // Keys go to the box as soon as it shows; a server that refuses (the
        // window manager decides) leaves the focus where it is.
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        return false;
      case KeyPress:
        return key(const_cast<XKeyEvent*>(&event.xkey));
      case ButtonPress:
        if (event.xbutton.button == Button1) {
          pressed_ = message_box_button_at(layout_, event.xbutton.x, event.xbutton.y);
          if (pressed_ >= 0 && pressed_ != focused_) {
            focused_ = pressed_;
            paint();
          }
        }
        return false;
      case ButtonRelease:
        if (event.xbutton.button == Button1 && pressed_ >= 0 &&
            message_box_button_at(layout_, event.xbutton.x, event.xbutton.y) == pressed_) {
          return answer(layout_.buttons[static_cast<size_t>(pressed_)].answer);
        }
        pressed_ = -1;
        return false;
      case ClientMessage:
        if (event.xclient.message_type == wm_protocols_ &&
            static_cast<Atom>(event.xclient.data.l[0]) == wm_delete_window_) {
          return answer(message_box_closed_answer(buttons_));
        }
        return false;
      case DestroyNotify:
        if (event.xdestroywindow.window == window_) {
          destroyed_ = true;
          return answer(message_box_closed_answer(buttons_));
        }
        return false;
      default:
        return false;
    }
  }

  bool key(XKeyEvent* event) {
    KeySym sym = NoSymbol;
    char text[8];
    XLookupString(event, text, sizeof text, &sym, nullptr);
    const auto count = static_cast<int32_t>(layout_.buttons.size());
    switch (sym) {
      case XK_Return:
      case XK_KP_Enter:
      case XK_space:
        return answer(layout_.buttons[static_cast<size_t>(focused_)].answer);
      case XK_Escape:
        return answer(message_box_closed_answer(buttons_));
      case XK_Tab:
      case XK_Right:
      case XK_Down:
        move_focus((event->state & ShiftMask) != 0 && sym == XK_Tab ? count - 1 : 1);
        return false;
      case XK_ISO_Left_Tab:
      case XK_Left:
      case XK_Up:
        move_focus(count - 1);
        return false;
      case XK_y:
      case XK_Y:
        return buttons_ == BoxButtons::YesNo && answer(BoxAnswer::Yes);
      case XK_n:
      case XK_N:
        return buttons_ == BoxButtons::YesNo && answer(BoxAnswer::No);
      default:
        return false;
    }
  }

  void move_focus(int32_t step) {
    const auto count = static_cast<int32_t>(layout_.buttons.size());
    const int32_t next = (focused_ + step) % count;
    if (next == focused_) return;
    focused_ = next;
    paint();
  }

  bool answer(BoxAnswer a) {
    answer_ = a;
    return true;
  }

  void paint() {
    const BoxImage pixels = message_box_image(layout_, focused_);
    XImage* image = make_image(display_, screen_, pixels);
    if (image == nullptr) return;
    XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(pixels.width),
              static_cast<unsigned>(pixels.height));
    XDestroyImage(image);
    XFlush(display_);
  }

  Display* display_;
  BoxConnection* connection_;
  BoxButtons buttons_;
  BoxLayout layout_;
  int screen_ = 0;
  Window window_ = 0;
  GC gc_ = nullptr;
  Atom wm_protocols_ = 0;
  Atom wm_delete_window_ = 0;
  int32_t focused_ = 0;
  int32_t pressed_ = -1;
  bool destroyed_ = false;
  BoxAnswer answer_ = BoxAnswer::No;
};

}  // namespace

void x11_set_main_window(unsigned long window) {
  dismiss_pipe();  // made here, before any hook may need it
  main_window_id.store(window, std::memory_order_release);
}

unsigned long x11_main_window() { return main_window_id.load(std::memory_order_acquire); }

void x11_dismiss_message_boxes() {
  dismissed.store(true, std::memory_order_release);
  const int saved_errno = errno;
  const char byte = 1;
  // The byte stays in the pipe, so every box that looks later sees it too.
  if (dismiss_pipe().write_end >= 0) (void)!write(dismiss_pipe().write_end, &byte, 1);
  errno = saved_errno;
}

BoxAnswer X11MessageBoxer::show(std::string_view text, std::string_view caption,
                                BoxButtons buttons, bool /*system_modal*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (dismissed.load(std::memory_order_acquire)) return message_box_closed_answer(buttons);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    // No X server to show it on: the line is all that can be left, and the
    // box counts as closed.
    std::fprintf(stderr, "facetor: %.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    return message_box_closed_answer(buttons);
  }
  BoxConnection connection;
  XSetIOErrorExitHandler(display, &on_box_connection_lost, &connection);
  if (XExtCodes* codes = XAddExtension(display)) XESetError(display, codes->extension, &on_box_error);
  BoxAnswer answer = message_box_closed_answer(buttons);
  {
    OpenBox box(display, &connection, text, caption, buttons);
    answer = box.run();
  }
  // A lost connection is left as it is: closing it would talk to the server.
  if (!connection.lost) XCloseDisplay(display);
  return answer;
}

}  // namespace facetor
