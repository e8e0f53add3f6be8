// Sign-in routes over real HTTP on loopback: password with a second factor,
// limits, registration, password reset, hand-off tokens, Google, Telegram.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "account_client.hpp"
#include "auth/crypto.hpp"
#include "auth/second_factor.hpp"
#include "auth/sessions.hpp"
#include "auth/telegram_auth.hpp"
#include "fake_http_server.hpp"
#include "google_test_keys.hpp"
#include "store/time.hpp"
#include "support.hpp"

namespace pelko {
namespace {

using nlohmann::json;
using test::AccountClient;
using test::LiveService;

// Drives the account service's sign-in, sign-up and recovery routes and checks the status, the
// error code and whether the client ends up holding a session. Sign-up alone does not sign in, so
// tests that need a session sign in as a separate step. Limits and providers are set through the
// config callback given to LiveService. Where time must pass, tests write already expired rows
// straight into the store; codes and reset links are read from files in the service's data
// directory.
constexpr const char* kPassword = "correct horse battery";

// Returns the whole file. A file that cannot be opened gives an empty string, so its absence shows
// up later as text that is not found.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The assertion needs a void function, and when it fails it leaves this helper, not the calling
// test, which runs on with the failure recorded.
void sign_up(AccountClient& client, const std::string& email,
             const std::string& password = kPassword) {
  auto reply = client.post("/api/sign-up", {{"login", email},
                                            {"password", password},
                                            {"entry", "/"},
                                            {"referer", "pelko://localhost/"},
                                            {"userLanguage", "en"}});
  ASSERT_EQ(reply.status, 201) << reply.body;
}

// The lookup has two layers: the outer one says whether the store answered, the inner one whether
// such a user exists. EXPECT does not stop the function and the value is dereferenced right after,
// so call this only for an account that was already created.
std::int64_t user_id_of(Store& store, const std::string& email) {
  auto user = store.find_user_by_email(email);
  EXPECT_TRUE(user && *user);
  return (*user)->id;
}

TEST(PasswordSignIn, SignsUpThenInWithUtf8CredentialsAndGetsStarterAgents) {
  LiveService service;
  AccountClient client(service.port());
  // Cyrillic letters, spaces and a check mark must come through unchanged both in the sign-up JSON
  // and at sign-in, or the two passwords would not match.
  const std::string password = "пароль с пробелами ✓";
  sign_up(client, "ada@example.org", password);
  EXPECT_TRUE(client.session().empty()) << "sign-up itself does not sign in";

  auto reply = client.sign_in("ada@example.org", password);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_FALSE(client.session().empty());
  // HttpOnly keeps scripts in a page from reading the session cookie.
  EXPECT_NE(reply.header("set-cookie").find("HttpOnly"), std::string::npos);
  EXPECT_EQ(reply.json()["email"], "ada@example.org");
  // A second request, made with the cookie alone, shows that the session is really stored and not
  // just announced in the reply.
  EXPECT_EQ(client.get("/api/auth").json()["email"], "ada@example.org");

  auto agents = client.get("/api/pelko-api/agents").json();
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0]["organizationName"], "My agents");
  ASSERT_GE(agents[0]["agents"].size(), 4u);
  // A set drops repeated names, so its size equals the number of agents only if no two share a
  // name.
  std::set<std::string> names;
  for (const auto& agent : agents[0]["agents"]) {
    names.insert(agent["name"].get<std::string>());
    EXPECT_EQ(agent["provider"], "offline");
    EXPECT_FALSE(agent["path"].get<std::string>().empty());
  }
  EXPECT_EQ(names.size(), agents[0]["agents"].size()) << "each starter agent has its own purpose";
}

TEST(PasswordSignIn, RefusesWrongCredentialsAndMalformedHeaders) {
  LiveService service;
  AccountClient client(service.port());
  sign_up(client, "ada@example.org");
  // A wrong password and an unknown account both give 401, so the status does not reveal which
  // addresses are registered.
  EXPECT_EQ(client.sign_in("ada@example.org", "wrong password").status, 401);
  EXPECT_EQ(client.sign_in("nobody@example.org", kPassword).status, 401);
  EXPECT_EQ(client.sign_in("ada@example.org", "wrong password").error_code(),
            "invalid_credentials");
  // Another scheme counts as no usable credentials and gets 401. A Basic header whose payload is
  // not Base64 is malformed and gets 400.
  EXPECT_EQ(client.send("POST", "/api/auth", "", {{"Authorization", "Bearer x"}}).status, 401);
  EXPECT_EQ(client.send("POST", "/api/auth", "", {{"Authorization", "Basic !!!"}}).status, 400);
  EXPECT_TRUE(client.session().empty());
}

TEST(PasswordSignIn, LocksAnAccountAfterRepeatedFailures) {
  // The limit per address is set far above the number of attempts made here, so a 429 can come
  // only from the limit per account.
  LiveService service({}, [](Config& c) {
    c.sign_in_max_failures_per_account = 3;
    c.sign_in_max_failures_per_address = 100;
  });
  AccountClient client(service.port());
  sign_up(client, "ada@example.org");
  sign_up(client, "bob@example.org");
  // The three failures that use up the limit are still answered with 401; the lock shows from the
  // fourth attempt on.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(client.sign_in("ada@example.org", "guess " + std::to_string(i)).status, 401);
  // Locked now, even with the right password; the answer says how long.
  auto locked = client.sign_in("ada@example.org", kPassword);
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.error_code(), "rate_limited");
  EXPECT_GT(std::stoi(locked.header("retry-after")), 0);
  EXPECT_TRUE(client.session().empty());
  // The account key folds letter case; another account is unaffected.
  EXPECT_EQ(client.sign_in("ADA@example.org", kPassword).status, 429);
  EXPECT_EQ(client.sign_in("bob@example.org", kPassword).status, 200);
}

TEST(PasswordSignIn, LimitsGuessesAcrossAccountsFromOneAddress) {
  // The reverse of the test above: the limit per account is out of reach, so the limit per address
  // must be the one that acts.
  LiveService service({}, [](Config& c) {
    c.sign_in_max_failures_per_account = 100;
    c.sign_in_max_failures_per_address = 4;
  });
  AccountClient client(service.port());
  sign_up(client, "ada@example.org");
  // Four failures on four different names leave each account with one at most, yet together they
  // reach the address limit of 4. Ada's correct password is then refused although nobody guessed
  // at her account.
  for (int i = 0; i < 4; ++i) client.sign_in("user" + std::to_string(i) + "@example.org", "guess");
  EXPECT_EQ(client.sign_in("ada@example.org", kPassword).status, 429);
}

TEST(SignUp, LimitsNewAccountsPerAddressAsConfigured) {
  // With a limit of 2, Ada and Bob are accepted and the third sign-up gets 429.
  LiveService service({}, [](Config& c) { c.sign_ups_per_address_per_hour = 2; });
  AccountClient client(service.port());
  sign_up(client, "ada@example.org");
  sign_up(client, "bob@example.org");
  const auto refused =
      client.post("/api/sign-up", {{"login", "cy@example.org"}, {"password", kPassword}});
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.error_code(), "rate_limited");
}

// A service whose one user has a Telegram chat linked, so a password alone no longer signs in. The
// order of the members matters: the config callback asks bot_api for its address while the service
// is being built, and the client needs the service's port.
struct SecondFactorService {
  test::FakeHttpServer bot_api{200, R"({"ok":true,"result":{}})"};
  LiveService service;
  AccountClient client;
  std::int64_t user_id = 0;

  SecondFactorService()
      : service({},
                [this](Config& c) {
                  // The config holds the name of an environment variable, not the token itself, so
                  // the variable is set here, before the service can look it up. It stays set for
                  // the rest of the process.
                  setenv("PELKO_TEST_2FA_BOT_TOKEN", "42:bot-secret", 1);
                  c.telegram_bot_token_env = "PELKO_TEST_2FA_BOT_TOKEN";
                  c.telegram_api_base = bot_api.base_url();
                  // Has the service also write each code to a file, which is where last_code finds
                  // it.
                  c.second_factor_code_sink = true;
                  // The code's own attempt limit is under test, not the account's.
                  c.sign_in_max_failures_per_account = 100;
                }),
        client(service.port()) {
    // The account must exist before its id can be looked up, and the id is needed to link the
    // chat. Sign-ins in the other tests, where no chat is linked, ask for no code.
    sign_up(client, "ada@example.org");
    user_id = user_id_of(service.store(), "ada@example.org");
    EXPECT_TRUE(service.store().set_second_factor_chat(user_id, "777000"));
  }
  // The last code written to the sink file.
  std::string last_code() {
    const auto text = read_file(service.config().data_dir / "second-factor-codes.txt");
    const auto line_start = text.rfind("ada@example.org ");
    return line_start == std::string::npos ? std::string() : text.substr(line_start + 16, 6);
  }
};

TEST(SecondFactor, AsksForACodeSendsItThroughTelegramAndAcceptsItOnce) {
  SecondFactorService f;
  // The first attempt carries the right password but no code. It answers 428, opens no session and
  // triggers the message.
  auto asked = f.client.sign_in("ada@example.org", kPassword);
  EXPECT_EQ(asked.status, 428);
  EXPECT_EQ(asked.error_code(), "second_factor_required");
  EXPECT_TRUE(f.client.session().empty());
  const auto code = f.last_code();
  ASSERT_EQ(code.size(), 6u);
  // The bot API got the code for the linked chat.
  const auto sent = f.bot_api.requests();
  // One sign-in attempt sends exactly one message.
  ASSERT_EQ(sent.size(), 1u);
  // The Bot API takes the token in the path, directly after "/bot". The recorded request also
  // holds the body, so the chat id and the code can be searched for in the same string.
  EXPECT_TRUE(sent[0].starts_with("POST /bot42:bot-secret/sendMessage"));
  EXPECT_NE(sent[0].find("777000"), std::string::npos);
  EXPECT_NE(sent[0].find(code), std::string::npos);
  // The sink is for the service's user only; codes never reach the log.
  struct stat st {};
  // The structure starts zeroed, so a missing file would give mode 0 and fail the comparison. The
  // mask removes the file type bits and leaves the permissions.
  stat((f.service.config().data_dir / "second-factor-codes.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& line : f.service.log_lines())
    EXPECT_EQ(line.find(code), std::string::npos) << line;

  // The wrong guess must differ from the real code, which could by chance be 000000; in that case
  // 000001 is used.
  const std::string wrong = code == "000000" ? "000001" : "000000";
  // One wrong guess does not use the code up: the correct one is accepted right after it.
  EXPECT_EQ(f.client.sign_in("ada@example.org", kPassword, wrong).status, 401);
  auto accepted = f.client.sign_in("ada@example.org", kPassword, code);
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_FALSE(f.client.session().empty());
  // Used once, it is gone.
  f.client.forget_session();
  // The cookie was dropped first, so this attempt rests on the code alone. The password is still
  // right, and the error code names the second factor as the reason.
  auto reused = f.client.sign_in("ada@example.org", kPassword, code);
  EXPECT_EQ(reused.status, 401);
  EXPECT_EQ(reused.error_code(), "invalid_second_factor_code");
}

TEST(SecondFactor, RefusesExpiredCodesAndWithdrawsACodeAfterRepeatedGuesses) {
  SecondFactorService f;
  const auto now = unix_now();
  // Puts in a known code whose time ran out one second ago. The store takes a digest made from the
  // user id and the code, not the code itself, so the test has to build it the same way the
  // service does.
  ASSERT_TRUE(f.service.store().put_second_factor_code(
      f.user_id, second_factor_digest(f.user_id, "123456"), now - 600, now - 1));
  EXPECT_EQ(f.client.sign_in("ada@example.org", kPassword, "123456").status, 401);

  // Signing in without a code asks for a new one, so the loop below guesses against a code that
  // has not expired.
  ASSERT_EQ(f.client.sign_in("ada@example.org", kPassword).status, 428);
  const auto code = f.last_code();
  for (int i = 0; i < kSecondFactorMaxAttempts; ++i) {
    const std::string guess = std::to_string(100000 + i);
    // Guesses run upwards from 100000. One that happened to equal the real code would sign in, so
    // it is skipped.
    if (guess == code) continue;
    EXPECT_EQ(f.client.sign_in("ada@example.org", kPassword, guess).status, 401);
  }
  EXPECT_EQ(f.client.sign_in("ada@example.org", kPassword, code).status, 401)
      << "the right code no longer works once guessing used up its attempts";
}

TEST(SessionHandoff, ATokenSignsInOnceWhileFresh) {
  LiveService service;
  AccountClient owner(service.port());
  sign_up(owner, "ada@example.org");
  ASSERT_EQ(owner.sign_in("ada@example.org", kPassword).status, 200);
  // The request needs no body; the session cookie of the signed-in owner says whom the token is
  // for.
  auto created =
      owner.send("POST", "/api/auth/session-handoff", "", {{"Content-Type", "application/json"}});
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string token = created.json()["token"];

  // The token is sent back in upper case and with a prefix, and must still be recognised. The cast
  // to unsigned char is needed because toupper is undefined for negative char values.
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  AccountClient other(service.port());
  auto consumed =
      other.post("/api/auth/session-handoff/consume", {{"token", "pelkoAuth_" + upper}});
  ASSERT_EQ(consumed.status, 200) << consumed.body;
  EXPECT_EQ(consumed.json()["email"], "ada@example.org");
  EXPECT_FALSE(other.session().empty());

  AccountClient third(service.port());
  // The plain form is refused once the prefixed, upper-case form was used, so all spellings stand
  // for one token with a single use.
  EXPECT_EQ(third.post("/api/auth/session-handoff/consume", {{"token", token}}).status, 401);
  // Expired, written straight into the store.
  const std::string stale = "0f8fad5b-d9cb-469f-a165-70867728950e";
  ASSERT_TRUE(service.store().put_one_time_token(token_digest(stale), kHandoffPurpose,
                                                 user_id_of(service.store(), "ada@example.org"),
                                                 unix_now() - 1));
  EXPECT_EQ(third.post("/api/auth/session-handoff/consume", {{"token", stale}}).status, 401);
  EXPECT_EQ(third.post("/api/auth/session-handoff/consume", {{"token", "not-a-uuid"}}).status, 401);
  EXPECT_TRUE(third.session().empty());
  // Creating one needs a session.
  EXPECT_EQ(
      third.send("POST", "/api/auth/session-handoff", "", {{"Content-Type", "application/json"}})
          .status,
      401);
}

TEST(Sessions, AnExpiredSessionNoLongerReachesProductRoutes) {
  LiveService service;
  AccountClient client(service.port());
  sign_up(client, "ada@example.org");
  ASSERT_EQ(client.sign_in("ada@example.org", kPassword).status, 200);
  ASSERT_EQ(client.get("/api/pelko-api/agents").status, 200);
  // Move the session's end into the past, as time would.
  const auto digest = SessionManager::digest(client.session());
  // The record is read before it is deleted because the new row needs its user id. The replacement
  // has the same digest but ended a second ago, so the client's unchanged cookie still leads to a
  // row, and the end time alone decides.
  auto record = service.store().find_session(digest);
  ASSERT_TRUE(record && *record);
  ASSERT_TRUE(service.store().delete_session(digest));
  ASSERT_TRUE(service.store().create_session(
      {digest, (*record)->user_id, unix_now() - 100, unix_now() - 1}));
  EXPECT_EQ(client.get("/api/pelko-api/agents").status, 401);
  // Asking who is signed in is no error for a guest: this route answers 204, while the product
  // route answers 401.
  EXPECT_EQ(client.get("/api/auth").status, 204);
}

TEST(Sessions, SigningOutEndsTheSessionOnTheService) {
  LiveService service;
  AccountClient client(service.port());
  sign_up(client, "ada@example.org");
  ASSERT_EQ(client.sign_in("ada@example.org", kPassword).status, 200);
  // The token has to be copied now, since signing out makes the client drop its cookie.
  const auto token = client.session();
  ASSERT_EQ(client.get("/api/pelko-api/agents").status, 200);

  const auto out = client.post("/api/auth/sign-out", json::object());
  EXPECT_EQ(out.status, 204);
  EXPECT_TRUE(client.session().empty()) << "the cookie is dropped";
  // A copy of the cookie kept elsewhere is worth nothing now.
  AccountClient copy(service.port());
  copy.use_session(token);
  EXPECT_EQ(copy.get("/api/pelko-api/agents").status, 401);
  // Signing out twice, or as a guest, is no error.
  EXPECT_EQ(copy.post("/api/auth/sign-out", json::object()).status, 204);
  EXPECT_EQ(AccountClient(service.port()).post("/api/auth/sign-out", json::object()).status, 204);
}

TEST(SignUp, RefusesBadInputAndCanBeSwitchedOff) {
  LiveService service;
  AccountClient client(service.port());
  sign_up(client, "ada@example.org");
  // Besides the status, each case names the error code, because one status covers different
  // reasons: 400 stands for both weak_password and invalid_request.
  struct Case {
    const char* label;
    json body;
    int status;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"taken (other case)",
       {{"login", "ADA@example.org"}, {"password", kPassword}},
       409,
       "email_taken"},
      {"weak password",
       {{"login", "bob@example.org"}, {"password", "password1"}},
       400,
       "weak_password"},
      {"short password", {{"login", "bob@example.org"}, {"password", "abc"}}, 400, "weak_password"},
      {"not an e-mail", {{"login", "bob"}, {"password", kPassword}}, 400, "invalid_request"},
      {"password not a text",
       {{"login", "bob@example.org"}, {"password", 12345678}},
       400,
       "invalid_request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto reply = client.post("/api/sign-up", c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(reply.error_code(), c.code);
  }

  // The switch is set while a service is being built, hence a second one. The request would
  // otherwise be valid, so the 403 comes from the switch alone.
  LiveService closed({}, [](Config& c) { c.sign_up_enabled = false; });
  AccountClient closed_client(closed.port());
  auto refused =
      closed_client.post("/api/sign-up", {{"login", "bob@example.org"}, {"password", kPassword}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.error_code(), "sign_up_disabled");
}

TEST(PasswordReset, MailsAOneUseLinkWithoutTellingWhoHasAnAccount) {
  LiveService service;
  AccountClient client(service.port());
  sign_up(client, "ada@example.org");
  const auto outbox = service.config().data_dir / "outbox.mbox";

  auto unknown = client.post("/api/auth/password-reset/request", {{"email", "nobody@example.org"}});
  auto known = client.post("/api/auth/password-reset/request", {{"email", "ada@example.org"}});
  ASSERT_EQ(unknown.status, 200);
  ASSERT_EQ(known.status, 200);
  // Status and body are the same with and without an account, so the reply does not tell who is
  // registered. Only the mail differs.
  EXPECT_EQ(unknown.body, known.body);

  // Read after both requests, so the missing unknown address shows that no mail was written for
  // it.
  const auto mail = read_file(outbox);
  struct stat st {};
  stat(outbox.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(mail.find("nobody@example.org"), std::string::npos);
  std::smatch link;
  // The match keeps iterators into mail, which therefore has to be a named string that outlives
  // it. The character class is the URL-safe Base64 alphabet, so the capture stops at whatever
  // follows the token.
  ASSERT_TRUE(std::regex_search(mail, link,
                                std::regex(R"(/api/auth/password-reset\?token=([A-Za-z0-9_-]+))")));
  const std::string token = link[1];

  // The reset page carries the token in its form.
  auto page = client.get("/api/auth/password-reset?token=" + token);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find(token), std::string::npos);

  // A weak choice is refused without using the link up.
  EXPECT_EQ(
      client.post("/api/auth/password-reset/confirm", {{"token", token}, {"password", "short"}})
          .status,
      400);
  // Works with the old password because the refused attempt above changed nothing. It also opens a
  // session, which the successful reset must then end.
  ASSERT_EQ(client.sign_in("ada@example.org", kPassword).status, 200);
  const std::string old_session = client.session();
  auto changed = client.post("/api/auth/password-reset/confirm",
                             {{"token", token}, {"password", "a brand new passphrase"}});
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(client.get("/api/auth").status, 204) << "sessions end with the old password";
  EXPECT_EQ(client.sign_in("ada@example.org", kPassword).status, 401);
  EXPECT_EQ(client.sign_in("ada@example.org", "a brand new passphrase").status, 200);
  // The new password is strong enough, so the refusal can only come from the token, which was
  // already used.
  auto reused = client.post("/api/auth/password-reset/confirm",
                            {{"token", token}, {"password", "another new passphrase"}});
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.error_code(), "invalid_reset_token");
}

// The same constant goes into the service's config and into the claims, so the audience matches
// unless a case changes it.
constexpr const char* kGoogleClient =
    "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

TEST(GoogleSignIn, VerifiesTheTokenAndSignsInTheSameUserEachTime) {
  static const test::TestSigningKey key("google-test-key");
  test::TempDir keys_dir;
  const auto keys_file = keys_dir.path() / "google-keys.json";
  // The temporary stream is closed at the end of the statement, so the key file is complete before
  // the service starts. The service checks tokens against these public keys, whose private half
  // the test holds.
  std::ofstream(keys_file) << key.jwks();
  LiveService service({}, [&](Config& c) {
    c.google_client_id = kGoogleClient;
    c.google_keys_file = keys_file;
  });
  AccountClient client(service.port());
  EXPECT_EQ(client.get("/api/auth/methods").json()["google"], true);
  const auto now = unix_now();
  auto body = [](const std::string& credential) {
    return json{{"credential", credential},
                {"entry", "/"},
                {"referer", "x"},
                {"userLanguage", "en"},
                {"botName", "pelko"}};
  };
  auto first =
      client.post("/api/auth/google", body(key.sign(test::google_claims(kGoogleClient, now))));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["email"], "ada@example.org");
  EXPECT_EQ(first.json()["displayName"], "Ada Lovelace");
  EXPECT_FALSE(client.session().empty());
  AccountClient again(service.port());
  // A new client with a newly signed token for the same claims gets the same user id, so a
  // repeated sign-in finds the account instead of creating another.
  EXPECT_EQ(again.post("/api/auth/google", body(key.sign(test::google_claims(kGoogleClient, now))))
                .json()["id"],
            first.json()["id"]);

  // Starts from valid claims, changes what the case asks for and signs again with the accepted
  // key. The signature is therefore valid, and the refusal must come from the changed claim.
  auto claims = [&](const std::function<void(json&)>& change) {
    auto c = test::google_claims(kGoogleClient, now);
    change(c);
    return key.sign(c);
  };
  // A second key under the same name, so the name gives no reason to refuse the token and the
  // signature has to be checked.
  static const test::TestSigningKey stranger("google-test-key");
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"wrong audience",
       claims([](json& c) { c["aud"] = "someone-else.apps.googleusercontent.com"; })},
      {"expired", claims([&](json& c) { c["exp"] = now - 3600; })},
      {"bad signature", stranger.sign(test::google_claims(kGoogleClient, now))},
      {"not a token", "abc"},
  };
  for (const auto& [label, token] : refused) {
    SCOPED_TRACE(label);
    // A fresh client for each case, so a session left from an earlier sign-in cannot hide a wrong
    // result.
    AccountClient fresh(service.port());
    auto reply = fresh.post("/api/auth/google", body(token));
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.error_code(), "invalid_google_credential");
    EXPECT_TRUE(fresh.session().empty());
  }
}

TEST(GoogleSignIn, SaysClearlyWhenNotConfigured) {
  LiveService service;
  AccountClient client(service.port());
  // "x" is no valid token either, yet the answer is 503 and not 401: the missing setup is reported
  // first.
  auto reply = client.post("/api/auth/google", {{"credential", "x"}});
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.error_code(), "google_not_configured");
  // The form asks first, and offers only what is set up.
  EXPECT_EQ(client.get("/api/auth/methods").json(),
            (json{{"password", true}, {"google", false}, {"telegram", false}}));
}

// Builds the launch string a Telegram web app would hand over. The hash covers the plain field
// values, and the user JSON is percent-encoded afterwards for the query string. The fields leave
// here as query_id, user, auth_date, which is not the sorted order of the map, so the receiver has
// to put them in order itself before checking the hash.
std::string webapp_init_data(std::int64_t telegram_id, std::int64_t auth_date,
                             const std::string& bot_token) {
  const std::string user =
      json{{"id", telegram_id}, {"first_name", "Ada"}, {"username", "ada"}}.dump();
  std::map<std::string, std::string> fields = {
      {"auth_date", std::to_string(auth_date)}, {"query_id", "Q1"}, {"user", user}};
  const auto hash = telegram_webapp_hash(telegram_data_check_string(fields), bot_token);
  std::string encoded_user;
  // Letters and digits pass through and other bytes become a percent sign and two hex digits: { is
  // 0x7B and turns into %7B. The loop variable is unsigned because isalnum is undefined for
  // negative values, and the buffer's four bytes hold three characters and the terminator.
  for (unsigned char c : user) {
    if (std::isalnum(c)) {
      encoded_user += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      encoded_user += buf;
    }
  }
  return "query_id=Q1&user=" + encoded_user + "&auth_date=" + std::to_string(auth_date) +
         "&hash=" + hash;
}

TEST(TelegramSignIn, WidgetAndLaunchDataSignInTheSameTelegramUser) {
  const std::string bot_token = "777:telegram-sign-in";
  LiveService service({}, [&](Config& c) {
    setenv("PELKO_TEST_SIGN_IN_BOT", bot_token.c_str(), 1);
    c.telegram_bot_token_env = "PELKO_TEST_SIGN_IN_BOT";
    c.telegram_bot_name = "pelko_bot";
  });
  const auto now = unix_now();
  // The hash is computed over text fields, while the JSON sends id and auth_date as numbers. The
  // service must turn 5550001 back into the same digits, or the hashes would differ. The hash is
  // added last because it is not part of what it covers.
  auto widget_user = [&](std::int64_t auth_date) {
    std::map<std::string, std::string> fields = {{"id", "5550001"},
                                                 {"first_name", "Ada"},
                                                 {"username", "ada"},
                                                 {"auth_date", std::to_string(auth_date)}};
    json user = {
        {"id", 5550001}, {"first_name", "Ada"}, {"username", "ada"}, {"auth_date", auth_date}};
    user["hash"] = telegram_widget_hash(telegram_data_check_string(fields), bot_token);
    return user;
  };

  AccountClient widget(service.port());
  EXPECT_EQ(widget.get("/api/auth/methods").json()["telegram"], true);
  auto signed_in = widget.post("/api/auth/telegram/pelko_bot/login-widget", widget_user(now - 5));
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  EXPECT_EQ(signed_in.json()["displayName"], "Ada");

  AccountClient webapp(service.port());
  // The bot name in the path is written "Pelko_Bot" while the config says "pelko_bot", so letter
  // case does not matter. The Telegram id is the one the widget used, and both ways in must lead
  // to the same account.
  auto launched = webapp.post("/api/auth/telegram/Pelko_Bot",
                              {{"initData", webapp_init_data(5550001, now - 5, bot_token)}});
  ASSERT_EQ(launched.status, 200) << launched.body;
  EXPECT_EQ(launched.json()["id"], signed_in.json()["id"]);

  struct Case {
    const char* label;
    std::string path;
    json body;
    int status;
  };
  // Changes the id after the hash was made, so the data no longer matches its hash.
  auto tampered = widget_user(now);
  tampered["id"] = 5550002;
  // The stale entries are correctly signed but two days old, 2 * 86400 = 172800 seconds, so age
  // alone refuses them. The entry made with another token is fresh and well formed but hashed with
  // the wrong key. An unknown bot name gives 404 even though its data is valid for the configured
  // bot.
  const std::vector<Case> cases = {
      {"stale widget data", "/api/auth/telegram/pelko_bot/login-widget",
       widget_user(now - 2 * 86400), 401},
      {"tampered widget data", "/api/auth/telegram/pelko_bot/login-widget", tampered, 401},
      {"launch data for another bot token",
       "/api/auth/telegram/pelko_bot",
       {{"initData", webapp_init_data(5550001, now, "778:other")}},
       401},
      {"stale launch data",
       "/api/auth/telegram/pelko_bot",
       {{"initData", webapp_init_data(5550001, now - 2 * 86400, bot_token)}},
       401},
      {"another bot name",
       "/api/auth/telegram/other_bot",
       {{"initData", webapp_init_data(5550001, now, bot_token)}},
       404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AccountClient fresh(service.port());
    EXPECT_EQ(fresh.post(c.path, c.body).status, c.status);
    EXPECT_TRUE(fresh.session().empty());
  }
}

TEST(TelegramSignIn, SaysClearlyWhenNotConfigured) {
  // The config names a variable that is expected to have no value, so there is no token to check
  // against.
  LiveService service({},
                      [](Config& c) { c.telegram_bot_token_env = "PELKO_TEST_UNSET_BOT_TOKEN"; });
  AccountClient client(service.port());
  // The data has no hash and the bot name is arbitrary, yet the answer is neither 401 nor 404: the
  // missing token is reported before either is looked at.
  auto reply = client.post("/api/auth/telegram/any_bot", {{"initData", "a=b"}});
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.error_code(), "telegram_not_configured");
}

}  // namespace
}  // namespace pelko
