/*
 * Checks X11GlobalShortcuts against a real X server: xdotool produces the key events, the service
 * grabs the combinations, and recorder stores each callback in seen. Events are delivered only
 * while pump runs the main loop, so each check of seen follows a pump. A second X connection plays
 * another application that already holds a shortcut. An X display and xdotool are required, and
 * the tests change the server's shared keyboard state.
 */
#include "shell/services/x11_global_shortcuts.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// gtest first: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#undef Status

namespace pelko {
namespace {

struct Seen {
  std::string shortcut;
  ShortcutState state;
};

// Runs the GLib main loop until `done` holds or the time is up, then a little
// longer so that stray extra events would show up too.
template <class Done>
void pump(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5000);
  }
  // Without these extra 200 ms a third event arriving just after the second would go unnoticed by
  // the exact count in expect_one_press_and_release.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < settle) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5000);
  }
}

void xdotool(const std::string& args) {
  // A failed ASSERT leaves only this helper; the calling test carries on and fails at its own
  // checks.
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

class X11GlobalShortcutsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display (DISPLAY)";
  }

  Accelerator parse(const char* text) {
    auto accelerator = service.parse(text);
    EXPECT_TRUE(accelerator.has_value()) << text;
    // Text that does not parse is recorded as a failure, and a default Accelerator lets the test
    // continue without reading a missing value.
    return accelerator.value_or(Accelerator{});
  }

  ShortcutHandler recorder() {
    return [this](const Accelerator& a, ShortcutState state) {
      seen.push_back({a.to_string(), state});
    };
  }

  void expect_one_press_and_release(const std::string& name) {
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].shortcut, name);
    EXPECT_EQ(seen[0].state, ShortcutState::Pressed);
    EXPECT_EQ(seen[1].shortcut, name);
    EXPECT_EQ(seen[1].state, ShortcutState::Released);
  }

  X11GlobalShortcuts service;
  std::vector<Seen> seen;
};

TEST_F(X11GlobalShortcutsTest, KeyPressGivesOnePressAndOneRelease) {
  ASSERT_TRUE(service.register_shortcut(parse("Ctrl+Shift+K"), recorder()).has_value());
  EXPECT_EQ(service.is_registered(parse("Ctrl+Shift+K")), true);

  xdotool("key ctrl+shift+k");
  pump([&] { return seen.size() >= 2; });
  expect_one_press_and_release("Ctrl+Shift+K");

  // Other modifiers or keys are not ours.
  seen.clear();
  // The first combination lacks Shift and the second has another key, so neither matches
  // Ctrl+Shift+K exactly.
  xdotool("key ctrl+k ctrl+shift+j");
  pump([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(seen.empty());
}

TEST_F(X11GlobalShortcutsTest, HeldKeyIsOnePressAndReleaseAfterModifiersAreUp) {
  ASSERT_TRUE(service.register_shortcut(parse("Alt+F12"), recorder()).has_value());
  // Held long enough for the server's auto-repeat; Alt goes up before F12.
  xdotool("keydown alt+F12 sleep 1 keyup alt sleep 0.1 keyup F12");
  pump([&] { return seen.size() >= 2; });
  expect_one_press_and_release("Alt+F12");
}

TEST_F(X11GlobalShortcutsTest, FiresWithNumLockOn) {
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  ASSERT_TRUE(
      service.register_shortcut(parse("CommandOrControl+Shift+Space"), recorder()).has_value());
  // X matches a key grab against the exact modifier state, and Num Lock counts as a modifier. A
  // grab for Ctrl+Shift alone would therefore miss this press.
  xdotool("key Num_Lock");
  XkbStateRec state;
  XkbGetState(dpy, XkbUseCoreKbd, &state);
  const bool num_lock_on = state.locked_mods != 0;
  xdotool("key ctrl+shift+space");
  pump([&] { return seen.size() >= 2; });
  // Switched back before the assertions, since a failed ASSERT leaves the test and would keep Num
  // Lock on for the ones that follow.
  xdotool("key Num_Lock");
  ASSERT_TRUE(num_lock_on) << "NumLock did not lock; the test proves nothing";
  expect_one_press_and_release("Ctrl+Shift+Space");
}

// Collects errors of the second connection; GDK ignores displays it did not open.
int g_other_error = 0;
int record_error(Display*, XErrorEvent* event) {
  g_other_error = event->error_code;
  return 0;
}

TEST_F(X11GlobalShortcutsTest, CombinationHeldByAnotherClientIsRefusedWithoutLeftovers) {
  // A grab conflicts only with one held by a different client, and a second connection counts as
  // such even inside the same process.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const ::Window root = DefaultRootWindow(other);
  const KeyCode j = XKeysymToKeycode(other, XK_j);
  const unsigned mods = ControlMask | Mod1Mask;
  XGrabKey(other, j, mods, root, False, GrabModeAsync, GrabModeAsync);
  // XGrabKey only queues a request. The sync makes sure that the server has processed it before
  // the service tries the same combination.
  XSync(other, False);

  auto status = service.register_shortcut(parse("Ctrl+Alt+J"), recorder());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "Shortcut Ctrl+Alt+J is already registered by another application");
  EXPECT_EQ(service.is_registered(parse("Ctrl+Alt+J")), false);

  // Every lock variant the service may have been granted must be free again.
  XUngrabKey(other, j, mods, root);
  auto* previous = XSetErrorHandler(record_error);
  g_other_error = 0;
  // Covers no lock, Caps Lock, Mod2 and both together. A variant still held by the service would
  // answer with an error, which record_error stores.
  for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
    XGrabKey(other, j, mods | lock, root, False, GrabModeAsync, GrabModeAsync);
  // Errors arrive asynchronously, so the sync must come before the old handler is put back.
  XSync(other, False);
  XSetErrorHandler(previous);
  EXPECT_EQ(g_other_error, 0) << "a grab was left behind";
  XCloseDisplay(other);
}

TEST_F(X11GlobalShortcutsTest, UnregisteredShortcutsStayQuiet) {
  ASSERT_TRUE(service.register_shortcut(parse("Ctrl+Shift+K"), recorder()).has_value());
  ASSERT_TRUE(service.register_shortcut(parse("Ctrl+Shift+Space"), recorder()).has_value());
  auto twice = service.register_shortcut(parse("Ctrl+Shift+K"), recorder());
  ASSERT_FALSE(twice.has_value());
  // A duplicate within the service gets its own wording, without "by another application".
  EXPECT_EQ(twice.error(), "Shortcut Ctrl+Shift+K is already registered");

  ASSERT_TRUE(service.unregister(parse("Ctrl+Shift+Space")).has_value());
  EXPECT_EQ(service.is_registered(parse("Ctrl+Shift+Space")), false);
  // Removing a shortcut that is no longer registered is an error, not a silent success.
  EXPECT_FALSE(service.unregister(parse("Ctrl+Shift+Space")).has_value());
  ASSERT_TRUE(service.unregister_all().has_value());
  EXPECT_EQ(service.is_registered(parse("Ctrl+Shift+K")), false);

  xdotool("key ctrl+shift+k ctrl+shift+space");
  pump([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace pelko
