#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/host.hpp"
#include "core/tray_handlers.hpp"
#include "fakes.hpp"

namespace pelko {
namespace {

using testing::ExitCalled;
using testing::FakeShell;
using Calls = std::vector<std::string>;

TEST(Tray, IsBuiltWithItsMenuIconAndTooltip) {
  FakeShell shell;
  ASSERT_TRUE(create_tray(shell));
  ASSERT_EQ(shell.trays_.created.size(), 1u);
  const TrayIconOptions& options = shell.trays_.created.front();
  EXPECT_EQ(options.id, "main");
  EXPECT_EQ(options.tooltip, "Pelko");
  EXPECT_FALSE(options.menu_on_left_click);
  const auto& icon = *shell.context().default_window_icon;
  EXPECT_EQ(options.icon_png, std::vector<std::uint8_t>(icon.begin(), icon.end()));
  ASSERT_EQ(options.menu.size(), 3u);
  EXPECT_EQ(options.menu[0].id, "settings");
  EXPECT_EQ(options.menu[0].text, "Settings");
  EXPECT_TRUE(options.menu[0].enabled);
  EXPECT_TRUE(options.menu[1].separator);
  EXPECT_EQ(options.menu[2].id, "quit");
  EXPECT_EQ(options.menu[2].text, "Quit Pelko");
  EXPECT_TRUE(options.menu[2].enabled);
  ASSERT_TRUE(options.on_menu && options.on_icon_event);

  options.on_menu("quit");
  EXPECT_EQ(shell.exit_requests, std::vector<int>{0});
}

TEST(Tray, MissingIconIsFatal) {
  FakeShell shell;
  shell.mutable_context().default_window_icon.reset();
  try {
    (void)create_tray(shell);
    FAIL() << "expected the process to end";
  } catch (const ExitCalled& exit) {
    EXPECT_EQ(exit.status, 101);
  }
  EXPECT_EQ(shell.diagnostics, Calls{"[Pelko] missing app icon"});
  EXPECT_TRUE(shell.trays_.created.empty());
}

TEST(TrayMenu, SettingsShowsTheBarWithItsEvent) {
  FakeShell shell;
  shell.main()->visible = true;  // shown already: placed and focused again
  handle_tray_menu(shell, "settings");
  EXPECT_TRUE(shell.main()->visible);
  EXPECT_EQ(shell.events, Calls{"open-settings null"});
}

TEST(TrayMenu, QuitEndsWithStatusZero) {
  FakeShell shell;
  shell.exit_deliverable = false;
  try {
    handle_tray_menu(shell, "quit");
    FAIL() << "expected the process to end";
  } catch (const ExitCalled& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_EQ(shell.exit_requests, std::vector<int>{0});
}

TEST(TrayMenu, OtherIdsDoNothing) {
  FakeShell shell;
  for (const char* id : {"", "Settings", "main", "quit "}) handle_tray_menu(shell, id);
  EXPECT_TRUE(shell.main()->calls.empty());
  EXPECT_TRUE(shell.exit_requests.empty());
}

TEST(TrayIcon, OnlyTheReleaseOfALeftClickToggles) {
  using Kind = TrayIconEvent::Kind;
  const TrayIconEvent ignored[] = {
      {Kind::Click, MouseButton::Left, MouseButtonState::Down},
      {Kind::Click, MouseButton::Right, MouseButtonState::Up},
      {Kind::Click, MouseButton::Middle, MouseButtonState::Up},
      {Kind::DoubleClick, MouseButton::Left, MouseButtonState::Up},
      {Kind::Enter, MouseButton::Left, MouseButtonState::Up},
      {Kind::Move, MouseButton::Left, MouseButtonState::Up},
      {Kind::Leave, MouseButton::Left, MouseButtonState::Up},
  };
  FakeShell shell;
  for (const auto& event : ignored) handle_tray_icon_event(shell, event);
  EXPECT_TRUE(shell.main()->calls.empty());

  const TrayIconEvent left_up{Kind::Click, MouseButton::Left, MouseButtonState::Up};
  handle_tray_icon_event(shell, left_up);
  EXPECT_TRUE(shell.main()->visible);
  EXPECT_EQ(shell.events, Calls{"open-command-bar null"});

  handle_tray_icon_event(shell, left_up);  // shown: hides, no event
  EXPECT_FALSE(shell.main()->visible);
  EXPECT_EQ(shell.events.size(), 1u);
}

// A start after the first: the welcome was given before.
void mark_welcomed(FakeShell& shell) {
  std::filesystem::create_directories(shell.paths_.config() / "pelko");
  std::ofstream(shell.paths_.config() / "pelko" / "welcomed");
}

TEST(Setup, ConfiguresBindsAndBuildsTheTray) {
  FakeShell shell;
  mark_welcomed(shell);
  ASSERT_TRUE(run_setup(shell));
  EXPECT_EQ(shell.setup_steps, (Calls{"accessory", "dock hidden"}));
  EXPECT_EQ(shell.main()->calls.size(), 8u);  // the overlay configuration, nothing shown
  EXPECT_FALSE(shell.main()->visible);
  EXPECT_EQ(shell.shortcuts.names(), (std::set<std::string>{"Ctrl+Shift+Space", "Ctrl+Shift+K"}));
  EXPECT_EQ(shell.trays_.created.size(), 1u);
}

TEST(Setup, TheFirstStartNamesTheHotkeyAndShowsTheBarOnce) {
  FakeShell shell;
  ASSERT_TRUE(run_setup(shell));
  EXPECT_EQ(shell.notifier_.shown,
            (Calls{"Pelko is running: Press Ctrl+Shift+Space in any application to open or "
                   "close it."}));
  EXPECT_TRUE(shell.main()->visible);
  EXPECT_EQ(shell.events, Calls{"open-command-bar null"});

  // The next start, with the same folders.
  shell.notifier_.shown.clear();
  shell.add_window("main");
  ASSERT_TRUE(run_setup(shell));
  EXPECT_TRUE(shell.notifier_.shown.empty());
  EXPECT_FALSE(shell.main()->visible);
}

TEST(Setup, SurvivesHotkeyFailuresAndAMissingWindow) {
  FakeShell shell;
  mark_welcomed(shell);
  shell.windows.clear();
  shell.shortcuts.taken = {"Ctrl+Shift+Space"};
  ASSERT_TRUE(run_setup(shell));
  EXPECT_TRUE(shell.created_windows.empty());
  EXPECT_EQ(shell.diagnostics.size(), 1u);
  EXPECT_EQ(shell.trays_.created.size(), 1u);
}

TEST(Setup, FailsWhenTheTrayCannotBeBuilt) {
  FakeShell shell;
  shell.trays_.error = "no tray support";
  EXPECT_EQ(run_setup(shell).error(), "no tray support");
}

TEST(CloseRequest, PassesTheCursorThroughThenHidesAndHoldsBackLatePageShows) {
  FakeShell shell;
  testing::FakeWindow window("main");
  window.visible = true;
  window.failing = {"ignore_cursor"};
  handle_close_request(shell, window);
  EXPECT_EQ(window.calls, (Calls{"ignore_cursor(true)", "hide()"}));
  EXPECT_FALSE(window.visible);
  EXPECT_FALSE(shell.summons().page_may_show());
}

}  // namespace
}  // namespace pelko
