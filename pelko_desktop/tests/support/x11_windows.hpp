#pragma once
// Looks at top-level windows by their title, the way a window manager would,
// over an X connection of the test's own.
// Include after httplib: the X11 macros clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>
#include <string>
#include <vector>

namespace pelko::test {

class XWindows {
 public:
  explicit XWindows(const std::string& display_name = {})
      : display_(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str())) {
    // Windows may vanish between a query and the next: a failed query is a
    // test failure to report, not a reason to abort the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XWindows() {
    if (display_) XCloseDisplay(display_);
  }
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;

  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }

  // The first window under the root whose WM_NAME is the title.
  std::optional<::Window> find(const std::string& title) {
    return find_under(DefaultRootWindow(display_), title);
  }

  // Mapped, even if an ancestor is not.
  bool is_mapped(::Window w) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, w, &attributes)) return false;
    return attributes.map_state != IsUnmapped;
  }
  // Mapped with all its ancestors, so it can be seen.
  bool is_viewable(::Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  }

  // What a window manager sends when the user closes a window.
  void send_close_request(::Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &event);
    XFlush(display_);
  }

  // The names of an atom-list property, e.g. _NET_WM_STATE.
  std::vector<std::string> atoms(::Window w, const char* property) {
    std::vector<std::string> out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, property, False), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data) {
      auto* list = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(display_, list[i]);
        out.emplace_back(name ? name : "");
        if (name) XFree(name);
      }
      XFree(data);
    }
    return out;
  }

 private:
  std::optional<::Window> find_under(::Window parent, const std::string& title) {
    ::Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return std::nullopt;
    std::optional<::Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
      if (!found) found = find_under(children[i], title);
    }
    if (children) XFree(children);
    return found;
  }

  Display* display_;
};

}  // namespace pelko::test
