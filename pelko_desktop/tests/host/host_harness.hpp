#pragma once
// The whole host as a user meets it: a process on an X display, driven with
// synthetic key presses (XTest) and looked at the way a window manager would.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_home.hpp"
#include "support/wait_until.hpp"
#include "support/x11_windows.hpp"

namespace pelko::test {

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Frame&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Frame& f) {
  return out << f.width << "x" << f.height << "+" << f.x << "+" << f.y;
}
inline std::ostream& operator<<(std::ostream& out, const std::optional<Frame>& f) {
  return f ? out << *f : out << "(no window)";
}

// A key combination as the tests press it, e.g. {"ctrl+shift+space", {...}}.
struct Combo {
  std::string name;
  std::vector<KeySym> keys;  // modifiers first, the key last
};

inline const Combo kCtrlShiftSpace{"ctrl+shift+space", {XK_Control_L, XK_Shift_L, XK_space}};
inline const Combo kCtrlShiftK{"ctrl+shift+k", {XK_Control_L, XK_Shift_L, XK_k}};
inline const Combo kCtrlAltP{"ctrl+alt+p", {XK_Control_L, XK_Alt_L, XK_p}};

// The test's own X connection, which also reads a window's geometry and
// types through XTest.
class XClient : public XWindows {
 public:
  explicit XClient(const std::string& display_name = {}) : XWindows(display_name) {}

  // Waits for the host's window to exist.
  std::optional<::Window> wait_for_window(const std::string& title = "Pelko") {
    std::optional<::Window> window;
    wait_until([&] { return (window = find(title)).has_value(); });
    return window;
  }

  bool mapped(::Window w) { return is_viewable(w); }

  // Outer position on the root window and size, in physical pixels.
  std::optional<Frame> frame(::Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display(), w, &a)) return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(display(), w, DefaultRootWindow(display()), 0, 0, &x, &y, &child))
      return std::nullopt;
    return Frame{x, y, a.width, a.height};
  }

  void press(const Combo& combo) {
    for (KeySym key : combo.keys) send(key, true);
    XSync(display(), False);
  }
  void release(const Combo& combo) {
    for (auto it = combo.keys.rbegin(); it != combo.keys.rend(); ++it) send(*it, false);
    XSync(display(), False);
  }
  void tap(const Combo& combo) {
    press(combo);
    release(combo);
  }
  // A release of the combination's key while its modifiers are down, with no
  // press of the key before it.
  void release_only(const Combo& combo) {
    for (std::size_t i = 0; i + 1 < combo.keys.size(); ++i) send(combo.keys[i], true);
    send(combo.keys.back(), false);
    for (std::size_t i = combo.keys.size() - 1; i-- > 0;) send(combo.keys[i], false);
    XSync(display(), False);
  }

  // Passive grabs of a combination on the root window with every lock-key
  // variant, as another program holding the hotkey would have.
  bool grab(const Combo& combo) {
    unsigned mask = 0;
    for (std::size_t i = 0; i + 1 < combo.keys.size(); ++i) mask |= modifier_mask(combo.keys[i]);
    const KeyCode code = XKeysymToKeycode(display(), combo.keys.back());
    const unsigned num_lock = modifier_mask(XK_Num_Lock);
    for (unsigned locks : {0u, unsigned(LockMask), num_lock, LockMask | num_lock})
      XGrabKey(display(), code, mask | locks, DefaultRootWindow(display()), False, GrabModeAsync,
               GrabModeAsync);
    XSync(display(), False);
    return code != 0;
  }

  // Whether another client holds a passive grab of the combination (without
  // lock keys): our own grab attempt is refused then. Leaves no grab behind.
  bool held_elsewhere(const Combo& combo) {
    unsigned mask = 0;
    for (std::size_t i = 0; i + 1 < combo.keys.size(); ++i) mask |= modifier_mask(combo.keys[i]);
    const KeyCode code = XKeysymToKeycode(display(), combo.keys.back());
    XSync(display(), False);
    grab_refused_ = false;
    auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      if (e->error_code == BadAccess) grab_refused_ = true;
      return 0;
    });
    XGrabKey(display(), code, mask, DefaultRootWindow(display()), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display(), False);
    if (!grab_refused_) XUngrabKey(display(), code, mask, DefaultRootWindow(display()));
    XSync(display(), False);
    XSetErrorHandler(previous);
    return grab_refused_;
  }

 private:
  static inline bool grab_refused_ = false;

  void send(KeySym key, bool down) {
    XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), key), down ? True : False,
                      CurrentTime);
  }

  unsigned modifier_mask(KeySym key) {
    const KeyCode code = XKeysymToKeycode(display(), key);
    XModifierKeymap* map = XGetModifierMapping(display());
    unsigned mask = 0;
    for (int m = 0; m < 8 && code != 0; ++m)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[m * map->max_keypermod + k] == code) mask |= 1u << m;
    XFreeModifiermap(map);
    return mask;
  }
};

// Whether a condition holds throughout a period: for states that must last,
// such as a window left hidden that nothing may show again. Callers first
// show that the same period is long enough for the change to happen when it
// should (see reaction_time).
template <class Predicate>
bool holds_for(Predicate&& predicate, std::chrono::milliseconds period) {
  const auto end = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < end) {
    if (!predicate()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return predicate();
}

// The predicate ends true and stays so for `period`, within `deadline`. Quick
// presses may still be on their way when the first of them has acted, so the
// state passes through others before it settles; a wrong end never settles.
template <class Predicate>
bool settles_at(Predicate&& predicate, std::chrono::milliseconds period,
                std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (predicate() && holds_for(predicate, period)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The host in a throw-away home on a given display and session bus.
class HostRun {
 public:
  // `bus_address` empty: a bus nobody listens on; `display` empty: the test's.
  explicit HostRun(const TempHome& home, const std::string& bus_address = {},
                   const std::string& display = {})
      : home_(home) {
    std::vector<std::string> env = home.environment({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    env.push_back("DISPLAY=" +
                  (display.empty()
                       ? std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")
                       : display));
    // Never the developer's own session bus: a missing one is what a bare X
    // session without a tray looks like.
    env.push_back(
        "DBUS_SESSION_BUS_ADDRESS=" +
        (bus_address.empty() ? "unix:path=" + (home.root() / "no-bus").string() : bus_address));
    child_ = std::make_unique<Child>(std::vector<std::string>{PELKO_BINARY}, env,
                                     home.root() / "host-stderr.txt");
  }

  Child& process() { return *child_; }
  std::string stderr_text() const { return child_->stderr_text(); }

  // The page enables start at login on its first run, which it can only do
  // once the setup hook (hotkeys, tray) has run and the loop turns.
  bool wait_ready() {
    const fs::path entry = home_.root() / "config" / "autostart" / "Pelko.desktop";
    return wait_until([&] { return fs::exists(entry) || !child_->running(); },
                      std::chrono::seconds(30)) &&
           child_->running();
  }

 private:
  const TempHome& home_;
  std::unique_ptr<Child> child_;
};

// Lines of a text that begin with a prefix.
inline std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) out.push_back(line);
  return out;
}

}  // namespace pelko::test
