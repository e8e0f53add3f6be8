// The host side of the page protocol that needs no display: message checks,
// event delivery scripts and asset paths.
#include <gtest/gtest.h>

#include "shell/app/asset_scheme.hpp"
#include "shell/app/event_bus.hpp"
#include "shell/app/script_interface.hpp"

namespace pelko {
namespace {

using nlohmann::json;

// Checks the order of the tests too: a message with a bad secret gets the same refusal whatever
// else is in it, and the command and its args are looked at after that.
TEST(PageMessage, OnlyMessagesWithTheSecretAndAWellFormedCommandPass) {
  const std::string secret = new_page_secret();
  ASSERT_EQ(secret.size(), 64u);
  EXPECT_NE(secret, new_page_secret());

  struct Case {
    json message;
    std::string error;  // empty: accepted
  };
  // Differs from the real secret in the last character alone, so a comparison that stops early
  // would let it through. The swap always changes it: 0 becomes 1, anything else becomes 0.
  std::string near = secret;
  near.back() = near.back() == '0' ? '1' : '0';
  const std::vector<Case> cases = {
      {{{"secret", secret}, {"cmd", "get_desktop_shortcut"}}, ""},
      {{{"secret", secret}, {"cmd", "x"}, {"args", nullptr}}, ""},
      {{{"cmd", "get_desktop_shortcut"}, {"args", json::object()}},
       "Rejected a message without the page secret"},
      {{{"secret", near}, {"cmd", "get_desktop_shortcut"}},
       "Rejected a message without the page secret"},
      {{{"secret", secret + "0"}, {"cmd", "get_desktop_shortcut"}},
       "Rejected a message without the page secret"},
      {{{"secret", 1}, {"cmd", "get_desktop_shortcut"}},
       "Rejected a message without the page secret"},
      {json("just text"), "Rejected a message without the page secret"},
      {{{"secret", secret}, {"cmd", 3}}, "invalid message: `cmd` must be a command name"},
      {{{"secret", secret}, {"cmd", "x"}, {"args", json::array()}},
       "invalid args for command x: expected an object"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_page_message(c.message, secret);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.has_value()) << c.message.dump() << ": " << parsed.error();
      // Absent and null args are both accepted and must reach the handlers as an object.
      EXPECT_TRUE(parsed->args.is_object());
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.message.dump();
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
  // An empty expected secret never matches, not even an empty one.
  EXPECT_FALSE(parse_page_message({{"secret", ""}, {"cmd", "x"}}, ""));
}

TEST(PageMessage, UserScriptCarriesSecretAndLabelAsEscapedLiterals) {
  // The argument holds the real U+2028 character, while the raw string expected below holds the
  // six characters of its escape.
  const std::string source = user_script_source("s\"</script>", "ma\u2028in");
  EXPECT_NE(source.find(R"(var SECRET = "s\"</script>";)"), std::string::npos);
  EXPECT_NE(source.find(R"(var LABEL = "ma\u2028in";)"), std::string::npos);
}

TEST(EventBus, DeliversToMatchingListenersWithEscapedPayloads) {
  std::vector<std::pair<std::string, std::string>> delivered;
  EventBus bus([&](const std::string& label, const std::string& script) {
    delivered.emplace_back(label, script);
  });
  const auto a = bus.listen("main", "open-command-bar", 7);
  bus.listen("other", "open-command-bar", 8);
  bus.listen("main", "open-settings", 9);

  // The byte 0xff is not valid UTF-8; it must come out as the escaped replacement character
  // instead of making the emit fail.
  ASSERT_TRUE(bus.emit("open-command-bar", json("</script>\xff")));
  // Three listeners exist, but the one for open-settings must stay silent. In the script, 7 is the
  // page's callback number and the id is the one listen returned.
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].first, "main");
  EXPECT_EQ(delivered[0].second,
            "window.__PELKO__.runCallback(7, {\"event\":\"open-command-bar\",\"id\":" +
                std::to_string(a) + ",\"payload\":\"</script>\\ufffd\"});");

  delivered.clear();
  // The listener in main has the same event name and must get nothing.
  ASSERT_TRUE(bus.emit_to("other", "open-command-bar", nullptr));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, "other");

  delivered.clear();
  // One listener goes by its id and the other with its window. Emitting to nobody still succeeds,
  // since the result reports a bad name and not a lack of listeners.
  bus.unlisten("open-command-bar", a);
  bus.forget_window("other");
  ASSERT_TRUE(bus.emit("open-command-bar", nullptr));
  EXPECT_TRUE(delivered.empty());

  EXPECT_FALSE(bus.emit("bad name", nullptr));
  EXPECT_FALSE(bus.emit("", nullptr));
}

TEST(EventBus, HostEventBeforeAnyListenerReachesTheFirstOneOnce) {
  std::vector<std::string> delivered;
  EventBus bus([&](const std::string&, const std::string& script) { delivered.push_back(script); });
  // Two summons before the page has loaded: only the latest is kept.
  ASSERT_TRUE(bus.emit_or_hold("open-command-bar", json(1)));
  ASSERT_TRUE(bus.emit_or_hold("open-command-bar", json(2)));
  // Listening for a different event must not release the held one.
  bus.listen("main", "open-settings", 5);
  EXPECT_TRUE(delivered.empty());

  // The held event is delivered inside the listen call, already with the new listener's id.
  const auto id = bus.listen("main", "open-command-bar", 7);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0],
            "window.__PELKO__.runCallback(7, {\"event\":\"open-command-bar\",\"id\":" +
                std::to_string(id) + ",\"payload\":2});");
  // The first listener used up the held event, so a second one gets nothing old.
  bus.listen("main", "open-command-bar", 8);
  EXPECT_EQ(delivered.size(), 1u);

  // With a listener present, nothing is held back for later ones.
  ASSERT_TRUE(bus.emit_or_hold("open-command-bar", nullptr));
  // Callbacks 7 and 8 both hear this one: 1 earlier delivery plus 2 makes 3.
  EXPECT_EQ(delivered.size(), 3u);
  bus.forget_window("main");
  // The last event was delivered and not kept, so a listener added after the window was forgotten
  // starts with nothing.
  bus.listen("main", "open-command-bar", 9);
  EXPECT_EQ(delivered.size(), 3u);
  EXPECT_FALSE(bus.emit_or_hold("bad name", nullptr));
}

TEST(EventCommands, ListenRecordsTheCallersWindowAndRejectsBadArguments) {
  std::vector<std::string> windows;
  EventBus bus([&](const std::string& label, const std::string&) { windows.push_back(label); });
  EventCommands commands(bus);
  // The label comes from the origin and not from the arguments; the later emit must reach "main"
  // although listen was not told a window.
  CommandOrigin origin{"main", "pelko://localhost/index.html", true};
  CommandResult<CommandValue> answer;
  auto capture = [&](CommandResult<CommandValue> r) { answer = std::move(r); };
  auto invoke = [&](std::string_view operation, const json& args) {
    // The reader gets the full command name because the error texts quote it. The answer is read
    // as soon as invoke returns, so these commands must reply before that.
    commands.invoke(operation, ArgReader("plugin:event|" + std::string(operation), args), origin,
                    capture);
  };

  invoke("listen", {{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 4}});
  ASSERT_TRUE(answer.has_value());
  invoke("emit", {{"event", "ping"}});
  EXPECT_EQ(windows, std::vector<std::string>{"main"});

  const std::vector<std::pair<json, std::string>> bad = {
      {{{"event", "ping"}},
       "invalid args `handler` for command `plugin:event|listen`: missing required key"},
      {{{"event", "ping"}, {"handler", -1}},
       "invalid args `handler` for command `plugin:event|listen`: expected an unsigned 32-bit "
       "integer, got -1"},
      {{{"event", "no spaces"}, {"handler", 1}},
       "invalid args `event` for command `plugin:event|listen`: invalid event name"},
  };
  for (const auto& [args, error] : bad) {
    invoke("listen", args);
    ASSERT_FALSE(answer.has_value()) << args.dump();
    EXPECT_EQ(answer.error().kind, FailureKind::BadArguments);
    EXPECT_EQ(answer.error().message, error);
  }
}

TEST(AssetScheme, RequestPathsMapToExactAssetPaths) {
  // Query and fragment are cut before the lookup, so "/?sharedChat=1" becomes "/" and then the
  // index page. A path without a leading slash maps to the empty string, meaning no asset.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/?sharedChat=1", "/index.html"},
      {"/assets/index-abc.js?v=2#x", "/assets/index-abc.js"},
      {"/install.html", "/install.html"},
      {"assets/x.js", ""},
  };
  for (const auto& [request, asset] : cases) EXPECT_EQ(asset_path_for(request), asset) << request;
}

}  // namespace
}  // namespace pelko
