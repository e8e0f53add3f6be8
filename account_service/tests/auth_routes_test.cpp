// The session cookie as the routes see it: the status read and the guard on
// product routes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "auth/sessions.hpp"
#include "routes/user_json.hpp"
#include "http/errors.hpp"
#include "store/time.hpp"
#include "support.hpp"

namespace pelko {
namespace {

using test::LiveService;
using test::parse;

// The password hash is a dummy, as no test here signs in with a password; sign_in() creates
// sessions directly.
User add_user(Store& store, const std::string& email, const std::string& name) {
  auto user = store.create_user(email, name, "unused-hash");
  EXPECT_TRUE(user) << user.error();
  return *user;
}

// Returns the raw token that belongs in the cookie. The store knows a session by the token's
// digest, so the two cannot be swapped.
std::string sign_in(LiveService& service, const User& user) {
  auto session = service.server().context().sessions.create(user.id);
  EXPECT_TRUE(session) << session.error();
  return session->token;
}

// The value is sent exactly as given, so that tests can pass malformed cookies or several at once.
httplib::Headers cookie(const std::string& value) { return {{"Cookie", value}}; }

TEST(AuthStatus, GuestGetsNoContent) {
  LiveService service;
  auto res = service.client().Get("/api/auth");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_TRUE(res->body.empty());
  // A guest who sent no cookie has nothing to clear. The clearing header is expected only when a
  // bad session cookie came in, as a later test checks.
  EXPECT_FALSE(res->has_header("Set-Cookie"));
}

TEST(AuthStatus, ValidSessionAnswersTheUserRecord) {
  LiveService service;
  const auto user = add_user(service.store(), "ada@example.org", "Ada");
  // The second account makes sure that the answer is picked by session and is not simply the one
  // user in the store.
  add_user(service.store(), "bob@example.org", "Bob");
  const auto token = sign_in(service, user);

  // The session cookie among others, in any position.
  for (const auto& header :
       {"pelko_session=" + token, "theme=dark; pelko_session=" + token + "; x=1"}) {
    auto res = service.client().Get("/api/auth", cookie(header));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(
        parse(res->body),
        (nlohmann::json{{"id", user.id}, {"displayName", "Ada"}, {"email", "ada@example.org"}}));
  }
}

// The status read writes the record itself; clients must get the very bytes
// the JSON library would write, escaping and invalid UTF-8 included.
TEST(AuthStatus, UserRecordTextIsWhatTheJsonLibraryWrites) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ada", "ada@example.org"},
      {"", ""},
      {"Say \"hi\" \\ back/slash", "q\"uote@example.org"},
      {"tab\there\nline\x01\x1f\x7f", "ctl\r@example.org"},
      {"Zoë 🙂", "zoë@example.org"},
      {"bad \xff\xfe utf-8", "x@example.org"},
  };
  for (const auto& [name, email] : cases) {
    // The user is built by hand and not stored, so no rule of the store gets in the way of the odd
    // names and the empty email. The negative id covers the minus sign.
    const User user{-42, name, email, 0};
    // The two texts are compared as strings, not as parsed JSON, so key order, spacing and the
    // style of escaping all have to agree.
    EXPECT_EQ(user_json_text(user), dump_json(user_json(user))) << name;
  }
}

// Databases written by earlier versions hold these digests: the form of a
// session token's digest (BLAKE2b-256, lowercase hex) must never drift.
TEST(AuthStatus, SessionDigestKeepsItsStoredForm) {
  EXPECT_EQ(SessionManager::digest(std::string(43, 'A')),
            "6342b384e5d6294c5df1110132b93b97b395a2ff4cca498af637b3e06b3095dd");
}

TEST(AuthStatus, BadCookiesCountAsGuestAndAreCleared) {
  LiveService service;
  const auto user = add_user(service.store(), "ada@example.org", "Ada");
  const auto live = sign_in(service, user);

  // An expired session, written straight into the store.
  const std::string expired(43, 'e');
  // The row is stored under the digest, so a cookie with the raw token finds it. Its end lies one
  // second in the past, which gives an expired session without any waiting.
  ASSERT_TRUE(service.store().create_session(
      {SessionManager::digest(expired), user.id, unix_now() - 100, unix_now() - 1}));

  std::string tampered = live;
  // The last character is swapped for one that is sure to differ: 'A' becomes 'B', anything else
  // becomes 'A'. The token keeps its length and its alphabet, so it has to fail at the lookup and
  // not at the check of its form.
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", "pelko_session="},
      {"not a token", "pelko_session=garbage"},
      {"bad characters", "pelko_session=" + std::string(43, '!')},
      {"too long", "pelko_session=" + live + "A"},
      {"unknown token", "pelko_session=" + std::string(43, 'A')},
      {"tampered token", "pelko_session=" + tampered},
      {"expired session", "pelko_session=" + expired},
      {"injection attempt", "pelko_session=' OR 1=1 --"},
  };
  for (const auto& [label, value] : cases) {
    SCOPED_TRACE(label);
    auto res = service.client().Get("/api/auth", cookie(value));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    EXPECT_TRUE(res->body.empty());
    const auto set_cookie = res->get_header_value("Set-Cookie");
    // Max-Age=0 tells the browser to drop the cookie at once, so it is not sent again with the
    // next request.
    EXPECT_TRUE(set_cookie.starts_with("pelko_session=; Max-Age=0")) << set_cookie;
    EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);

    // The same cookie gets two different answers: the status read treats the sender as a guest
    // with 204, while a product route refuses with 401.
    auto product = service.client().Get("/api/pelko-api/agents", cookie(value));
    ASSERT_TRUE(product);
    EXPECT_EQ(product->status, 401);
  }
  // The expired session is gone after its first use.
  EXPECT_FALSE(service.store().find_session(SessionManager::digest(expired)).value());
  // The live session still works after all of that.
  auto res = service.client().Get("/api/auth", cookie("pelko_session=" + live));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(AuthStatus, AnswersWhileEveryWorkerIsBusy) {
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::atomic<bool> held_too_long{false};
  // The handler captures the three flags by reference. They are declared before the service and so
  // outlive it, even when an assertion ends the test early.
  LiveService service(
      [&](HttpServer& server) {
        server.router().get("/api/test/hold", [&](const http::Request&, http::Response& res) {
          holding = true;
          // The deadline keeps a failed test from hanging: if an assertion returns before
          // `release` is set, the handler still ends after ten seconds and frees the worker.
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (!release && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          // This is how queueing is detected. If the status read waited for the worker, `release`
          // would not be set in time, the handler would run into its deadline and the flag would
          // become true.
          held_too_long = !release;
          res.status = 204;
        });
      },
      [](Config& config) { config.worker_threads = 1; });
  const auto user = add_user(service.store(), "ada@example.org", "Ada");
  const auto token = sign_in(service, user);
  // A raw connection can send the request and leave the answer unread, so the test goes on while
  // the handler holds the worker.
  test::RawConnection parked(service.port());
  ASSERT_TRUE(parked.send("GET /api/test/hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Wait until the handler is really running. Without this the status read could arrive while the
  // worker is still free, and the test would prove nothing.
  while (!holding && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(holding);

  // The only worker is taken; the status read must not queue behind it.
  auto res = service.client().Get("/api/auth", cookie("pelko_session=" + token));
  // Released before the assertions, so that a failure here does not leave the worker held until
  // its deadline.
  release = true;
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(parse(res->body)["email"], "ada@example.org");
  // Reading the parked answer also waits for the handler to finish, so `held_too_long` has its
  // final value when it is checked next.
  EXPECT_NE(parked.read_answer().find("204"), std::string::npos);
  EXPECT_FALSE(held_too_long);
}

class AgentsRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& store = service.store();
    ada = add_user(store, "ada@example.org", "Ada");
    bob = add_user(store, "bob@example.org", "Bob");
    Provider p;
    p.name = "local";
    p.base_url = "http://127.0.0.1:11434/v1";
    p.model = "llama3";
    provider = store.create_provider(p).value();
    ada_project = store.create_project("My agents", ada.id).value();
    bob_project = store.create_project("Bob's", bob.id).value();
    // Writer has to be created first: the test reads the agents by position and expects the first
    // one to be the root. It names no model and no prompt, which covers the fallback to the
    // provider's model and the null prompt.
    store.create_agent({ada_project.id, "Writer", provider.id, std::nullopt, std::nullopt}).value();
    store.create_agent({ada_project.id, "Coder", provider.id, "qwen2.5-coder", "Write code."})
        .value();
    // Bob's project uses the same provider, so only ownership can keep it out of Ada's list.
    store.create_agent({bob_project.id, "Bob's agent", provider.id, std::nullopt, std::nullopt})
        .value();
  }

  LiveService service;
  User ada, bob;
  Provider provider;
  Project ada_project, bob_project;
};

TEST_F(AgentsRoute, GuestGets401ErrorForm) {
  auto res = service.client().Get("/api/pelko-api/agents");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(parse(res->body)["error"]["code"], "unauthorized");
}

TEST_F(AgentsRoute, SignedInUserSeesOnlyTheirProjects) {
  const auto token = sign_in(service, ada);
  auto res = service.client().Get("/api/pelko-api/agents", cookie("pelko_session=" + token));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const auto body = parse(res->body);
  ASSERT_TRUE(body.is_array());
  // Exactly one project: Bob's exists in the same store and must not appear.
  ASSERT_EQ(body.size(), 1u) << body.dump();
  EXPECT_EQ(body[0]["organizationId"], ada_project.id);
  EXPECT_EQ(body[0]["organizationName"], "My agents");
  const auto& agents = body[0]["agents"];
  ASSERT_EQ(agents.size(), 2u);

  EXPECT_EQ(agents[0]["name"], "Writer");
  EXPECT_EQ(agents[0]["model"], "llama3");  // the provider's model when the agent names none
  EXPECT_EQ(agents[0]["provider"], "local");
  EXPECT_EQ(agents[0]["root"], true);  // first agent of the project
  EXPECT_EQ(agents[0]["isActive"], true);
  EXPECT_TRUE(agents[0]["prompt"].is_null());
  EXPECT_TRUE(agents[0]["creationDate"].get<std::string>().ends_with("Z"));

  EXPECT_EQ(agents[1]["name"], "Coder");
  EXPECT_EQ(agents[1]["model"], "qwen2.5-coder");
  EXPECT_EQ(agents[1]["root"], false);
  EXPECT_EQ(agents[1]["prompt"], "Write code.");
}

}  // namespace
}  // namespace pelko
