#include "core/permissions.hpp"

#include <gtest/gtest.h>

#include "core/url_scope.hpp"

namespace pelko {
namespace {

using nlohmann::json;

class PermissionsTest : public ::testing::Test {
 protected:
  PermissionSet permissions = default_permission_set("pelko://localhost");
  UrlScope scope{{"http://127.0.0.1:8787/*"}};
  CommandOrigin page{"main", "pelko://localhost/index.html", true};

  std::optional<std::string> check(std::string_view command, const json& args = json::object(),
                                   const CommandOrigin* from = nullptr) {
    return check_command(permissions, scope, from ? *from : page,
                         ArgReader(std::string(command), args));
  }
};

TEST_F(PermissionsTest, AllowsWhatThePageUses) {
  for (const char* command : {"plugin:window|set_ignore_cursor_events",
                              "plugin:window|show",
                              "plugin:window|hide",
                              "plugin:window|set_focus",
                              "plugin:window|is_visible",
                              "plugin:window|current_monitor",
                              "plugin:window|scale_factor",
                              "plugin:window|unminimize",
                              "plugin:window|set_always_on_top",
                              "plugin:window|set_visible_on_all_workspaces",
                              "plugin:event|listen",
                              "plugin:event|unlisten",
                              "plugin:event|emit",
                              "plugin:event|emit_to",
                              "plugin:autostart|is_enabled",
                              "plugin:autostart|enable",
                              "plugin:autostart|disable",
                              "plugin:global-shortcut|register",
                              "plugin:global-shortcut|unregister",
                              "plugin:global-shortcut|unregister_all",
                              "plugin:global-shortcut|is_registered",
                              "plugin:app|version",
                              "plugin:app|name",
                              "plugin:app|identifier",
                              "plugin:app|bundle_type",
                              "plugin:webview|webview_size",
                              "plugin:http|fetch_send",
                              "plugin:http|fetch_read_body",
                              "plugin:http|fetch_cancel",
                              "plugin:http|fetch_cancel_body",
                              "get_desktop_shortcut",
                              "set_desktop_shortcut",
                              "read_clipboard_image"}) {
    EXPECT_EQ(check(command), std::nullopt) << command;
  }
}

TEST_F(PermissionsTest, RefusesWhatTheSetLeavesOut) {
  for (const char* command :
       {"plugin:window|request_user_attention", "plugin:window|create", "plugin:window|close",
        "plugin:window|destroy", "plugin:window|set_position", "plugin:window|set_size",
        "plugin:window|set_decorations", "plugin:window|set_fullscreen",
        "plugin:webview|create_webview", "plugin:fs|read_file", "plugin:shell|execute",
        "plugin:window|show ", "PLUGIN:WINDOW|SHOW", "plugin:window", "", "show"}) {
    EXPECT_EQ(check(command), "Command " + std::string(command) + " not allowed by ACL") << command;
  }
}

TEST_F(PermissionsTest, RefusesOtherPagesEvenForHostCommands) {
  const CommandOrigin others[] = {
      {"main", "pelko://localhost/index.html", false},      // subframe
      {"other", "pelko://localhost/index.html", true},      // other window
      {"main", "https://evil.example/index.html", true},    // navigated away
      {"main", "pelko://localhost.evil/index.html", true},  // prefix of the origin
      {"main", "pelko://localhost:1/index.html", true},
      {"main", "pelko://user@localhost/index.html", true},
      {"main", "about:blank", true},
      {"main", "", true},
  };
  for (const auto& origin : others) {
    for (const char* command : {"plugin:window|show", "get_desktop_shortcut"}) {
      EXPECT_EQ(check(command, json::object(), &origin),
                "Command " + std::string(command) + " not allowed by ACL")
          << origin.window_label << " " << origin.page_url << " " << origin.top_frame;
    }
  }
  const CommandOrigin query{"main", "pelko://localhost?x#y", true};
  EXPECT_EQ(check("plugin:window|show", json::object(), &query), std::nullopt);
}

TEST_F(PermissionsTest, FetchIsLimitedToTheScope) {
  const auto fetch = [](json url) {
    return json{{"clientConfig", {{"url", url}, {"method", "GET"}}}};
  };
  EXPECT_EQ(check("plugin:http|fetch", fetch("http://127.0.0.1:8787/api/me")), std::nullopt);
  EXPECT_EQ(check("plugin:http|fetch", fetch("http://127.0.0.1:8787@evil.com/")),
            "url not allowed on the configured scope: http://127.0.0.1:8787@evil.com/");
  EXPECT_EQ(check("plugin:http|fetch", fetch("https://evil.example/")),
            "url not allowed on the configured scope: https://evil.example/");
  const std::string invalid = "invalid args `clientConfig` for command `plugin:http|fetch`: ";
  const std::pair<json, std::string> bad[] = {
      {json::object(), "missing required key"},
      {{{"clientConfig", {{"url", 1}}}}, "missing or non-text field `url`"},
      {{{"clientConfig", "http://127.0.0.1:8787/"}}, "expected an object, got string"},
  };
  for (const auto& [args, why] : bad) {
    EXPECT_EQ(check("plugin:http|fetch", args), invalid + why) << args.dump();
  }
}

TEST_F(PermissionsTest, HostCommandsAreNotShellCommands) {
  EXPECT_TRUE(is_host_command("read_clipboard_image"));
  EXPECT_FALSE(is_host_command("plugin:window|show"));
  EXPECT_FALSE(permissions.allowed_commands.contains("get_desktop_shortcut"));
}

TEST_F(PermissionsTest, OnlyCommandsWithAHandlerStayAllowed) {
  // Registered but outside the policy stays refused; inside it but without a
  // handler is refused as well.
  keep_registered(permissions, {"plugin:window|show", "plugin:window|request_user_attention"});
  EXPECT_EQ(permissions.allowed_commands,
            (std::set<std::string, std::less<>>{"plugin:window|show"}));
  EXPECT_FALSE(check("plugin:window|show", json::object()));
  EXPECT_TRUE(check("plugin:menu|new", json::object()));
  EXPECT_FALSE(check("get_desktop_shortcut", json::object()))
      << "host commands need no handler entry";
}

}  // namespace
}  // namespace pelko
