// The outbound HTTP client against a loopback server: each guard rail ends
// the call with its own failure kind, and streamed bodies arrive in order.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "outbound/http_client.hpp"

namespace pelko {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using outbound::FailureKind;

// Once constructed, the server is listening on a free loopback port with its own thread. Each path
// plays one kind of peer, and the atomics carry state between the handlers and the test.
class LoopbackServer {
 public:
  LoopbackServer() {
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      std::string parts;
      for (const auto& [name, file] : req.files)
        parts += name + "=" + file.filename + ":" + file.content_type + ":" + file.content + ";";
      // The condition groups as (body empty or parts present): form fields win, and the raw body
      // is returned only when there are no parts.
      res.set_content(req.body.empty() || !parts.empty() ? parts : req.body, "text/plain");
    });
    server.Get("/redirect",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(64 * 1024, 'x'), "text/plain");
    });
    // Headers at once, then the body in pieces after a pause each.
    server.Get("/pieces", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 3 && !stopping; ++i) {
          std::this_thread::sleep_for(30ms);
          const std::string piece = "piece" + std::to_string(i) + ";";
          // A failed write means that the client has gone; returning false ends the answer early.
          if (!sink.write(piece.data(), piece.size())) return false;
        }
        sink.done();
        return true;
      });
    });
    // Headers at once, then silence until the peer hangs up.
    server.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink& sink) {
        // Tells the test that the call has reached the silent phase, so that cancelling can begin
        // at that point.
        silent_started = true;
        while (!stopping && sink.is_writable()) std::this_thread::sleep_for(5ms);
        hung_up = true;
        return false;
      });
    });
    // Binding happens before the thread starts, so the port is already known when url() is first
    // used.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // Waits at most about a second, in steps of 2 ms, for the server to report that it is running.
    for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(2ms);
  }
  ~LoopbackServer() {
    // Set first so that handlers still looping leave by themselves; otherwise stopping and joining
    // could wait on them.
    stopping = true;
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> silent_started{false};
  std::atomic<bool> hung_up{false};
};

// A plain GET with a total limit of 5 seconds. The tests tighten or widen single limits on the
// result.
outbound::HttpRequest get(const std::string& url) {
  outbound::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.total_timeout = 5s;
  return request;
}

TEST(OutboundClient, SendsJsonAndMultipartBodies) {
  LoopbackServer server;
  outbound::HttpRequest json;
  // No method is set here or for the form below. The server accepts only POST on this path, so the
  // 200 shows what a request with a body is sent as by default.
  json.url = server.url("/echo");
  json.headers = {"Content-Type: application/json"};
  json.body = R"({"a":1})";
  auto answer = outbound::perform(json);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"a":1})");
  EXPECT_EQ(answer->content_type, "text/plain");

  outbound::HttpRequest form;
  form.url = server.url("/echo");
  // The explicit length 3 keeps the NUL inside the content. The second field has neither file name
  // nor type, which the echo shows as "model=::m;".
  form.form = {{"file", std::string("a\0b", 3), "voice.webm", "audio/webm"},
               {"model", "m", "", ""}};
  answer = outbound::perform(form);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "file=voice.webm:audio/webm:a\0b;model=::m;"s);
}

TEST(OutboundClient, EachGuardRailFailsWithItsOwnKind) {
  LoopbackServer server;
  struct Case {
    std::string name;
    outbound::HttpRequest request;
    // Decides which branch checks the case; status is compared only when this is empty.
    std::optional<FailureKind> kind;  // none: an answer
    long status = 0;
  };
  auto small = get(server.url("/big"));
  // The path returns 65536 bytes, far beyond this limit.
  small.max_body_bytes = 1024;
  auto first_byte = get(server.url("/silent"));
  // The silent path sends its headers and then no body, so this limit has to be about the first
  // body byte. At 150 ms it strikes long before the total of 5 s.
  first_byte.first_byte_timeout = 150ms;
  auto total = get(server.url("/silent"));
  total.total_timeout = 300ms;
  auto patient = get(server.url("/pieces"));
  patient.first_byte_timeout = 1s;  // bytes keep coming: no failure
  auto refused = get("http://127.0.0.1:1/");
  // The .invalid top-level domain is reserved and does not resolve, so the failure comes from the
  // name lookup and not from connecting.
  auto unknown = get("http://host.invalid/");
  auto scheme = get("file:///etc/hostname");
  for (auto& c : std::vector<Case>{
           {"redirect not followed", get(server.url("/redirect")), std::nullopt, 302},
           {"body too large", small, FailureKind::too_large},
           {"first byte late", first_byte, FailureKind::first_byte_timeout},
           {"total time-out", total, FailureKind::timeout},
           {"slow but steady", patient, std::nullopt, 200},
           {"connection refused", refused, FailureKind::connect},
           {"unknown host", unknown, FailureKind::dns},
           {"other protocol", scheme, FailureKind::other},
       }) {
    auto answer = outbound::perform(c.request);
    if (!c.kind) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error().message;
      EXPECT_EQ(answer->status, c.status) << c.name;
      continue;
    }
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().kind, *c.kind) << c.name << ": " << answer.error().message;
    EXPECT_FALSE(answer.error().message.empty());
  }
}

TEST(OutboundClient, ChunksArriveInOrderAndTheReaderCanStop) {
  LoopbackServer server;
  auto request = get(server.url("/pieces"));
  std::vector<std::string> seen;
  // Pieces may be split or merged on the way, so the test compares the joined text and not the
  // number of chunks.
  request.on_chunk = [&](std::string_view chunk) {
    seen.emplace_back(chunk);
    return true;
  };
  auto answer = outbound::perform(request);
  ASSERT_TRUE(answer);
  // With a chunk reader set, the data goes to the reader and is not collected in the answer as
  // well.
  EXPECT_TRUE(answer->body.empty());
  std::string joined;
  for (const auto& s : seen) joined += s;
  EXPECT_EQ(joined, "piece0;piece1;piece2;");

  // Refusing a chunk ends the call with the same failure kind as the cancel flag does.
  request.on_chunk = [](std::string_view) { return false; };
  answer = outbound::perform(request);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, FailureKind::cancelled);
}

TEST(OutboundClient, CancelStopsASilentCallPromptly) {
  LoopbackServer server;
  auto request = get(server.url("/silent"));
  // Far longer than the test should take, so a quick end can come only from the cancel flag and
  // not from the time-out.
  request.total_timeout = 30s;
  request.cancelled = std::make_shared<std::atomic<bool>>(false);
  std::atomic<std::chrono::steady_clock::time_point> cancelled_at{};
  std::thread canceller([&] {
    // Cancel once the call is waiting on the silent server.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!server.silent_started && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    // Taken before the flag is set, so the measured delay covers the whole way from the request to
    // cancel until perform returns.
    cancelled_at = std::chrono::steady_clock::now();
    request.cancelled->store(true);
  });
  auto answer = outbound::perform(request);
  const auto ended = std::chrono::steady_clock::now();
  // Joined before the first ASSERT, because a failing one returns from the test and would destroy
  // a thread that is still joinable.
  canceller.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, FailureKind::cancelled);
  EXPECT_LT(ended - cancelled_at.load(), 100ms);
}

}  // namespace
}  // namespace pelko
