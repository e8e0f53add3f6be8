/*
 * Reads one JSON object through the typed readers of ArgReader and compares each rejection with
 * its full expected text. Each table row names a reader by a string, which rejection() turns into
 * a call, reducing results of different types to one message so that all rows are checked alike.
 * Values are checked after the loop, where acceptance alone would not show that they were read
 * correctly.
 */
#include "core/command_args.hpp"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using nlohmann::json;

// One reading of one key: the rejection text, or empty when it is accepted.
std::string rejection(const ArgReader& in, std::string_view type, std::string_view key) {
  // Generic because the readers return different result types. A wrong failure kind is reported
  // here, yet the message is still returned for the caller to compare.
  auto error = [](const auto& r) {
    if (r) return std::string();
    EXPECT_EQ(r.error().kind, FailureKind::BadArguments) << r.error();
    return r.error().message;
  };
  if (type == "string") return error(in.string(key));
  if (type == "boolean") return error(in.boolean(key));
  if (type == "number") return error(in.number(key));
  if (type == "u32") return error(in.u32(key));
  if (type == "resource id") return error(in.resource_id(key));
  if (type == "strings") return error(in.strings(key));
  if (type == "callback") return error(in.callback(key));
  if (type == "object") return error(in.object(key));
  // Without this failure a misspelt type would return an empty string and pass as an accepted
  // reading.
  ADD_FAILURE() << "no reader for " << type;
  return {};
}

TEST(ArgReader, EveryTypeRejectsInTheSameForm) {
  // 4294967295 is the largest unsigned 32-bit value and 4294967296 the first beyond it.
  // 9007199254740993 is 2^53 + 1, which a double can't hold, so a reader going through one would
  // return a neighbouring number.
  const json args = {{"text", "a"},
                     {"flag", true},
                     {"ratio", 1.5},
                     {"count", 4294967295},
                     {"negative", -1},
                     {"big", 4294967296},
                     {"rid", 9007199254740993ULL},
                     {"list", {"a", "b"}},
                     {"mixed", {"a", false}},
                     {"channel", "__CHANNEL__:12"},
                     {"bad channel", "__CHANNEL__:"},
                     {"config", {{"url", "x"}}},
                     {"nothing", nullptr}};
  const ArgReader in("plugin:test|op", args);
  const std::string prefix = "invalid args `";
  struct Case {
    const char* type;
    const char* key;
    std::string error;  // after "invalid args `<key>` for command `plugin:test|op`: "
  };
  // A value of the wrong type is reported by its JSON type, a number out of range by the number
  // itself. A null counts as present: "nothing" is "got null", not a missing key. List positions
  // count from zero, so the false in "mixed" is at index 1.
  const Case cases[] = {
      {"string", "text", ""},
      {"string", "absent", "missing required key"},
      {"string", "nothing", "expected a string, got null"},
      {"string", "flag", "expected a string, got boolean"},
      {"boolean", "flag", ""},
      {"boolean", "text", "expected a boolean, got string"},
      {"number", "ratio", ""},
      {"number", "list", "expected a number, got array"},
      {"u32", "count", ""},
      {"u32", "negative", "expected an unsigned 32-bit integer, got -1"},
      {"u32", "big", "expected an unsigned 32-bit integer, got 4294967296"},
      {"u32", "ratio", "expected an unsigned 32-bit integer, got 1.5"},
      {"resource id", "rid", ""},
      {"resource id", "negative", "expected a resource id, got -1"},
      {"strings", "list", ""},
      {"strings", "mixed", "expected a list of strings, got boolean at index 1"},
      {"strings", "text", "expected a list of strings, got string"},
      {"callback", "count", ""},
      {"callback", "channel", ""},
      {"callback", "bad channel",
       "expected a callback id, got a string that is not a channel reference"},
      {"callback", "negative", "expected a callback id, got -1"},
      {"object", "config", ""},
      {"object", "list", "expected an object, got array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.key);
    // The "number" reading of "list" expects: invalid args `list` for command `plugin:test|op`:
    // expected a number, got array.
    const std::string expected =
        c.error.empty() ? "" : prefix + c.key + "` for command `plugin:test|op`: " + c.error;
    EXPECT_EQ(rejection(in, c.type, c.key), expected);
  }
  // The channel reference "__CHANNEL__:12" is reduced to the number after its prefix.
  EXPECT_EQ(*in.callback("channel"), 12u);
  EXPECT_EQ(*in.resource_id("rid"), 9007199254740993ULL);
  // any() does not reject an absent key but gives null for it.
  EXPECT_EQ(in.any("absent"), json(nullptr));
  EXPECT_EQ(in.any("config"), args["config"]);
  EXPECT_EQ(in.not_found().error().message, "Command plugin:test|op not found");
  EXPECT_EQ(in.not_found().error().kind, FailureKind::NotFound);
}

TEST(ArgReader, ArgumentsThatAreNoObjectHaveNoKeys) {
  // The array holds the very text that is looked up, so a search among elements instead of keys
  // would wrongly find it.
  const json list = json::array({"shortcut"});
  const ArgReader in("set_desktop_shortcut", list);
  EXPECT_FALSE(in.has("shortcut"));
  EXPECT_EQ(in.string("shortcut").error().message,
            "invalid args `shortcut` for command `set_desktop_shortcut`: missing required key");
  EXPECT_EQ(in.any("shortcut"), json(nullptr));
}

}  // namespace
}  // namespace pelko
