/*
 * Drives GlobalShortcutCommands the way the page would, by operation name and JSON arguments, with
 * an in-memory shortcut service behind it. Replies come back through run or value, while simulated
 * key presses go from the fake service through the stored handler to the delivery callback, which
 * records them in delivered. The tests look at the reply, at the delivered payloads and at what is
 * left in the fake's handler map.
 */
#include "shell/services/global_shortcut_commands.hpp"

#include <map>

#include <gtest/gtest.h>

namespace pelko {
namespace {

using nlohmann::json;

// Keeps registrations in memory; refuses the keys listed in `taken`.
class FakeShortcuts : public GlobalShortcutService {
 public:
  Result<Accelerator> parse(std::string_view text) override { return parse_accelerator(text); }
  Status register_shortcut(const Accelerator& a, ShortcutHandler handler) override {
    // Only the key is compared, so with taken set to "K" both Ctrl+K and Alt+K are refused while
    // Ctrl+J still succeeds.
    if (a.key == taken)
      return fail("Shortcut " + a.to_string() + " is already registered by another application");
    // Handlers are filed under the to_string spelling, so different spellings of one combination
    // share an entry.
    handlers[a.to_string()] = std::move(handler);
    return {};
  }
  Status unregister(const Accelerator& a) override {
    if (handlers.erase(a.to_string()) == 0)
      return fail("Shortcut " + a.to_string() + " is not registered");
    return {};
  }
  Result<bool> is_registered(const Accelerator& a) override {
    return handlers.contains(a.to_string());
  }
  Status unregister_all() override {
    handlers.clear();
    return {};
  }
  // The name must be in the to_string spelling and already registered: at() throws for an unknown
  // name.
  void press(const std::string& name, ShortcutState state) {
    handlers.at(name)(*parse_accelerator(name), state);
  }
  std::map<std::string, ShortcutHandler> handlers;
  std::string taken;
};

class GlobalShortcutCommandsTest : public ::testing::Test {
 protected:
  CommandResult<CommandValue> run(std::string_view operation, const json& args) {
    // Starts as a failure, so a command that never replies is reported as "no reply" and not
    // mistaken for success. The reply must arrive before invoke returns, because the callback
    // writes to this local by reference.
    CommandResult<CommandValue> out = refuse(FailureKind::Unavailable, "no reply");
    commands.invoke(operation, ArgReader("plugin:global-shortcut|" + std::string(operation), args),
                    {}, [&](CommandResult<CommandValue> r) { out = std::move(r); });
    return out;
  }
  json value(std::string_view operation, const json& args) {
    auto out = run(operation, args);
    EXPECT_TRUE(out.has_value()) << out.error();
    // After a failed command the placeholder keeps the test running without reading a value that
    // does not exist; the failure is already recorded above.
    return out ? json(std::get<CommandJson>(*out)) : json("error");
  }

  FakeShortcuts service;
  std::vector<std::pair<std::uint32_t, json>> delivered;
  // Declared after service and delivered, so it is constructed after both and destroyed before
  // them.
  GlobalShortcutCommands commands{service, [this](std::uint32_t id, json payload) {
                                    delivered.emplace_back(id, std::move(payload));
                                  }};
};

TEST_F(GlobalShortcutCommandsTest, RegisteredShortcutsReachThePageCallback) {
  EXPECT_EQ(value("register", {{"shortcuts", {"ctrl+shift+p", "Alt+F1"}}, {"handler", 7}}),
            json(nullptr));
  EXPECT_EQ(value("is_registered", {{"shortcut", "Ctrl+Shift+P"}}), json(true));
  service.press("Ctrl+Shift+P", ShortcutState::Pressed);
  service.press("Alt+F1", ShortcutState::Released);
  ASSERT_EQ(delivered.size(), 2u);
  // The payload repeats the page's own spelling "ctrl+shift+p", although the fake holds and
  // presses the shortcut as "Ctrl+Shift+P".
  EXPECT_EQ(delivered[0], (std::pair<std::uint32_t, json>{
                              7, {{"shortcut", "ctrl+shift+p"}, {"state", "Pressed"}}}));
  EXPECT_EQ(delivered[1],
            (std::pair<std::uint32_t, json>{7, {{"shortcut", "Alt+F1"}, {"state", "Released"}}}));

  EXPECT_EQ(value("unregister", {{"shortcuts", {"Alt+F1"}}}), json(nullptr));
  EXPECT_EQ(value("is_registered", {{"shortcut", "Alt+F1"}}), json(false));
  EXPECT_EQ(value("unregister_all", json::object()), json(nullptr));
  EXPECT_TRUE(service.handlers.empty());
}

TEST_F(GlobalShortcutCommandsTest, RegisterIsAllOrNothing) {
  // Ctrl+J is acceptable and comes first in the list, so an empty handler map after the refusal of
  // Ctrl+K shows that nothing of the batch stays registered. The refusal is of kind Shortcut,
  // which also shows that the "__CHANNEL__:3" form passed as a callback id.
  service.taken = "K";
  auto refused =
      run("register", {{"shortcuts", {"Ctrl+J", "Ctrl+K"}}, {"handler", "__CHANNEL__:3"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, FailureKind::Shortcut);
  EXPECT_EQ(refused.error().message,
            "Shortcut Ctrl+K is already registered by another application");
  EXPECT_TRUE(service.handlers.empty());

  // Here the second entry cannot be parsed at all, and again Ctrl+J must not stay behind.
  auto unparsable = run("register", {{"shortcuts", {"Ctrl+J", "Ctrl+Nope"}}, {"handler", 3}});
  ASSERT_FALSE(unparsable.has_value());
  EXPECT_TRUE(service.handlers.empty());
}

TEST_F(GlobalShortcutCommandsTest, MalformedArgumentsAreRejected) {
  const std::string reg =
      "invalid args `shortcuts` for command `plugin:global-shortcut|register`: ";
  const std::string handler =
      "invalid args `handler` for command `plugin:global-shortcut|register`: ";
  struct Case {
    const char* operation;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"register", {{"handler", 1}}, reg + "missing required key"},
      {"register",
       {{"shortcuts", "Ctrl+J"}, {"handler", 1}},
       reg + "expected a list of strings, got string"},
      {"register",
       {{"shortcuts", {"Ctrl+J", 5}}, {"handler", 1}},
       reg + "expected a list of strings, got 5 at index 1"},
      {"register", {{"shortcuts", {"Ctrl+J"}}}, handler + "missing required key"},
      {"register",
       {{"shortcuts", {"Ctrl+J"}}, {"handler", -1}},
       handler + "expected a callback id, got -1"},
      {"register",
       {{"shortcuts", {"Ctrl+J"}}, {"handler", "__CHANNEL__:x"}},
       handler + "expected a callback id, got a string that is not a channel reference"},
      {"unregister", json::object(),
       "invalid args `shortcuts` for command `plugin:global-shortcut|unregister`: missing "
       "required key"},
      {"is_registered",
       {{"shortcut", 3}},
       "invalid args `shortcut` for command `plugin:global-shortcut|is_registered`: expected a "
       "string, got 3"},
      {"bogus", json::object(), "Command plugin:global-shortcut|bogus not found"},
  };
  for (const Case& c : cases) {
    auto out = run(c.operation, c.args);
    ASSERT_FALSE(out.has_value()) << c.operation << " " << c.args.dump();
    EXPECT_EQ(out.error().message, c.error);
    // The string_view makes this a comparison of text; two const char pointers would be compared
    // by address.
    EXPECT_EQ(out.error().kind, std::string_view(c.operation) == "bogus"
                                    ? FailureKind::NotFound
                                    : FailureKind::BadArguments);
  }
  EXPECT_TRUE(service.handlers.empty());
}

}  // namespace
}  // namespace pelko
