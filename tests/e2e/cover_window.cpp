// Covers part of the screen with a window of its own for a moment, the way
// another program's window passes over ours, then takes it away again: what
// was under it must be drawn again by its owner.
//   cover_window X Y WIDTH HEIGHT MILLISECONDS
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: cover_window X Y WIDTH HEIGHT MILLISECONDS\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  const long ms = std::atol(argv[5]);
  if (width <= 0 || height <= 0 || ms < 0) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cover_window: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // placed exactly, whatever manages windows
  attributes.background_pixel = WhitePixel(display, screen);
  const Window cover = XCreateWindow(display, RootWindow(display, screen), x, y,
                                     static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                     CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, cover);
  XSync(display, False);
  timespec pause{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&pause, nullptr);
  XUnmapWindow(display, cover);
  XDestroyWindow(display, cover);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
