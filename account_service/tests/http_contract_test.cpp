// The HTTP contract every route shares: the error form for each kind of bad
// request, and a service that keeps answering afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "http/json_body.hpp"
#include "http/router.hpp"
#include "support.hpp"

namespace pelko {
namespace {

using test::LiveService;
using test::parse;

// A JSON route built the way product routes are, to drive body parsing.
void add_echo_route(HttpServer& server) {
  auto& ctx = server.context();
  // The handler runs after this function has returned. Capturing ctx by reference is fine because
  // it refers to the server's own context, not to a local object.
  server.router().post("/api/test/echo", [&ctx](const http::Request& req, http::Response& res) {
    auto body = read_json_object(req, ctx.config.max_json_body_bytes);
    if (!body) return send_error(res, body.error());
    auto name = string_field(*body, "name");
    if (!name) return send_error(res, name.error());
    auto count = integer_field(*body, "count");
    if (!count) return send_error(res, count.error());
    send_json(res, {{"name", *name}, {"count", *count}});
  });
  server.router().get("/api/test/boom", [](const http::Request&, http::Response&) {
    // The text imitates an internal detail; HandlerFailureAnswers500WithoutDetails checks that it
    // does not reach the client.
    throw std::runtime_error("db password is hunter2");
  });
}

// The two limits differ so that a body can exceed just the first: the 5000-letter name is over
// 4096 but under 8192, while the body of 20000 spaces is over both.
void small_limits(Config& config) {
  config.max_json_body_bytes = 4096;
  config.max_upload_bytes = 8192;
}

// Checks the one error shape shared by all routes: an "error" object with code, type and message,
// sent as JSON. A failing ASSERT leaves only this helper, and the calling test goes on.
void expect_error_form(const httplib::Result& res, int status, const std::string& code) {
  ASSERT_TRUE(res) << "no answer";
  EXPECT_EQ(res->status, status) << res->body;
  const auto body = parse(res->body);
  ASSERT_TRUE(body.is_object()) << res->body;
  ASSERT_TRUE(body.contains("error")) << res->body;
  const auto& error = body["error"];
  // A missing code reads as an empty string, which gives a plain mismatch instead of an exception.
  EXPECT_EQ(error.value("code", ""), code) << res->body;
  EXPECT_TRUE(error["type"].is_string());
  EXPECT_TRUE(error["message"].is_string());
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
}

// Called after a bad request to show that the failure stayed with that request and the service
// still answers.
void expect_healthy(const LiveService& service) {
  auto res = service.client().Get("/api/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

struct BadBody {
  const char* label;
  std::string content_type;
  std::string body;
  int status;
  const char* code;
};

TEST(HttpContract, BadJsonBodiesGetTheErrorFormAndTheServiceKeepsServing) {
  LiveService service(add_echo_route, small_limits);
  // Text that is not valid JSON gives invalid_json; valid JSON of the wrong shape gives
  // invalid_request. Values are not converted to fit: the string "1" and the number 1.5 are both
  // refused as an integer. A wrong media type is answered with 415 even when the body itself would
  // be good.
  const std::vector<BadBody> cases = {
      {"broken syntax", "application/json", R"({"name": )", 400, "invalid_json"},
      {"trailing garbage", "application/json", R"({"name":"a","count":1} x)", 400, "invalid_json"},
      {"empty body", "application/json", "", 400, "invalid_json"},
      {"invalid UTF-8", "application/json", "{\"name\":\"\xff\xfe\",\"count\":1}", 400,
       "invalid_json"},
      {"array instead of object", "application/json", "[1,2]", 400, "invalid_request"},
      {"string field given a number", "application/json", R"({"name":5,"count":1})", 400,
       "invalid_request"},
      {"integer field given a string", "application/json", R"({"name":"a","count":"1"})", 400,
       "invalid_request"},
      {"integer field given a fraction", "application/json", R"({"name":"a","count":1.5})", 400,
       "invalid_request"},
      {"required field missing", "application/json", R"({"count":1})", 400, "invalid_request"},
      {"not JSON media type", "text/plain", R"({"name":"a","count":1})", 415,
       "unsupported_media_type"},
      {"form media type", "application/x-www-form-urlencoded", "name=a", 415,
       "unsupported_media_type"},
      {"over the JSON limit", "application/json",
       "{\"name\":\"" + std::string(5000, 'a') + "\",\"count\":1}", 413, "payload_too_large"},
      {"over the transport limit", "application/json", std::string(20000, ' '), 413,
       "payload_too_large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto client = service.client();
    expect_error_form(client.Post("/api/test/echo", c.body, c.content_type.c_str()), c.status,
                      c.code);
    expect_healthy(service);
  }
  // The media type may carry a charset parameter, and text outside ASCII must come back unchanged.
  auto ok = service.client().Post("/api/test/echo", R"({"name":"ä","count":3})",
                                  "application/json; charset=utf-8");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(parse(ok->body), (nlohmann::json{{"name", "ä"}, {"count", 3}}));
}

// Works on a router alone, without a server, so matching is tested apart from HTTP handling.
TEST(HttpContract, RouterPrefersLiteralsAndFillsCaptures) {
  http::Router router;
  const auto noop = [](const http::Request&, http::Response&) {};
  router.get("/api/things/{id}/parts/{part}", noop);
  router.get("/api/things/{id}", noop);
  router.get("/api/things/new", noop);  // registered after the capture, still wins
  router.post("/api/things", noop);

  const auto capture = router.find("GET", "/api/things/42");
  ASSERT_NE(capture.handler, nullptr);
  EXPECT_EQ(capture.path_params, (std::map<std::string, std::string>{{"id", "42"}}));
  // HEAD finds the route registered with get(), so GET routes need no second registration.
  const auto literal = router.find("HEAD", "/api/things/new");
  ASSERT_NE(literal.handler, nullptr);
  // Both routes were given the same noop, so what differs is the address of the stored handler.
  // That address tells which route matched.
  EXPECT_NE(literal.handler, capture.handler);
  EXPECT_TRUE(literal.path_params.empty());
  EXPECT_EQ(router.find("GET", "/api/things/7/parts/wheel").path_params,
            (std::map<std::string, std::string>{{"id", "7"}, {"part", "wheel"}}));

  // An empty segment captures nothing; a shorter or longer path is another path.
  for (const auto* path : {"/api/things/", "/api/things/7/parts", "/api/things/7/parts/x/y"}) {
    EXPECT_EQ(router.find("GET", path).handler, nullptr) << path;
  }
  // The path exists but not for this method: there is no handler, and allowed names the methods
  // that would work. This is what lets a 405 be told from a 404 and gives the Allow header its
  // content.
  const auto wrong_method = router.find("DELETE", "/api/things");
  EXPECT_EQ(wrong_method.handler, nullptr);
  EXPECT_EQ(wrong_method.allowed, std::vector<std::string>{"POST"});
}

// A '%' that starts no escape stands for itself rather than failing the
// request; '+' is a space only in query strings, and an escaped '+' stays.
TEST(HttpContract, PercentDecodingIsLenientWithStrayPercents) {
  struct Case {
    std::string_view text;
    bool plus_is_space;
    std::string_view decoded;
  };
  // In "%%41" the first '%' is followed by "%4", which is no hex pair, so it stays, and "%41" then
  // gives 'A'. In "1%2B1" the decoded '+' must not turn into a space, so the space rule applies to
  // the raw text only.
  for (const auto& c : std::initializer_list<Case>{
           {"a%20b+c", true, "a b c"},
           {"a%20b+c", false, "a b+c"},
           {"1%2B1", true, "1+1"},
           {"%E2%9C%93", true, "\xE2\x9C\x93"},
           {"100%", true, "100%"},
           {"%zz%4", true, "%zz%4"},
           {"%%41", true, "%A"},
       }) {
    EXPECT_EQ(http::url_decode(c.text, c.plus_is_space), c.decoded) << c.text;
  }
  // The query is split at '&' before decoding, so "a%26b" stays one value and becomes "a&b". A
  // name without '=' gets an empty value, and repeated names are all kept in their order.
  EXPECT_EQ(http::parse_query("q=a%26b&flag&q=%"),
            (std::multimap<std::string, std::string>{{"q", "a&b"}, {"flag", ""}, {"q", "%"}}));
}

TEST(HttpContract, UnknownRoutesAndWrongMethods) {
  LiveService service(add_echo_route);
  auto client = service.client();

  expect_error_form(client.Get("/api/nothing-here"), 404, "not_found");
  expect_error_form(client.Get("/"), 404, "not_found");

  auto wrong = client.Post("/api/health", "{}", "application/json");
  expect_error_form(wrong, 405, "method_not_allowed");
  // HEAD is listed although no one registers it, since GET routes answer it too.
  EXPECT_EQ(wrong->get_header_value("Allow"), "GET, HEAD");

  auto wrong_auth = client.Delete("/api/auth");
  expect_error_form(wrong_auth, 405, "method_not_allowed");
  // This path has both GET and POST routes, so the header must combine the methods of all routes
  // that match it.
  EXPECT_EQ(wrong_auth->get_header_value("Allow"), "GET, HEAD, POST");

  auto get_on_post_route = client.Get("/api/test/echo");
  expect_error_form(get_on_post_route, 405, "method_not_allowed");
  EXPECT_EQ(get_on_post_route->get_header_value("Allow"), "POST");

  // A product path answers a guest 401 whether or not the route exists, so
  // guests cannot map the product API.
  expect_error_form(client.Get("/api/pelko-api/no-such-thing"), 401, "unauthorized");
  expect_error_form(client.Post("/api/pelko-api/agents", "{}", "application/json"), 401,
                    "unauthorized");

  auto head = client.Head("/api/health");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  expect_healthy(service);
}

// Sends hand-written request text, including forms that an HTTP client library would not produce,
// and expects the usual error form even when no route was reached.
TEST(HttpContract, MalformedHttpIsAnsweredInTheErrorForm) {
  LiveService service(add_echo_route, [](Config& config) { config.max_url_bytes = 2000; });
  struct Raw {
    const char* label;
    std::string request;
    const char* status_line;
    const char* code;
  };
  // The limit is 2000 bytes and counts the leading slash. '/' with 2000 letters makes 2001 bytes
  // and gets 414; with 1999 letters it makes exactly 2000, passes the limit and ends as an
  // ordinary 404.
  const std::vector<Raw> cases = {
      {"garbage request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400", "bad_request"},
      {"post without length",
       "POST /api/test/echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n\r\n",
       "HTTP/1.1 411", "length_required"},
      {"address one byte over the configured limit",
       "GET /" + std::string(2000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414",
       "uri_too_long"},
      {"address at the configured limit",
       "GET /" + std::string(1999, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404",
       "not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto answer = test::raw_request(service.port(), c.request);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << answer.substr(0, 200);
    // Looks for the code as raw text without a space after the colon, so it relies on the error
    // JSON being written in compact form.
    EXPECT_NE(answer.find(std::string("\"code\":\"") + c.code + "\""), std::string::npos) << answer;
    expect_healthy(service);
  }
}

TEST(HttpContract, HandlerFailureAnswers500WithoutDetails) {
  LiveService service(add_echo_route);
  auto res = service.client().Get("/api/test/boom");
  expect_error_form(res, 500, "internal_error");
  // The client may learn that something failed, but not the text of the exception.
  EXPECT_EQ(res->body.find("hunter2"), std::string::npos);
  expect_healthy(service);
}

TEST(HttpContract, RequestLogHoldsNoQueryCookieOrBody) {
  LiveService service(add_echo_route);
  auto client = service.client();
  // Each secret sits in a different place: cookie, authorization header, query and body. The
  // search at the end can then tell which of them got into the log.
  const httplib::Headers headers = {{"Cookie", "pelko_session=cookie-secret-value"},
                                    {"Authorization", "Basic YXV0aC1zZWNyZXQ="}};
  ASSERT_TRUE(client.Get("/api/health?token=query-secret", headers));
  ASSERT_TRUE(client.Post("/api/test/echo", headers, R"({"name":"body-secret","count":1})",
                          "application/json"));
  // "%0a" is an encoded line feed. Written out raw, it would let a request path begin a log line
  // of its own.
  test::raw_request(service.port(),
                    "GET /api/x%0aforged HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");

  // A line is written once its answer is out, so the order may differ.
  const auto lines = service.log_lines(3);
  // Three requests must give exactly three lines, so a path that broke its line in two would also
  // be noticed here.
  ASSERT_EQ(lines.size(), 3u);
  const auto logged = [&](std::string_view part) {
    return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(part) != l.npos; });
  };
  // The status must follow the path directly, so this match also shows that the query was cut off.
  EXPECT_TRUE(logged(" GET /api/health 200 "));
  EXPECT_TRUE(logged(" POST /api/test/echo 200 "));
  // A line break in the path stays escaped on the one line.
  EXPECT_TRUE(logged(" GET /api/x\\x0aforged 404 "));
  for (const auto& line : lines) {
    // The values are searched in part, so a shortened secret in the log is found as well.
    for (const char* secret : {"query-secret", "cookie-secret", "YXV0aC1zZWNyZXQ", "body-secret"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST(HttpContract, HealthReportsVersion) {
  LiveService service;
  auto res = service.client().Get("/api/health");
  ASSERT_TRUE(res);
  // Compares the whole object, so a field added to the health answer fails here until the test is
  // changed with it.
  EXPECT_EQ(parse(res->body),
            (nlohmann::json{{"status", "ok"}, {"version", PELKO_ACCOUNT_SERVICE_VERSION}}));
}

}  // namespace
}  // namespace pelko
