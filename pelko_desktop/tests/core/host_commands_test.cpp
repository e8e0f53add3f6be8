#include "core/host_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/host.hpp"
#include "core/overlay.hpp"
#include "fakes.hpp"

namespace pelko {
namespace {

using nlohmann::json;
using testing::FakeShell;

class HostCommandsTest : public ::testing::Test {
 protected:
  FakeShell shell;
  CommandResult<nlohmann::ordered_json> call(std::string_view name,
                                             const json& args = json::object()) {
    auto result = dispatch_host_command(shell, name, ArgReader(std::string(name), args));
    if (!result) {
      ADD_FAILURE() << name << " was not handled";
      return refuse(FailureKind::NotFound, "not handled");
    }
    return *result;
  }
};

TEST_F(HostCommandsTest, OtherCommandsAreNotHandled) {
  const json none = json::object();
  EXPECT_FALSE(
      dispatch_host_command(shell, "plugin:window|show", ArgReader("plugin:window|show", none)));
  EXPECT_FALSE(dispatch_host_command(shell, "get_desktop_shortcut ",
                                     ArgReader("get_desktop_shortcut ", none)));
}

TEST_F(HostCommandsTest, GetAnswersTheStoredOrDefaultShortcut) {
  EXPECT_EQ(call("get_desktop_shortcut").value(), "CommandOrControl+Shift+Space");
  ASSERT_TRUE(call("set_desktop_shortcut", {{"shortcut", "ctrl alt p"}}));
  EXPECT_EQ(call("get_desktop_shortcut").value(), "Ctrl+Alt+P");
}

TEST_F(HostCommandsTest, SetStoresAndAnswersTheNormalisedText) {
  auto stored = call("set_desktop_shortcut", {{"shortcut", "alt space"}});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, "Alt+Space");
  std::ifstream in(shell.paths_.shortcut_file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Alt+Space");
}

TEST_F(HostCommandsTest, SetRejectsBadArgumentsWithoutTouchingRegistrations) {
  shell.shortcuts.registered["Ctrl+Alt+X"] = nullptr;
  const std::string invalid = "invalid args `shortcut` for command `set_desktop_shortcut`: ";
  const std::pair<json, std::string> cases[] = {
      {json::object(), invalid + "missing required key"},
      {json::array(), invalid + "missing required key"},
      {{{"shortcut", 5}}, invalid + "expected a string, got 5"},
      {{{"shortcut", nullptr}}, invalid + "expected a string, got null"},
      {{{"shortcut", {"Alt+Space"}}}, invalid + "expected a string, got array"},
  };
  for (const auto& [args, error] : cases) {
    auto refused = call("set_desktop_shortcut", args);
    ASSERT_FALSE(refused) << args.dump();
    EXPECT_EQ(refused.error().kind, FailureKind::BadArguments) << args.dump();
    EXPECT_EQ(refused.error().message, error) << args.dump();
  }
  EXPECT_EQ(shell.shortcuts.unregister_all_calls, 0);
  EXPECT_EQ(shell.shortcuts.names(), std::set<std::string>{"Ctrl+Alt+X"});
}

TEST_F(HostCommandsTest, SetPassesTheChangeErrorsThrough) {
  auto refused = call("set_desktop_shortcut", {{"shortcut", "   "}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::Shortcut);
  EXPECT_EQ(refused.error().message, "Shortcut cannot be empty");
}

TEST_F(HostCommandsTest, ClipboardWithoutImageGivesNull) {
  EXPECT_EQ(call("read_clipboard_image").value(), nullptr);
}

TEST_F(HostCommandsTest, ClipboardFailureIsTheRejection) {
  shell.clipboard_.next = fail("clipboard is owned by a dead client");
  auto refused = call("read_clipboard_image");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::Clipboard);
  EXPECT_EQ(refused.error().message, "clipboard is owned by a dead client");
}

TEST_F(HostCommandsTest, ClipboardImageBecomesADataUrlWithTheKeysInOrder) {
  shell.clipboard_.next = std::optional<ClipboardImage>(ClipboardImage{3, 2, "iVBORw0KGgo="});
  auto payload = call("read_clipboard_image");
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(payload->dump(),
            R"({"data_url":"data:image/png;base64,iVBORw0KGgo=","width":3,"height":2})");
}

TEST_F(HostCommandsTest, ThePageShowsAndHidesTheBarThroughTheHost) {
  testing::FakeWindow& window = *shell.main();
  ASSERT_EQ(call("show_command_bar").value(), nullptr);
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.calls.back(), "focus()");
  EXPECT_TRUE(shell.events.empty()) << "a show the page asked for announces nothing";

  ASSERT_EQ(call("hide_command_bar").value(), nullptr);
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.calls.back(), "hide()");
  EXPECT_EQ(window.calls.end()[-2], "ignore_cursor(true)") << "clicks pass the hidden bar";

  // Hidden by the host since: a late show is answered and not carried out,
  // until the next summons.
  ASSERT_EQ(call("show_command_bar").value(), nullptr);
  EXPECT_FALSE(window.visible);
  toggle_overlay(shell);
  ASSERT_TRUE(window.visible);
  ASSERT_TRUE(call("hide_command_bar"));
  toggle_overlay(shell);
  ASSERT_TRUE(call("show_command_bar"));
  EXPECT_TRUE(window.visible);
}

TEST_F(HostCommandsTest, ThePageQuitsPelkoAsTheTrayDoes) {
  ASSERT_EQ(call("quit_app").value(), nullptr);
  EXPECT_EQ(shell.exit_requests, std::vector<int>{0});
}

}  // namespace
}  // namespace pelko
