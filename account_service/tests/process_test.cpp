// The built executable: the admin command line end to end, and the server's
// start-up checks and shutdown on signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>

#include "auth/password.hpp"
#include "store/sqlite_store.hpp"
#include "support.hpp"

namespace pelko {
namespace {

using test::run_process;
using test::TempDir;

// Each test gets a new fixture object, hence a new directory and an empty database. The fixed ids
// in the tests, such as user 1 and project 1, depend on that.
class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    config = (dir.path() / "config.json").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a child process reads it. The relative data_dir ends up beneath the temporary directory,
    // where the round trip test later opens the database.
    std::ofstream(config) << R"({"data_dir": "data"})";
  }

  // Runs one admin command in a process of its own, with input as its standard input, so whatever
  // one call leaves for the next has passed through the database. The config option comes after
  // the given words, which matters for a command ending in an option without a value: the next
  // word is then --config and must not be taken as that value.
  test::ProcessResult admin(std::vector<std::string> words, const std::string& input = {}) {
    std::vector<std::string> args = {PELKO_ACCOUNT_SERVICE_EXE, "admin"};
    args.insert(args.end(), words.begin(), words.end());
    args.push_back("--config");
    args.push_back(config);
    return run_process(args, input);
  }

  TempDir dir;
  std::string config;
};

TEST_F(Executable, AdminRoundTrip) {
  // The password arrives as a line on standard input, not as an argument.
  auto user = admin({"create-user", "--email", "ada@example.org", "--name", "Ada Lovelace"},
                    "first password\n");
  ASSERT_EQ(user.exit_code, 0) << user.err;
  ASSERT_EQ(admin({"create-provider", "--name", "local", "--base-url", "http://127.0.0.1:11434/v1/",
                   "--model", "llama3", "--api-key-env", "PELKO_TEST_UNSET_KEY",
                   "--first-byte-timeout-seconds", "45", "--max-image-side", "1024"})
                .exit_code,
            0);
  ASSERT_EQ(admin({"create-provider", "--name", "text-only", "--base-url", "http://127.0.0.1:8080",
                   "--model", "small", "--no-vision"})
                .exit_code,
            0);
  // The owner is written in other letter case than the stored address and must still be found.
  ASSERT_EQ(
      admin({"create-project", "--name", "My agents", "--owner", "ADA@example.org"}).exit_code, 0);
  // No model is given, so the listing below has to show the provider's llama3 for this agent,
  // while the second agent shows its own.
  ASSERT_EQ(admin({"create-agent", "--project", "1", "--name", "Helper", "--provider", "local"})
                .exit_code,
            0);
  ASSERT_EQ(admin({"create-agent", "--project", "1", "--name", "Coder", "--provider", "local",
                   "--model", "qwen2.5-coder"})
                .exit_code,
            0);

  // Only the start of the row is compared, up to a tab; whatever follows is left open.
  EXPECT_NE(admin({"list-users"}).out.find("1\tada@example.org\tAda Lovelace\t"),
            std::string::npos);
  EXPECT_NE(admin({"list-projects"}).out.find("1\tMy agents\tada@example.org\t"),
            std::string::npos);
  const auto providers = admin({"list-providers"}).out;
  // Trailing slash dropped; only the variable's name is kept, never a key.
  // The built-in offline responder is provider 1.
  EXPECT_NE(providers.find("1\toffline\t"), std::string::npos) << providers;
  EXPECT_NE(providers.find(
                "2\tlocal\thttp://127.0.0.1:11434/v1\tllama3\tPELKO_TEST_UNSET_KEY\tdefault\t45\t"
                "1024 px"),
            std::string::npos)
      << providers;
  // Settings that were not given show as a dash or as default, and --no-vision shows as none in
  // the column for the image size.
  EXPECT_NE(providers.find("3\ttext-only\thttp://127.0.0.1:8080\tsmall\t-\tdefault\tdefault\tnone"),
            std::string::npos)
      << providers;
  EXPECT_NE(providers.find("1\toffline\toffline:\toffline\t-\tdefault\tdefault\t2048 px"),
            std::string::npos)
      << providers;
  const auto agents = admin({"list-agents"}).out;
  EXPECT_NE(agents.find("1\t1\tHelper\tlocal\tllama3\tyes"), std::string::npos) << agents;
  EXPECT_NE(agents.find("2\t1\tCoder\tlocal\tqwen2.5-coder\tno"), std::string::npos) << agents;

  // This input ends in a carriage return and a line feed. The check below uses the password
  // without either, so both must be stripped before hashing.
  ASSERT_EQ(
      admin({"reset-password", "--email", "ada@example.org"}, "second password\r\n").exit_code, 0);

  // The password came from standard input and was stored as a hash of it.
  ASSERT_TRUE(init_crypto());
  auto store = SqliteStore::open((dir.path() / "data" / "account.db").string());
  ASSERT_TRUE(store) << store.error();
  const auto hash = (*store)->password_hash(1).value().value();
  EXPECT_TRUE(verify_password("second password", hash));
  // The old password must stop working, which shows that the reset replaced the hash.
  EXPECT_FALSE(verify_password("first password", hash));
}

TEST_F(Executable, AdminBadInputFailsClearly) {
  // Ada has to exist first: the case with her address in capitals relies on it to be a duplicate,
  // and the project case with an unwanted option relies on it so that the owner is not what is
  // wrong.
  ASSERT_EQ(admin({"create-user", "--email", "ada@example.org", "--name", "Ada"}, "long enough\n")
                .exit_code,
            0);
  struct Case {
    std::vector<std::string> words;
    std::string input;
    int exit_code;
    std::string message;
  };
  // Exit code 2 stands for a command line that does not fit: no command or an unknown one, an
  // option that the command does not take, or a missing option or value. Exit code 1 stands for a
  // well-formed command whose input is refused, such as a time-out of 0 or 1.5 seconds, a password
  // of five characters or a project that does not exist.
  const std::vector<Case> cases = {
      {{}, "", 2, "no admin command"},
      {{"frobnicate"}, "", 2, "unknown admin command"},
      {{"create-user", "--email", "x@example.org", "--name", "X", "--password", "secret"},
       "",
       2,
       "does not take --password"},
      {{"create-user", "--email", "x@example.org"}, "long enough\n", 2, "needs --name"},
      {{"create-user", "--email", "not-an-email", "--name", "X"},
       "long enough\n",
       1,
       "not an e-mail"},
      {{"create-user", "--email", "x@example.org", "--name", "X"}, "", 1, "no password"},
      {{"create-user", "--email", "x@example.org", "--name", "X"}, "short\n", 1, "at least 8"},
      {{"create-user", "--email", "ADA@example.org", "--name", "X"},
       "long enough\n",
       1,
       "already exists"},
      {{"reset-password", "--email", "nobody@example.org"}, "long enough\n", 1, "no user"},
      {{"create-project", "--name", "P", "--owner", "nobody@example.org"}, "", 1, "no user"},
      {{"create-provider", "--name", "p", "--base-url", "ftp://x", "--model", "m"},
       "",
       1,
       "--base-url"},
      {{"create-provider", "--name", "p", "--base-url", "http://example.org", "--model", "m",
        "--api-key-env", "sk-abc"},
       "",
       1,
       "environment variable"},
      {{"create-provider", "--name", "p", "--base-url", "http://example.org", "--model", "m",
        "--timeout-seconds", "0"},
       "",
       1,
       "--timeout-seconds must be a whole number of seconds"},
      {{"create-provider", "--name", "p", "--base-url", "http://example.org", "--model", "m",
        "--first-byte-timeout-seconds", "1.5"},
       "",
       1,
       "--first-byte-timeout-seconds must be"},
      {{"create-provider", "--name", "p", "--base-url", "http://example.org", "--model", "m",
        "--max-image-side", "20"},
       "",
       1,
       "--max-image-side must be a whole number of pixels"},
      {{"create-provider", "--name", "p", "--base-url", "http://example.org", "--model", "m",
        "--max-image-side", "512", "--no-vision"},
       "",
       1,
       "no use with --no-vision"},
      {{"create-project", "--name", "P", "--owner", "ada@example.org", "--no-vision"},
       "",
       2,
       "create-project does not take --no-vision"},
      {{"create-agent", "--project", "abc", "--name", "A", "--provider", "p"}, "", 1, "--project"},
      {{"create-agent", "--project", "7", "--name", "A", "--provider", "p"}, "", 1, "no project"},
      {{"list-users", "--email"}, "", 2, "needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const auto result = admin(c.words, c.input);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    // The message is looked for in the error output only, so text on standard output would not
    // satisfy the check.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // Nothing half-made by the failures.
  const auto users = admin({"list-users"}).out;
  // With Ada as the only user the listing has two lines; a user left behind by a failed command
  // would add a third.
  EXPECT_EQ(std::count(users.begin(), users.end(), '\n'), 2) << users;
}

// Adds the signal number as a parameter to the fixture, so the same test runs once for each signal
// with its own directory.
class ServerProcess : public Executable, public ::testing::WithParamInterface<int> {};

TEST_P(ServerProcess, ServesThenExitsZeroOnSignal) {
  // Port 0 lets the system pick a free port, so runs side by side do not collide. The number
  // actually chosen has to be read from the start-up message.
  auto child = test::spawn_with_stderr(
      {PELKO_ACCOUNT_SERVICE_EXE, "--config", config, "--listen", "127.0.0.1:0"});
  // Waits up to ten seconds. The text is kept in a named variable because the match results below
  // point into it.
  const auto banner = test::read_until(child.stderr_fd, "listening on", 10000);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(banner, match, std::regex(R"(http://127\.0\.0\.1:(\d+))")))
      << banner;
  httplib::Client client("127.0.0.1", std::stoi(match[1]));
  auto res = client.Get("/api/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  kill(child.pid, GetParam());
  // A process killed by a signal's default action has no exit code of its own, so a 0 here means
  // the server caught the signal and shut down in order.
  EXPECT_EQ(test::wait_exit(child.pid, 10000), 0);
  // Closed only after the child has exited, so the server can still write messages while it shuts
  // down.
  close(child.stderr_fd);
  // The same client asks the same port again and must get no answer, so nothing is left listening
  // there.
  EXPECT_FALSE(client.Get("/api/health"));
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerProcess, ::testing::Values(SIGTERM, SIGINT));

TEST_F(Executable, RefusesNonLoopbackUnlessAllowed) {
  auto result =
      run_process({PELKO_ACCOUNT_SERVICE_EXE, "--config", config, "--listen", "0.0.0.0:0"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("allow_non_loopback"), std::string::npos) << result.err;

  // An unknown option to the server ends with code 2 as well, the same code the admin commands use
  // for a command line that does not fit.
  auto bad = run_process({PELKO_ACCOUNT_SERVICE_EXE, "--config", config, "--bogus", "1"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("unknown option --bogus"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace pelko
