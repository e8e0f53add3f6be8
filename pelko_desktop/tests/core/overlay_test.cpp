#include "core/overlay.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"

namespace pelko {
namespace {

using testing::FakeShell;
using testing::FakeWindow;
using Calls = std::vector<std::string>;

const Calls kConfigure{"decorations(false)", "always_on_top(true)",  "all_workspaces(true)",
                       "focusable(true)",    "ignore_cursor(false)", "skip_taskbar(true)",
                       "fullscreen(false)",  "shadow(false)"};
const Calls kRaise{"unminimize()",    "all_workspaces(true)", "always_on_top(true)",
                   "focusable(true)", "ignore_cursor(false)", "show()",
                   "focus()"};

Calls concat(std::initializer_list<Calls> parts) {
  Calls out;
  for (const Calls& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const Monitor kSecond{"HDMI-1", 1920, -200, 2560, 1440, 2.0};
const Monitor kPrimary{"eDP-1", 0, 0, 1920, 1080, 1.0};

TEST(ConfigureOverlay, SendsTheEightSettingsInOrder) {
  FakeWindow window("main");
  configure_overlay(window);
  EXPECT_EQ(window.calls, kConfigure);
}

TEST(ConfigureOverlay, KeepsGoingPastFailures) {
  FakeWindow window("main");
  window.failing = {"decorations", "focusable", "shadow"};
  configure_overlay(window);
  EXPECT_EQ(window.calls, kConfigure);
}

TEST(ShowOverlay, CoversTheCurrentMonitorAndAnnouncesTheEvent) {
  FakeShell shell;
  FakeWindow& window = *shell.main();
  window.current = std::optional<Monitor>(kSecond);
  window.primary = std::optional<Monitor>(kPrimary);

  show_overlay(shell, "open-settings");

  EXPECT_EQ(window.calls, concat({kConfigure,
                                  {"current_monitor()", "position(1920,-200)", "size(2560,1440)"},
                                  kRaise}));
  EXPECT_EQ(shell.events, Calls{"open-settings null"});
}

TEST(ShowOverlay, FallsBackToThePrimaryMonitor) {
  for (bool query_fails : {false, true}) {
    FakeShell shell;
    FakeWindow& window = *shell.main();
    window.current =
        query_fails ? Result<std::optional<Monitor>>(fail("no monitor")) : std::optional<Monitor>{};
    window.primary = std::optional<Monitor>(kPrimary);
    show_overlay(shell);
    EXPECT_EQ(
        window.calls,
        concat({kConfigure,
                {"current_monitor()", "primary_monitor()", "position(0,0)", "size(1920,1080)"},
                kRaise}))
        << "current monitor query fails: " << query_fails;
    EXPECT_TRUE(shell.events.empty());
  }
}

TEST(ShowOverlay, SkipsPlacementWithoutAnyMonitor) {
  for (bool query_fails : {false, true}) {
    FakeShell shell;
    FakeWindow& window = *shell.main();
    window.primary =
        query_fails ? Result<std::optional<Monitor>>(fail("no monitor")) : std::optional<Monitor>{};
    show_overlay(shell);
    EXPECT_EQ(window.calls,
              concat({kConfigure, {"current_monitor()", "primary_monitor()"}, kRaise}));
  }
}

TEST(ShowOverlay, RunsEveryStepWhenWindowOperationsFail) {
  FakeShell shell;
  FakeWindow& window = *shell.main();
  window.current = std::optional<Monitor>(kPrimary);
  window.failing = {"position", "size", "unminimize", "show", "focus"};
  show_overlay(shell, "open-command-bar");
  EXPECT_EQ(window.calls.back(), kRaise.back());
  EXPECT_EQ(shell.events, Calls{"open-command-bar null"});
}

TEST(ShowOverlay, DropsInvalidEventNamesAndRunsNoScript) {
  FakeShell shell;
  show_overlay(shell, "a\"b\\c\n</script>");
  EXPECT_TRUE(shell.events.empty());
  show_overlay(shell, "open-command-bar");
  for (const std::string& call : shell.main()->calls)
    EXPECT_FALSE(call.starts_with("eval(")) << call;
}

TEST(ShowOverlay, EventNameRules) {
  EXPECT_TRUE(is_valid_event_name("open-command-bar"));
  EXPECT_TRUE(is_valid_event_name("ns:event/sub_1"));
  for (const char* name : {"", "two words", "a.b", "é", "a\"b"}) {
    EXPECT_FALSE(is_valid_event_name(name)) << name;
  }
}

TEST(ShowOverlay, RebuildsAMissingWindowFromTheFirstDefinition) {
  FakeShell shell;
  shell.windows.clear();
  show_overlay(shell, "open-command-bar");
  EXPECT_EQ(shell.created_windows, Calls{"main"});
  ASSERT_NE(shell.main(), nullptr);
  EXPECT_TRUE(shell.main()->visible);
  EXPECT_EQ(shell.events, Calls{"open-command-bar null"});
}

TEST(ShowOverlay, ReportsAWindowThatCannotBeRebuilt) {
  FakeShell shell;
  shell.windows.clear();
  shell.can_create_windows = false;
  show_overlay(shell, "open-command-bar");
  EXPECT_EQ(shell.diagnostics, Calls{"[Pelko] overlay window is missing"});
  EXPECT_TRUE(shell.events.empty());

  shell.diagnostics.clear();
  shell.created_windows.clear();
  shell.mutable_context().windows.clear();
  show_overlay(shell);
  EXPECT_TRUE(shell.created_windows.empty());
  EXPECT_EQ(shell.diagnostics, Calls{"[Pelko] overlay window is missing"});
}

TEST(ToggleOverlay, HidesAVisibleWindowWithoutEvents) {
  FakeShell shell;
  FakeWindow& window = *shell.main();
  window.visible = true;
  toggle_overlay(shell);
  EXPECT_EQ(window.calls, (Calls{"is_visible()", "ignore_cursor(true)", "hide()"}));
  EXPECT_TRUE(shell.events.empty());
}

TEST(ToggleOverlay, ShowsAHiddenWindowOrOneThatCannotBeQueried) {
  for (bool query_fails : {false, true}) {
    FakeShell shell;
    FakeWindow& window = *shell.main();
    window.visibility_query_fails = query_fails;
    toggle_overlay(shell);
    EXPECT_EQ(window.calls.front(), "is_visible()");
    EXPECT_EQ(window.calls.back(), kRaise.back());
    EXPECT_EQ(shell.events, Calls{"open-command-bar null"});
  }
}

TEST(ToggleOverlay, OnlyTheHostsOwnShowReopensTheGateForPageShows) {
  FakeShell shell;
  FakeWindow& window = *shell.main();
  const std::vector<bool> expected{true, false, true, false, true};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    toggle_overlay(shell);
    EXPECT_EQ(window.visible, expected[i]) << "after toggle " << i + 1;
    EXPECT_EQ(shell.summons().page_may_show(), expected[i]) << "after toggle " << i + 1;
  }
}

TEST(ToggleOverlay, DoesNothingWithoutAWindow) {
  FakeShell shell;
  shell.windows.clear();
  shell.can_create_windows = false;
  toggle_overlay(shell);
  EXPECT_TRUE(shell.diagnostics.empty());
  EXPECT_TRUE(shell.events.empty());
}

}  // namespace
}  // namespace pelko
