#include "core/permissions.hpp"

#include <gtest/gtest.h>

#include "core/url_scope.hpp"

namespace pelko {
namespace {

using nlohmann::json;

// What a shell registers: the page's commands and a few it does not use.
std::set<std::string, std::less<>> registered() {
  std::set<std::string, std::less<>> names(protocol::kServiceCommands.begin(),
                                           protocol::kServiceCommands.end());
  names.insert({"plugin:window|show", "plugin:app|version", "plugin:event|emit"});
  return names;
}

class PermissionsTest : public ::testing::Test {
 protected:
  PermissionSet permissions = permissions_for(registered(), "pelko://localhost");
  UrlScope scope{{"http://127.0.0.1:8787/*"}};
  CommandOrigin page{"main", "pelko://localhost/index.html", true};

  // The refusal's message, after checking its kind.
  std::optional<std::string> check(std::string_view command, const json& args = json::object(),
                                   const CommandOrigin* from = nullptr,
                                   FailureKind kind = FailureKind::NotAllowed) {
    auto refusal = check_command(permissions, scope, from ? *from : page,
                                 ArgReader(std::string(command), args));
    if (!refusal) return std::nullopt;
    EXPECT_EQ(refusal->kind, kind) << *refusal;
    return refusal->message;
  }
};

TEST_F(PermissionsTest, AllowsEveryCommandThePageDeclaresAndTheShellAnswers) {
  for (std::string_view command : protocol::kServiceCommands) {
    if (command == protocol::kHttpFetch) continue;  // needs a url; see below
    EXPECT_EQ(check(command), std::nullopt) << command;
  }
  for (std::string_view command : protocol::kHostCommands) {
    EXPECT_EQ(check(command), std::nullopt) << command;
  }
  EXPECT_EQ(check("plugin:window|show"), std::nullopt);
}

TEST_F(PermissionsTest, RefusesWhatTheSetLeavesOut) {
  for (const char* command :
       {"plugin:window|request_user_attention", "plugin:menu|new", "plugin:window|create",
        "plugin:window|close", "plugin:window|destroy", "plugin:window|set_position",
        "plugin:window|set_size", "plugin:window|set_decorations", "plugin:window|set_fullscreen",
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
  EXPECT_EQ(check("plugin:http|fetch", fetch("http://127.0.0.1:8787@evil.com/"), nullptr,
                  FailureKind::Scope),
            "url not allowed on the configured scope: http://127.0.0.1:8787@evil.com/");
  EXPECT_EQ(check("plugin:http|fetch", fetch("https://evil.example/"), nullptr, FailureKind::Scope),
            "url not allowed on the configured scope: https://evil.example/");
  const std::string invalid = "invalid args `clientConfig` for command `plugin:http|fetch`: ";
  const std::pair<json, std::string> bad[] = {
      {json::object(), "missing required key"},
      {{{"clientConfig", {{"url", 1}}}}, "missing or non-text field `url`"},
      {{{"clientConfig", "http://127.0.0.1:8787/"}}, "expected an object, got string"},
  };
  for (const auto& [args, why] : bad) {
    EXPECT_EQ(check("plugin:http|fetch", args, nullptr, FailureKind::BadArguments), invalid + why)
        << args.dump();
  }
}

TEST_F(PermissionsTest, HostCommandsAreNotShellCommands) {
  EXPECT_TRUE(is_host_command("read_clipboard_image"));
  EXPECT_FALSE(is_host_command("plugin:window|show"));
  EXPECT_FALSE(permissions.allowed_commands.contains("get_desktop_shortcut"));
}

TEST_F(PermissionsTest, OnlyCommandsWithAHandlerAreAllowed) {
  // A handler for what no page of ours may ask for does not let it in.
  permissions = permissions_for(
      {"plugin:window|show", "plugin:window|request_user_attention", "plugin:window|set_size"},
      "pelko://localhost");
  EXPECT_EQ(permissions.allowed_commands,
            (std::set<std::string, std::less<>>{"plugin:window|show"}));
  EXPECT_FALSE(check("plugin:window|show"));
  EXPECT_EQ(check("plugin:window|hide"), "Command plugin:window|hide not allowed by ACL");
  EXPECT_FALSE(check("get_desktop_shortcut")) << "host commands need no handler entry";
}

}  // namespace
}  // namespace pelko
