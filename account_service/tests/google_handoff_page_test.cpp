// The Google hand-off page over real HTTP: which links it serves, which it
// refuses (never redirecting), its policy headers, and that nothing from the
// address reaches the page unescaped. Google's own script is never run.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "account_client.hpp"
#include "auth/crypto.hpp"
#include "support.hpp"

namespace pelko {
namespace {

using nlohmann::json;
using test::AccountClient;
using test::LiveService;

// with_google() puts this id into the configuration, and the first served case expects the same id
// back in the page data as clientId.
constexpr const char* kClient =
    "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
constexpr const char* kOwnAddress = "https://accounts.example.org/service";

using Query = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes each byte that is not a letter, a digit or one of "-_.~", so characters such as
// '&', '#' and '"' reach the service as part of a value instead of shaping the URL. For example,
// '/' is byte 0x2F and becomes "%2F".
std::string encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The byte has to be unsigned: std::isalnum is undefined for negative values, and c >> 4 must
  // stay within 0 to 15 to index the hex digits.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Builds the request target with the parameters in the order given. Only values are encoded; names
// go in as they are, so they must already be fit for a URL. The separator is '?' before the first
// pair and '&' after it, and an empty query leaves the bare path.
std::string page(const std::string& language, const Query& query) {
  std::string target = "/" + language + "/pelko-google-handoff";
  char separator = '?';
  for (const auto& [name, value] : query) {
    target += separator + name + "=" + encode(value);
    separator = '&';
  }
  return target;
}

// The full working setup. Tests that need a gap in the configuration call this first and then
// clear single fields, so the cleared field is the only difference.
void with_google(Config& c) {
  c.google_client_id = kClient;
  c.google_keys_file = "google-keys.json";  // the page only needs it named
  c.public_base_url = kOwnAddress;
  c.google_handoff_return_origins = {"https://app.example.org", "http://127.0.0.1:5173"};
}

// What the page hands to its script; discarded when there is none.
json page_data(const std::string& body) {
  // The opening tag must match character for character, attribute order included. If the page
  // changes this tag, served pages look as if they had no data, and the script test no longer
  // skips the block.
  const std::string open = R"(<script type="application/json" id="handoff-data">)";
  auto start = body.find(open);
  if (start == std::string::npos) return json::value_t::discarded;
  start += open.size();
  // The block ends at the first "</script>", just as it does in a browser, so an unescaped closing
  // tag inside a value would cut the JSON short. The last argument turns exceptions off, and
  // broken JSON comes back as a discarded value that callers can test for.
  return json::parse(body.substr(start, body.find("</script>", start) - start), nullptr, false);
}

// The policy's directives by name.
std::map<std::string, std::string> directives(const std::string& policy) {
  std::map<std::string, std::string> out;
  std::stringstream in(policy);
  std::string part;
  while (std::getline(in, part, ';')) {
    const auto begin = part.find_first_not_of(' ');
    // A part that is empty or holds only spaces, as after a trailing ';', has no name and is
    // skipped.
    if (begin == std::string::npos) continue;
    const auto space = part.find(' ', begin);
    // A directive without a value has no further space. The length then becomes a huge number,
    // which substr cuts to the end of the part, and the value is stored as empty.
    out[part.substr(begin, space - begin)] =
        space == std::string::npos ? "" : part.substr(space + 1);
  }
  return out;
}

// Computes the source expression that a Content-Security-Policy uses to allow one inline block, so
// a test can look it up in the header.
std::string csp_hash(const std::string& text) {
  const auto digest = sha256(text);
  std::string b64 = base64url_encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  // The policy wants the ordinary base64 alphabet with padding, so '-' and '_' are mapped back to
  // '+' and '/'. A 32-byte digest takes 43 characters, and one '=' brings it to 44.
  for (char& c : b64) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (b64.size() % 4 != 0) b64 += '=';
  return "'sha256-" + b64 + "'";
}

// Sends each link in the table to one running service and compares status, visible text and script
// data. A refusal has to be a page of its own in the requested language, with no redirect and no
// script data.
TEST(GoogleHandoffPage, ServesGoodLinksAndRefusesBadOnesWithoutRedirecting) {
  LiveService service({}, with_google);
  AccountClient client(service.port());
  const std::string bad_return = "The return address in the link is not allowed.";
  const std::string bad_bot = "The bot name in the link is not valid.";
  struct Case {
    const char* label;
    std::string language;
    Query query;
    int status;
    std::string text;     // on the page
    // Lists just the fields a case is about; other fields in the page are not compared. A field
    // given as nullptr must be present as JSON null, which is how the page says that a bot or
    // return address is not used.
    json data = nullptr;  // fields the script must get, when served
  };
  const std::vector<Case> cases = {
      {"back to a page of the service itself",
       "en",
       {{"source", "telegram"},
        {"mode", "signin"},
        {"returnTo", "https://accounts.example.org/chat?x=1#top"}},
       200,
       "Sign in with Google",
       {{"mode", "signin"},
        {"bot", nullptr},
        {"returnTo", "https://accounts.example.org/chat?x=1#top"},
        {"clientId", kClient},
        {"language", "en"}}},
      {"to the bot, registering, in Russian",
       "ru",
       {{"source", "telegram"},
        {"mode", "signup"},
        {"returnTo", "https://APP.example.org:443/c"},
        {"bot", "pelko_bot"}},
       200,
       "Регистрация через Google",
       {{"mode", "signup"}, {"bot", "pelko_bot"}, {"returnTo", nullptr}, {"language", "ru"}}},
      {"to the bot without a return address",
       "en",
       {{"source", "telegram"}, {"bot", "Pelko_Bot_1"}},
       200,
       "taken back to Telegram",
       {{"bot", "Pelko_Bot_1"}}},
      {"a bot without the Telegram source goes back to the page",
       "en",
       {{"bot", "pelko_bot"}, {"returnTo", "https://app.example.org/"}},
       200,
       "the page you came from",
       {{"bot", nullptr}, {"returnTo", "https://app.example.org/"}}},
      {"an unknown mode signs in",
       "en",
       {{"mode", "delete"}, {"returnTo", "http://127.0.0.1:5173/"}},
       200,
       "Sign in with Google",
       {{"mode", "signin"}}},
      {"foreign origin", "en", {{"returnTo", "https://evil.example.net/"}}, 400, bad_return},
      {"allowed name as a prefix",
       "en",
       {{"returnTo", "https://app.example.org.evil.net/"}},
       400,
       bad_return},
      {"user info", "en", {{"returnTo", "https://app.example.org@evil.net/"}}, 400, bad_return},
      {"backslash", "en", {{"returnTo", "https://evil.net\\@app.example.org/"}}, 400, bad_return},
      {"another port", "en", {{"returnTo", "http://127.0.0.1:5174/"}}, 400, bad_return},
      {"another scheme", "en", {{"returnTo", "http://app.example.org/"}}, 400, bad_return},
      {"scheme-relative", "en", {{"returnTo", "//app.example.org/"}}, 400, bad_return},
      {"javascript",
       "en",
       {{"returnTo", "javascript:alert(document.cookie)//https://app.example.org/"}},
       400,
       bad_return},
      {"javascript with slashes",
       "en",
       {{"returnTo", "JavaScript://app.example.org/%0aalert(1)"}},
       400,
       bad_return},
      {"a refused return address is refused even when the bot would be used",
       "en",
       {{"source", "telegram"}, {"bot", "pelko_bot"}, {"returnTo", "https://evil.example.net/"}},
       400,
       bad_return},
      {"refusal in Russian",
       "ru",
       {{"returnTo", "https://evil.example.net/"}},
       400,
       "Адрес возврата в ссылке не разрешён."},
      {"bot name too short",
       "en",
       {{"source", "telegram"}, {"bot", "abcd"}, {"returnTo", "https://app.example.org/"}},
       400,
       bad_bot},
      {"bot name too long",
       "en",
       {{"source", "telegram"}, {"bot", std::string(33, 'a')}},
       400,
       bad_bot},
      {"bot name with other characters",
       "en",
       {{"source", "telegram"}, {"bot", "pelko-bot"}},
       400,
       bad_bot},
      {"bot name with an at sign",
       "en",
       {{"source", "telegram"}, {"bot", "@pelko_bot"}},
       400,
       bad_bot},
      {"unknown source",
       "en",
       {{"source", "web"}, {"returnTo", "https://app.example.org/"}},
       400,
       "The link names an unknown source."},
      {"nowhere to return",
       "en",
       {{"source", "telegram"}, {"mode", "signin"}},
       400,
       "The link does not say where to return after signing in."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto reply = client.get(page(c.language, c.query));
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(reply.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(reply.body.find(c.text), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("<html lang=\"" + c.language + "\""), std::string::npos);
    // Checked for served and refused links alike: the return address may appear in the page data,
    // but the service itself must not send the browser there.
    EXPECT_EQ(reply.header("location"), "");
    const auto data = page_data(reply.body);
    if (c.status != 200) {
      EXPECT_TRUE(data.is_discarded()) << "a refused link gets no script";
      // The foreign hosts in the table contain "evil", so finding that word in a refusal would
      // mean that part of the link was copied into the page.
      EXPECT_EQ(reply.body.find("evil"), std::string::npos) << "refusals do not echo the link";
      continue;
    }
    // The field lookups below need an object, so a served page without readable data ends the test
    // here.
    ASSERT_TRUE(data.is_object()) << reply.body;
    for (const auto& [name, value] : c.data.items()) EXPECT_EQ(data[name], value) << name;
  }

  // The language must be one of the known codes in lower case and the path must match in full. The
  // query carries an allowed return address, so the 404 comes from the path alone.
  for (const auto* path : {"/de/pelko-google-handoff", "/EN/pelko-google-handoff",
                           "/en/pelko-google-handoff/x", "/pelko-google-handoff"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(client.get(std::string(path) + "?returnTo=https%3A%2F%2Fapp.example.org%2F").status,
              404);
  }
}

// With public_base_url empty, the service has to take its own origin from the Host header of the
// request.
TEST(GoogleHandoffPage, WithoutAPublicAddressTheServiceOriginIsTheHostUsed) {
  LiveService service({}, [](Config& c) {
    with_google(c);
    c.public_base_url.clear();
    // Both other addresses used below are in the list that with_google() sets. Without clearing it
    // they would be allowed, and the two 400 checks would fail.
    c.google_handoff_return_origins.clear();
  });
  AccountClient client(service.port());  // sends "Host: 127.0.0.1"
  EXPECT_EQ(client.get(page("en", {{"returnTo", "http://127.0.0.1/chat"}})).status, 200);
  // Same host but another port, hence another origin: the Host header has no port, which for http
  // means port 80.
  EXPECT_EQ(client.get(page("en", {{"returnTo", "http://127.0.0.1:5173/"}})).status, 400);
  EXPECT_EQ(client.get(page("en", {{"returnTo", "https://app.example.org/"}})).status, 400);
}

// Either missing setting alone must turn the page off. The link is otherwise good, so the 503 can
// only come from the configuration, and each setup starts its own service because the change is
// handed over at construction.
TEST(GoogleHandoffPage, SaysSoWhenGoogleIsNotConfigured) {
  const std::vector<std::pair<const char*, std::function<void(Config&)>>> setups = {
      {"no client id",
       [](Config& c) {
         with_google(c);
         c.google_client_id.clear();
       }},
      {"no key file",
       [](Config& c) {
         with_google(c);
         c.google_keys_file.clear();
       }},
  };
  for (const auto& [label, setup] : setups) {
    SCOPED_TRACE(label);
    LiveService service({}, setup);
    AccountClient client(service.port());
    const Query query = {{"source", "telegram"}, {"bot", "pelko_bot"}};
    const auto en = client.get(page("en", query));
    EXPECT_EQ(en.status, 503);
    EXPECT_NE(en.body.find("Google sign-in is not configured on this server."), std::string::npos);
    // The page must not mention Google's host at all when sign-in cannot work, which rules out
    // both its script and its button.
    EXPECT_EQ(en.body.find("accounts.google.com"), std::string::npos) << "no button";
    EXPECT_TRUE(page_data(en.body).is_discarded());
    // The security policy belongs on the refusal page too, not just on pages that run a script.
    EXPECT_FALSE(en.header("content-security-policy").empty());
    const auto ru = client.get(page("ru", query));
    EXPECT_EQ(ru.status, 503);
    EXPECT_NE(ru.body.find("Вход через Google на этом сервере не настроен."), std::string::npos);
  }
}

// Checks the policy header against the page it came with: each inline script or style must have
// its hash in the header, so changing one without the other fails here.
TEST(GoogleHandoffPage, RunsOnlyItsOwnScriptAndGooglesUnderAStrictPolicy) {
  LiveService service({}, with_google);
  AccountClient client(service.port());
  const auto reply =
      client.get(page("en", {{"source", "telegram"}, {"returnTo", "https://app.example.org/"}}));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("x-frame-options"), "DENY");
  EXPECT_EQ(reply.header("referrer-policy"), "no-referrer");
  EXPECT_EQ(reply.header("cache-control"), "no-store");
  const auto policy = directives(reply.header("content-security-policy"));
  // With 'none' as the default, a kind of resource is blocked unless its own directive opens it.
  // at() throws when a directive is missing, which also fails the test.
  EXPECT_EQ(policy.at("default-src"), "'none'");
  EXPECT_EQ(policy.at("frame-ancestors"), "'none'");
  EXPECT_EQ(policy.at("frame-src"), "https://accounts.google.com");
  EXPECT_EQ(policy.at("base-uri"), "'none'");
  const auto& scripts = policy.at("script-src");
  // Catches 'unsafe-inline' and 'unsafe-eval' in one search.
  EXPECT_EQ(scripts.find("unsafe"), std::string::npos);
  EXPECT_EQ(scripts.find("'self'"), std::string::npos);
  EXPECT_NE(scripts.find("https://accounts.google.com/gsi/client"), std::string::npos);

  // Every executable inline script is allowed by its hash, and nothing else is inline.
  int executable = 0;
  // Visits each "<script" in the page; searching on from at + 1 moves past the current hit.
  for (auto at = reply.body.find("<script"); at != std::string::npos;
       at = reply.body.find("<script", at + 1)) {
    const auto open_end = reply.body.find('>', at);
    const auto close = reply.body.find("</script>", open_end);
    ASSERT_NE(close, std::string::npos);
    // "<script" has 7 characters, so this is the text between the tag name and '>'. For a plain
    // "<script>" the length is 0 and the result is empty.
    const auto attributes = reply.body.substr(at + 7, open_end - at - 7);
    // The browser treats this block as data and does not run it, so it needs no hash.
    if (attributes == R"( type="application/json" id="handoff-data")") continue;
    // A src attribute would show up here and fail the check.
    EXPECT_EQ(attributes, "") << "no script loads from elsewhere through the page";
    // The hash covers the exact text between the tags, so even a changed space or line break in
    // the script needs a new hash in the policy.
    EXPECT_NE(scripts.find(csp_hash(reply.body.substr(open_end + 1, close - open_end - 1))),
              std::string::npos)
        << "hash out of date";
    ++executable;
  }
  // Without this count the loop would also pass on a page that has no script.
  EXPECT_EQ(executable, 1);
  // Looks inside tags for whitespace, a name starting with "on" and an equals sign, in either
  // letter case, such as onclick=.
  EXPECT_FALSE(
      std::regex_search(reply.body, std::regex(R"(<[^>]*\son[a-z]+\s*=)", std::regex::icase)))
      << "no inline event handlers";
  // Skips the 7 characters of "<style>". If the tag were missing, npos + 7 would wrap to 6, and
  // the check for the closing tag stops the test when that is missing as well.
  const auto style = reply.body.find("<style>") + 7;
  const auto style_end = reply.body.find("</style>", style);
  ASSERT_NE(style_end, std::string::npos);
  EXPECT_NE(policy.at("style-src").find(csp_hash(reply.body.substr(style, style_end - style))),
            std::string::npos);
}

// The return addresses have allowed origins, so they are served and their odd characters must
// travel through the page data. Markup must not appear raw, yet the parsed value must equal the
// input, so dropping or altering characters is no way to pass.
TEST(GoogleHandoffPage, NothingFromTheAddressIsReflectedUnescaped) {
  LiveService service({}, with_google);
  AccountClient client(service.port());
  // The third address contains "&amp;" and "&quot;" as literal text. A browser does not decode
  // entities inside a script element, so HTML escaping would change the value; the escaping has to
  // be one that JSON undoes.
  for (const std::string return_to :
       {"https://accounts.example.org/?q=</script><script>alert(1)</script>",
        "https://accounts.example.org/#\"'><svg/onload=alert(1)><!--",
        "https://app.example.org/?a=&amp;<b>&quot;"}) {
    SCOPED_TRACE(return_to);
    const auto reply = client.get(page("en", {{"returnTo", return_to}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body.find("<script>alert"), std::string::npos);
    EXPECT_EQ(reply.body.find("<svg"), std::string::npos);
    // "<!--" matters inside a script element because it can change how the browser finds the end
    // of that element.
    EXPECT_EQ(reply.body.find("<!--"), std::string::npos);
    EXPECT_EQ(reply.body.find("<b>"), std::string::npos);
    EXPECT_EQ(page_data(reply.body)["returnTo"], return_to)
        << "the value reaches the script intact";
  }
  // These names are refused, so nothing of them may be shown. The second starts with a name that
  // is valid by itself, and searching for "pelko_bot" shows whether even that part was copied.
  for (const std::string bot : {"<img src=x onerror=alert(1)>", "pelko_bot\"><script>"}) {
    SCOPED_TRACE(bot);
    const auto reply = client.get(page("en", {{"source", "telegram"}, {"bot", bot}}));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body.find("<img"), std::string::npos);
    EXPECT_EQ(reply.body.find("pelko_bot"), std::string::npos);
  }
}

TEST(GoogleHandoffConfig, ReadsReturnOriginsAndRefusesAnythingButOrigins) {
  test::TempDir dir;
  const auto file = dir.path() / "config.json";
  auto load = [&](const json& origins) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // load_config reads it. Opening the file again empties it, so each call starts afresh.
    std::ofstream(file) << json{{"google_handoff_return_origins", origins}}.dump();
    return load_config(file);
  };
  const auto loaded =
      load({"https://App.Example.org/", "http://127.0.0.1:5173", "http://x.org:80"});
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->google_handoff_return_origins,
            (std::vector<std::string>{"https://app.example.org", "http://127.0.0.1:5173",
                                      "http://x.org"}));
  // Covers a path, a scheme without a host, user info, a missing scheme, an element that is not a
  // string, and a bare string where a list is needed.
  for (const auto& bad :
       {json::array({"https://app.example.org/path"}), json::array({"javascript:alert(1)"}),
        json::array({"https://user@app.example.org"}), json::array({"app.example.org"}),
        json::array({42}), json("https://app.example.org")}) {
    SCOPED_TRACE(bad.dump());
    const auto refused = load(bad);
    ASSERT_FALSE(refused);
    // The message has to name the setting, so whoever edits the configuration can find the entry
    // to correct.
    EXPECT_NE(refused.error().find("google_handoff_return_origins"), std::string::npos);
  }
}

}  // namespace
}  // namespace pelko
