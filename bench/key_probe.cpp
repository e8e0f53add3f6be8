// Helper of bench/hotkey_latency.mjs: presses Ctrl+Shift+Space through XTest
// and times how long the window titled "Pelko" takes to be mapped or unmapped.
// Reads one command per line on standard input ("tap"); answers one JSON line
// per command: {"pressed_at": <realtime ms>, "event": "map"|"unmap"|"timeout",
// "after_ms": <ms from press to event>}.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

::Window find(Display* dpy, ::Window parent, const char* title) {
  ::Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, parent, &root, &up, &children, &count)) return 0;
  ::Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy, children[i], &name) && name) {
      if (std::string(name) == title) found = children[i];
      XFree(name);
    }
    // Depth-first below each child, since a window manager may put a program's window inside a
    // frame of its own. Gives 0 when no title matches.
    if (!found) found = find(dpy, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

double realtime_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "key_probe: cannot open the display\n");
    return 2;
  }
  // Xlib's default handler ends the process on a protocol error, and a window may vanish while the
  // tree is being walked.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const ::Window window = find(dpy, DefaultRootWindow(dpy), "Pelko");
  if (!window) {
    std::fprintf(stderr, "key_probe: no window titled Pelko\n");
    return 2;
  }
  // Asks for the map and unmap events of this window; the XSync makes sure the server has taken
  // the request before the first press.
  XSelectInput(dpy, window, StructureNotifyMask);
  XSync(dpy, False);
  // Modifiers come first, so that they are already down when space is pressed.
  const KeyCode keys[] = {XKeysymToKeycode(dpy, XK_Control_L), XKeysymToKeycode(dpy, XK_Shift_L),
                          XKeysymToKeycode(dpy, XK_space)};

  for (std::string line; std::getline(std::cin, line);) {
    if (line != "tap") continue;
    // Drop what happened before this press.
    while (XPending(dpy)) {
      XEvent skip;
      XNextEvent(dpy, &skip);
    }
    const double pressed_at = realtime_ms();
    for (KeyCode k : keys) XTestFakeKeyEvent(dpy, k, True, CurrentTime);
    XFlush(dpy);

    const char* event = "timeout";
    double after = 0;
    const double deadline = pressed_at + 3000;
    while (realtime_ms() < deadline && std::string(event) == "timeout") {
      // Events may already sit in Xlib's queue, where poll cannot see them, so the socket is
      // polled only when the queue is empty. The 10 ms limit brings the loop back to its deadline
      // check.
      if (!XPending(dpy)) {
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, 10);
        continue;
      }
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == MapNotify && e.xmap.window == window) event = "map";
      if (e.type == UnmapNotify && e.xunmap.window == window) event = "unmap";
      after = realtime_ms() - pressed_at;
    }
    // Released in reverse, space before the modifiers, and only after the wait, so the keys stay
    // held until the event or the time-out.
    for (int i = 2; i >= 0; --i) XTestFakeKeyEvent(dpy, keys[i], False, CurrentTime);
    XSync(dpy, False);
    std::printf("{\"pressed_at\": %.3f, \"event\": \"%s\", \"after_ms\": %.3f}\n", pressed_at,
                event, after);
    // Output to a pipe is block-buffered: unflushed, the answer could stay here while both sides
    // wait for each other.
    std::fflush(stdout);
  }
  XCloseDisplay(dpy);
  return 0;
}
