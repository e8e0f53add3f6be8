// The config file and flags: bad input is an error naming the key, never a
// silent default, and secrets cannot be put into the file.
#include <gtest/gtest.h>

#include <fstream>

#include "config/config.hpp"
#include "support.hpp"

namespace pelko {
namespace {

using test::TempDir;

// The temporary stream is destroyed at the end of its statement, so the text is flushed and the
// file closed before the caller loads it.
std::filesystem::path write(const TempDir& dir, const std::string& text) {
  const auto path = dir.path() / "config.json";
  std::ofstream(path) << text;
  return path;
}

TEST(Config, ReadsKeysAndResolvesRelativePaths) {
  TempDir dir;
  auto config = load_config(write(dir, R"({
    "host": "::1", "port": 9000, "data_dir": "data", "max_json_body_bytes": 2048,
    "session_ttl_hours": 2, "secure_cookies": true, "telegram_bot_token_env": "BOT_TOKEN"
  })"));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->host, "::1");
  EXPECT_EQ(config->port, 9000);
  // The relative "data" is resolved against the folder of the config file, not the working
  // directory. The database and uploads paths are not in the file and follow from data_dir.
  EXPECT_EQ(config->data_dir, dir.path() / "data");
  EXPECT_EQ(config->database, dir.path() / "data" / "account.db");
  EXPECT_EQ(config->uploads_dir, dir.path() / "data" / "uploads");
  EXPECT_EQ(config->max_json_body_bytes, 2048u);
  EXPECT_EQ(config->session_ttl_hours, 2);
  EXPECT_TRUE(config->secure_cookies);
  EXPECT_EQ(config->telegram_bot_token_env, "BOT_TOKEN");
}

TEST(Config, RejectsBadFiles) {
  // Each text is paired with a fragment its error must contain. Port 70000 is above 65535, and
  // "prot" must be reported, not ignored.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{not json", "not valid JSON"},
      {"[]", "JSON object"},
      {R"({"prot": 1})", "unknown config key \"prot\""},
      {R"({"port": "8787"})", "\"port\""},
      {R"({"port": 70000})", "\"port\""},
      {R"({"allow_non_loopback": "yes"})", "\"allow_non_loopback\""},
      {R"({"max_json_body_bytes": -1})", "\"max_json_body_bytes\""},
      {R"({"telegram_bot_token": "123:abc"})", "environment variable"},
      {R"({"openai_api_key": "sk-x"})", "environment variable"},
      {R"({"telegram_bot_token_env": "not a name"})", "environment variable"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    TempDir dir;
    auto config = load_config(write(dir, text));
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().find(expected), std::string::npos) << config.error();
  }
  TempDir dir;
  // A file that does not exist is an error as well, not a reason to run on defaults.
  EXPECT_FALSE(load_config(dir.path() / "missing.json"));
}

TEST(Config, ListenFlagAndLoopbackRule) {
  Config config;
  ASSERT_TRUE(apply_listen(config, "127.0.0.2:0"));
  EXPECT_EQ(config.host, "127.0.0.2");
  EXPECT_EQ(config.port, 0);
  ASSERT_TRUE(apply_listen(config, "[::1]:8080"));
  EXPECT_EQ(config.host, "::1");
  // Without a host the flag changes only the port, so the ::1 of the previous call remains; the
  // order of these calls matters.
  ASSERT_TRUE(apply_listen(config, ":9090"));
  EXPECT_EQ(config.host, "::1");
  EXPECT_EQ(config.port, 9090);
  // No colon, an empty port, a port above 65535, and letters after the digits.
  for (const auto* bad : {"8080", "host:", "host:99999", "host:12ab"}) {
    EXPECT_FALSE(apply_listen(config, bad)) << bad;
  }

  for (const auto* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) {
    config.host = host;
    EXPECT_TRUE(validate(config)) << host;
  }
  for (const auto* host : {"0.0.0.0", "::", "192.168.1.5", "example.org", "128.0.0.1"}) {
    config.host = host;
    config.allow_non_loopback = false;
    EXPECT_FALSE(validate(config)) << host;
    config.allow_non_loopback = true;
    EXPECT_TRUE(validate(config)) << host;
  }
}

}  // namespace
}  // namespace pelko
