/*
 * Drives the HTTP bridge through its `invoke` entry point against real servers on loopback.
 * Replies come back as tasks on a fake main thread, so a test has to pump that queue: `start`
 * returns an empty slot and `wait` runs tasks until the slot is filled. The usual path is `fetch`
 * for a request id, `fetch_send` for the response head with a body id, then `fetch_read_body`
 * until the end flag. Server handlers and tests share a few atomics and a locked copy of the last
 * echoed request, which pace the responses and show what arrived. Raw sockets stand in for servers
 * that refuse or stall a connection.
 */
#include "shell/http_bridge/http_bridge.hpp"
#include "shell/http_bridge/transfer_error.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace pelko {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Reply = std::shared_ptr<std::optional<CommandResult<CommandValue>>>;

// "kind: message", as the tests compare failures.
std::string failure(FailureKind kind, std::string_view message) {
  return std::string(protocol::failure_kind_name(kind)) + ": " + std::string(message);
}
std::string failure(const CommandError& error) { return failure(error.kind, error.message); }

// Queues posted tasks; the test runs them, standing in for the event loop.
class FakeMainThread : public MainThread {
 public:
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mu_);
      tasks_.push_back(std::move(task));
    }
    // Notified after the lock is released, so the woken waiter does not run straight into a held
    // mutex.
    cv_.notify_all();
  }
  // Runs at most one task, on the calling thread; false means the queue stayed empty for the whole
  // timeout.
  bool run_one(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, timeout, [&] { return !tasks_.empty(); })) return false;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Unlocked before the task runs: a task that posts another would otherwise deadlock on this
    // non-recursive mutex.
    lock.unlock();
    task();
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

// A cpp-httplib server on 127.0.0.1 with a random port.
class LoopbackServer {
 public:
  // Public so that the fixture can register routes before `start`.
  httplib::Server http;
  void start() {
    // Binding happens on the calling thread, so `port_` is set before the listener thread exists
    // and `url` is valid once `start` returns.
    port_ = http.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LoopbackServer() {
    // Stopping makes the listen call return, which lets the join finish. A server that was not
    // started has no thread to join.
    http.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int port_ = 0;
  std::thread thread_;
};

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Fixture with two servers, `a_` holding the special routes and `b_` only `/echo`, and one bridge
// whose scope covers both. The helpers build on each other: `call` is `start` plus `wait`, `fetch`
// and `send` use `call`, and `read_all` drains a body.
class HttpBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs side by side apart; the removal below clears
    // leftovers under a reused id.
    dir_ = std::filesystem::temp_directory_path() /
           ("pelko-http-bridge-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    add_routes();
    a_.start();
    b_.start();
    // Comes after both servers have started, since the scope patterns contain their ports.
    bridge_ = make_bridge();
  }
  void TearDown() override {
    // Set first, so that handlers still sleeping or streaming give up soon and the servers can be
    // stopped without a long wait.
    release_ = true;
    // Destroyed before its directory is removed, because its cookie file lives there.
    bridge_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path cookie_file() const { return cookie_store_in(dir_ / "cache"); }

  // Each call uses the same cookie file, so a second bridge can pick up what the first one stored.
  std::unique_ptr<HttpBridge> make_bridge() {
    return std::make_unique<HttpBridge>(UrlScope({a_.url("/*"), b_.url("/*")}), cookie_file(),
                                        main_);
  }

  void add_routes() {
    // Each piece is written only once the test has read the one before, so
    // a bridge that buffered the body whole could never finish it.
    a_.http.Get("/pieces", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Served-By", "a");
      // `n` belongs to this response and counts the pieces written so far; it starts at 0 for each
      // request.
      res.set_chunked_content_provider(
          "application/octet-stream", [this, n = 0](size_t, httplib::DataSink& sink) mutable {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            // Piece n waits for n reads: piece-0 goes out at once, piece-2 only after two pieces
            // were read. The deadline keeps a stuck test from blocking the server thread for good.
            while (pieces_read_ < n && !release_ && std::chrono::steady_clock::now() < deadline)
              std::this_thread::sleep_for(1ms);
            // Reached once piece-0 to piece-3 are written and four reads were counted; `done` then
            // ends the chunked body.
            if (n == 4) {
              sink.done();
              return true;
            }
            std::string piece = "piece-" + std::to_string(n++) + ";";
            return sink.write(piece.data(), piece.size());
          });
    });
    a_.http.Get("/empty",
                [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    a_.http.Get("/no-content",
                [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    a_.http.Get("/large", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(large_body(), "application/octet-stream");
    });
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on server threads while the test reads `seen_`, so both sides take the lock.
      // Only the latest request is kept.
      std::lock_guard lock(seen_mu_);
      seen_ = req;
      res.set_content(req.method + " " + req.path, "text/plain");
    };
    a_.http.Post("/echo", echo);
    a_.http.Put("/echo", echo);
    a_.http.Get("/echo", echo);
    b_.http.Get("/echo", echo);
    a_.http.Get("/hop", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/echo", 302);
    });
    a_.http.Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/echo", 303);
    });
    a_.http.Post("/keep-post", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/echo", 307);
    });
    a_.http.Get("/to-b", [this](const httplib::Request&, httplib::Response& res) {
      // The address is built when the request comes in; at registration `b_` has no port yet.
      res.set_redirect(b_.url("/echo"), 307);
    });
    a_.http.Get("/outside", [](const httplib::Request&, httplib::Response& res) {
      // The `.invalid` domain is reserved and does not resolve, so a bridge that followed this
      // would report a different failure from the scope one.
      res.set_redirect("http://example.invalid/landing", 302);
    });
    a_.http.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/loop", 302);
    });
    a_.http.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sid=s3cr3t; Path=/; HttpOnly");
      res.set_content("welcome", "text/plain");
    });
    a_.http.Get("/slow-head", [this](const httplib::Request&, httplib::Response& res) {
      // Holds the head back for up to 500 * 10 ms = 5 s, checking `release_` between naps so
      // teardown is quick.
      for (int i = 0; i < 500 && !release_; ++i) std::this_thread::sleep_for(10ms);
      res.set_content("late", "text/plain");
    });
    a_.http.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](size_t, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(20ms);
                                         // A failed write is how the server learns that the client
                                         // has gone. `release_` ends the stream too, but it is set
                                         // only in teardown.
                                         if (release_ || !sink.write("tick;", 5)) {
                                           stream_stopped_ = true;
                                           return false;
                                         }
                                         return true;
                                       });
    });
  }

  static const std::string& large_body() {
    // Built once, on first use; initialisation of a local static is thread-safe, which matters as
    // a server thread and the test both call this.
    static const std::string body = [] {
      std::string s(12 * 1024 * 1024 + 17, '\0');
      // Values vary with the index: byte 0 is 0, byte 1 is 7919 >> 5 = 247, and byte 2 is 494,
      // stored as its low byte 238.
      for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7919) >> 5);
      return s;
    }();
    return body;
  }

  // Invokes an operation; the reply is filled in when the main loop runs it.
  Reply start(HttpBridge& bridge, std::string_view op, json args) {
    // The slot is owned jointly by the caller and the callback, so a late reply still has
    // somewhere to go. An empty optional means no answer yet.
    auto reply = std::make_shared<std::optional<CommandResult<CommandValue>>>();
    // The reader gets the full command name, which then shows up in argument errors such as those
    // for `plugin:http|fetch`.
    bridge.invoke(op, ArgReader("plugin:http|" + std::string(op), args),
                  CommandOrigin{"main", "pelko://localhost/index.html", true},
                  [reply](CommandResult<CommandValue> r) {
                    EXPECT_EQ(std::this_thread::get_id(), test_thread_)
                        << "a reply ran off the main thread";
                    *reply = std::move(r);
                  });
    return reply;
  }
  // Pumps the main-thread queue until this reply arrives. Replies to other calls may be filled in
  // on the way, so several calls can be open at once.
  CommandResult<CommandValue> wait(const Reply& reply, std::chrono::seconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reply->has_value() && std::chrono::steady_clock::now() < deadline) main_.run_one(50ms);
    // A missing reply turns into an ordinary failure, so the test reports it instead of hanging.
    if (!reply->has_value()) return refuse(FailureKind::Unavailable, "test: no reply in time");
    return **reply;
  }
  CommandResult<CommandValue> call(std::string_view op, json args) {
    return wait(start(*bridge_, op, std::move(args)));
  }

  static json pairs(std::vector<std::pair<std::string, std::string>> headers) {
    json out = json::array();
    for (auto& [name, value] : headers) out.push_back(json::array({name, value}));
    return out;
  }
  // The smallest valid request, with no headers and no body; tests overwrite single keys.
  static json config(std::string method, std::string url) {
    return {{"method", method}, {"url", url}, {"headers", json::array()}, {"data", nullptr}};
  }
  // On failure it records a test failure and returns 0, so the caller carries on with that id.
  std::uint64_t fetch(const json& cfg) {
    auto r = call("fetch", {{"clientConfig", cfg}});
    EXPECT_TRUE(r.has_value()) << (r ? "" : failure(r.error()));
    return r ? std::get<CommandJson>(*r).get<std::uint64_t>() : 0;
  }
  // The result is the response head. Its `rid` names the body, not the request that was sent, and
  // is the id to use for reading or cancelling that body.
  CommandResult<json> send(const json& cfg) {
    auto r = call("fetch_send", {{"rid", fetch(cfg)}});
    if (!r) return std::unexpected(r.error());
    return std::get<CommandJson>(*r);
  }
  // Reads a body to its end flag; returns the text and the number of pieces.
  std::pair<std::string, int> read_all(std::uint64_t body) {
    std::string out;
    // `pieces` goes up only after a read with data, so the final flag read is not counted.
    for (int pieces = 0;; ++pieces) {
      auto r = call("fetch_read_body", {{"rid", body}});
      if (!r) {
        ADD_FAILURE() << r.error();
        return {out, pieces};
      }
      auto bytes = std::get<std::vector<std::uint8_t>>(*r);
      // Checked before `back()`, which is undefined on an empty vector.
      if (bytes.empty()) {
        ADD_FAILURE() << "empty read";
        return {out, pieces};
      }
      // The last byte of a read is a flag: 0 means data precedes it, 1 means the end. So
      // `piece-0;` arrives as 9 bytes, 8 of text and a 0.
      if (bytes.back() == 1) {
        EXPECT_EQ(bytes.size(), 1u) << "the end is the flag alone";
        return {out, pieces};
      }
      EXPECT_EQ(bytes.back(), 0);
      EXPECT_GT(bytes.size(), 1u) << "a piece with no data";
      out.append(bytes.begin(), bytes.end() - 1);
      // Lets the `/pieces` handler write its next piece; without it that handler would sit out its
      // deadline.
      ++pieces_read_;
    }
  }
  std::string header(const json& head, const std::string& name) {
    auto lower = [](std::string s) {
      // `tolower` is undefined for negative values, hence the cast through unsigned char.
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    // Names are compared without regard to case and the first match wins. An absent header gives
    // the same empty text as an empty one.
    for (const auto& h : head.at("headers"))
      if (lower(h[0].get<std::string>()) == lower(name)) return h[1];
    return "";
  }
  // Returns a copy taken under the lock, so the checks are not disturbed by a later request.
  httplib::Request seen() {
    std::lock_guard lock(seen_mu_);
    return seen_;
  }

  LoopbackServer a_, b_;  // two origins, both in scope
  FakeMainThread main_;
  // Initialised before `main` runs, on the thread that later runs the tests; replies are compared
  // against it.
  static inline std::thread::id test_thread_ = std::this_thread::get_id();
  std::filesystem::path dir_;
  std::unique_ptr<HttpBridge> bridge_;
  // Handlers poll `release_` and `pieces_read_` from server threads and set `stream_stopped_`
  // there, so the three are atomic.
  std::atomic<bool> release_{false};
  std::atomic<int> pieces_read_{0};
  std::atomic<bool> stream_stopped_{false};
  std::mutex seen_mu_;
  httplib::Request seen_;
};

TEST_F(HttpBridgeTest, RefusesUrlsOutsideTheScopeWithTheExactText) {
  const std::string port = std::to_string(a_.port());
  // In turn: a foreign host, a host that merely begins with the allowed address, the address
  // placed as user info before the real host, another scheme, and another port.
  const std::vector<std::string> urls = {
      "https://example.com/api", "http://127.0.0.1.evil.net:" + port + "/",
      "http://127.0.0.1:" + port + "@evil.net/", "https://127.0.0.1:" + port + "/",
      "http://127.0.0.1:1/echo"};
  for (const auto& url : urls) {
    // The refusal comes from `fetch` itself, before any send.
    auto r = call("fetch", {{"clientConfig", config("GET", url)}});
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_EQ(failure(r.error()),
              failure(FailureKind::Scope, "url not allowed on the configured scope: " + url));
  }
}

TEST_F(HttpBridgeTest, RejectsMalformedRequestsWithClearTexts) {
  const std::string url = a_.url("/echo");
  // Spoils one key of an otherwise valid POST, so the failure can be put down to that key.
  auto with = [&](std::string key, json value) {
    json c = config("POST", url);
    c[key] = std::move(value);
    return c;
  };
  // Built apart from `with`, which starts from a POST, where a body is allowed.
  json get_with_body = config("GET", url);
  get_with_body["data"] = json::array({1});
  // Each expected text is a fragment of the message. The data cases sit just outside what is
  // accepted: 256 is one above the largest byte, and 1.5 is a number but not an integer.
  const std::vector<std::pair<json, std::string>> cases = {
      {get_with_body, "cannot have a body"},
      {with("method", "GE T"), "bad method"},
      {with("method", 5), "method must be a text"},
      {with("method", "TRACE"), "not allowed"},
      {with("url", nullptr), "url must be"},
      {with("headers", json::object()), "headers must be a list"},
      {with("headers", json::array({json::array({"X-One"})})), "[name, value] pair"},
      {with("headers", json::array({json::array({"Bad Name", "v"})})), "malformed name"},
      {with("headers", json::array({json::array({"X-Evil", "a\r\nInjected: 1"})})), "line break"},
      {with("data", json::array({1, 256})), "array of bytes"},
      {with("data", "text"), "array of bytes"},
      {with("data", json::array({1.5})), "array of bytes"},
      {with("maxRedirections", -1), "maxRedirections"},
      {with("connectTimeout", "soon"), "connectTimeout"},
      {with("proxy", json::object({{"http", "x"}})), "proxy is not allowed"},
      {with("proxy", "http://127.0.0.1:3128"), "proxy is not allowed"},
  };
  for (const auto& [cfg, expected] : cases) {
    auto r = call("fetch", {{"clientConfig", cfg}});
    ASSERT_FALSE(r.has_value()) << cfg.dump();
    // The prefix is the same for all cases and names the argument and the command; only the rest
    // depends on what was wrong.
    EXPECT_TRUE(failure(r.error()).starts_with(
        "bad_arguments: invalid args `clientConfig` for command `plugin:http|fetch`: "))
        << r.error();
    EXPECT_TRUE(contains(r.error().message, expected)) << r.error() << " for " << cfg.dump();
  }
  EXPECT_EQ(failure(call("fetch", json::object()).error()),
            "bad_arguments: invalid args `clientConfig` for command `plugin:http|fetch`: missing "
            "required key");
}

TEST_F(HttpBridgeTest, UnknownIdsAndOperationsAreRejected) {
  // Requests and bodies are told apart in the error: sending and cancelling speak of a request id,
  // the two body operations of a response body id.
  for (const char* op : {"fetch_send", "fetch_cancel"}) {
    auto r = call(op, {{"rid", 987654}});
    ASSERT_FALSE(r.has_value()) << op;
    EXPECT_EQ(failure(r.error()), "not_found: unknown request id 987654");
  }
  for (const char* op : {"fetch_read_body", "fetch_cancel_body"}) {
    auto r = call(op, {{"rid", 987654}});
    ASSERT_FALSE(r.has_value()) << op;
    EXPECT_EQ(failure(r.error()), "not_found: unknown response body id 987654");
  }
  // The type is checked before any lookup: the text "1" is not read as the number 1, and -2 is
  // refused rather than wrapped to a huge unsigned id.
  EXPECT_EQ(failure(call("fetch_send", {{"rid", "1"}}).error()),
            "bad_arguments: invalid args `rid` for command `plugin:http|fetch_send`: expected a "
            "resource id, got "
            "string");
  EXPECT_EQ(failure(call("fetch_read_body", {{"rid", -2}}).error()),
            "bad_arguments: invalid args `rid` for command `plugin:http|fetch_read_body`: expected "
            "a resource id, "
            "got -2");
  EXPECT_FALSE(call("fetch_send", json::object()).has_value());
  // An operation the bridge does not know is answered through the normal reply, as not_found.
  EXPECT_EQ(failure(call("download", json::object()).error()),
            "not_found: Command plugin:http|download not found");
}

TEST_F(HttpBridgeTest, StreamsABodyInPiecesUntilTheEndFlag) {
  auto head = send(config("GET", a_.url("/pieces")));
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ((*head)["status"], 200);
  EXPECT_EQ((*head)["statusText"], "OK");
  EXPECT_EQ((*head)["url"], a_.url("/pieces"));
  EXPECT_EQ(header(*head, "x-served-by"), "a");
  auto [body, pieces] = read_all((*head)["rid"]);
  EXPECT_EQ(body, "piece-0;piece-1;piece-2;piece-3;");
  // The handler holds each piece until the one before was read, so two pieces cannot arrive
  // merged.
  EXPECT_EQ(pieces, 4) << "each piece is handed over as it arrives";
  // The body is gone once its end was read.
  EXPECT_FALSE(call("fetch_read_body", {{"rid", (*head)["rid"]}}).has_value());
}

TEST_F(HttpBridgeTest, BodilessResponsesEndAtTheFirstRead) {
  // A 204 has no body by definition, while this 200 has one of length zero; the reader must see no
  // difference.
  for (const auto& [path, status] : {std::pair{"/no-content", 204}, std::pair{"/empty", 200}}) {
    auto head = send(config("GET", a_.url(path)));
    ASSERT_TRUE(head.has_value()) << head.error();
    EXPECT_EQ((*head)["status"], status);
    auto r = call("fetch_read_body", {{"rid", (*head)["rid"]}});
    ASSERT_TRUE(r.has_value()) << r.error();
    // One byte of value 1 is the end flag with no data before it.
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*r), std::vector<std::uint8_t>{1}) << path;
  }
}

TEST_F(HttpBridgeTest, LargeBodySurvivesBackPressureIntact) {
  auto head = send(config("GET", a_.url("/large")));
  ASSERT_TRUE(head.has_value()) << head.error();
  // Let the transfer run into the queue limit before reading.
  std::this_thread::sleep_for(300ms);
  auto [body, pieces] = read_all((*head)["rid"]);
  // Compared before the contents, so that a shortfall shows up as a number.
  EXPECT_EQ(body.size(), large_body().size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 12 MiB strings.
  EXPECT_TRUE(body == large_body()) << "bytes lost or reordered across pause and resume";
  EXPECT_GT(pieces, 4);
}

TEST_F(HttpBridgeTest, RequestBodiesAndHeadersArriveIntact) {
  const std::string payload = R"({"message":"héllo","n":1})";
  json cfg = config("POST", a_.url("/echo"));
  cfg["headers"] = pairs({{"Content-Type", "application/json"}, {"X-Pelko-Request-Id", "abc-123"}});
  // Bodies travel as arrays of byte values. The é takes two bytes in UTF-8, so a mix-up of
  // characters and bytes would change the payload.
  cfg["data"] = std::vector<std::uint8_t>(payload.begin(), payload.end());
  auto head = send(cfg);
  ASSERT_TRUE(head.has_value()) << head.error();
  auto req = seen();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.body, payload);
  EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(req.get_header_value("X-Pelko-Request-Id"), "abc-123");

  // Binary bytes with no type of their own stay untyped.
  const std::vector<std::uint8_t> bytes = {0, 1, 255, 10, 13, 0};
  cfg = config("PUT", a_.url("/echo"));
  cfg["data"] = bytes;
  ASSERT_TRUE(send(cfg).has_value());
  req = seen();
  EXPECT_EQ(req.method, "PUT");
  EXPECT_EQ(req.body, std::string(bytes.begin(), bytes.end()));
  EXPECT_FALSE(req.has_header("Content-Type"));
}

TEST_F(HttpBridgeTest, FollowsRedirectsInsideTheScope) {
  auto head = send(config("GET", a_.url("/hop")));
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ((*head)["status"], 200);
  // The head reports the address that answered, not the one that was asked for.
  EXPECT_EQ((*head)["url"], a_.url("/echo"));
  EXPECT_EQ(read_all((*head)["rid"]).first, "GET /echo");

  // 303 turns a POST into a bodiless GET; 307 keeps method and body.
  json post = config("POST", a_.url("/see-other"));
  post["headers"] = pairs({{"Content-Type", "text/plain"}});
  // The bytes 104 and 105 are the text "hi", expected again after the 307.
  post["data"] = {104, 105};
  ASSERT_TRUE(send(post).has_value());
  EXPECT_EQ(seen().method, "GET");
  EXPECT_EQ(seen().body, "");
  // The type described a body that is no longer sent, so it has to go with it.
  EXPECT_FALSE(seen().has_header("Content-Type"));
  // Only the address changes; method, header and body are those of the 303 case, so the difference
  // comes from the status code.
  post["url"] = a_.url("/keep-post");
  ASSERT_TRUE(send(post).has_value());
  EXPECT_EQ(seen().method, "POST");
  EXPECT_EQ(seen().body, "hi");
}

TEST_F(HttpBridgeTest, RedirectFailures) {
  auto out = send(config("GET", a_.url("/outside")));
  ASSERT_FALSE(out.has_value());
  // The scope applies to redirect targets too, and the text names the refused target, not the
  // first address.
  EXPECT_EQ(failure(out.error()),
            "scope: url not allowed on the configured scope: http://example.invalid/landing");

  // `/loop` redirects to itself, so any finite limit is reached; 3 keeps the test short.
  json loop = config("GET", a_.url("/loop"));
  loop["maxRedirections"] = 3;
  auto looped = send(loop);
  ASSERT_FALSE(looped.has_value());
  EXPECT_EQ(looped.error().kind, FailureKind::TooManyRedirects) << looped.error();
  EXPECT_TRUE(contains(looped.error().message, "too many redirects")) << looped.error();
}

TEST_F(HttpBridgeTest, ZeroRedirectionsReturnsTheRedirectItself) {
  json cfg = config("GET", a_.url("/hop"));
  // Zero means do not follow, which is a success carrying the 302. Running out of a limit above
  // zero, as in the loop test, is a failure.
  cfg["maxRedirections"] = 0;
  auto head = send(cfg);
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ((*head)["status"], 302);
  // The location comes back as the server sent it, still relative.
  EXPECT_EQ(header(*head, "location"), "/echo");
  EXPECT_EQ((*head)["url"], a_.url("/hop"));
}

TEST_F(HttpBridgeTest, CredentialsStayWithTheirOrigin) {
  // The two servers differ only in port, which is enough to make them separate origins.
  json cfg = config("GET", a_.url("/to-b"));
  cfg["headers"] =
      pairs({{"Authorization", "Bearer t0k3n"}, {"Cookie", "manual=1"}, {"X-Keep", "yes"}});
  auto cross = send(cfg);
  ASSERT_TRUE(cross.has_value()) << cross.error();
  EXPECT_EQ((*cross)["url"], b_.url("/echo"));
  EXPECT_FALSE(seen().has_header("Authorization"));
  EXPECT_FALSE(seen().has_header("Cookie"));
  // Ordinary headers do follow across origins; only the two credential headers above are dropped.
  EXPECT_EQ(seen().get_header_value("X-Keep"), "yes");

  cfg["url"] = a_.url("/hop");  // same origin: they stay
  ASSERT_TRUE(send(cfg).has_value());
  EXPECT_EQ(seen().get_header_value("Authorization"), "Bearer t0k3n");
}

TEST_F(HttpBridgeTest, CookiesPersistAcrossBridges) {
  // Under an open umask a file created with default permissions would be
  // readable by everyone.
  bridge_.reset();
  // Removed so that the file and its directory are created afresh while the umask is 0; the bridge
  // from `SetUp` was made under the normal one.
  std::filesystem::remove_all(dir_);
  const mode_t old_mask = ::umask(0);
  bridge_ = make_bridge();
  auto login = send(config("GET", a_.url("/login")));
  ::umask(old_mask);
  // Asserted only once the umask is restored: a failed ASSERT leaves the test at once, and the
  // mask belongs to the whole process.
  ASSERT_TRUE(login.has_value()) << login.error();
  EXPECT_EQ(header(*login, "set-cookie"), "sid=s3cr3t; Path=/; HttpOnly");

  struct stat st {};
  ASSERT_EQ(::stat(cookie_file().c_str(), &st), 0) << "written once the response set a cookie";
  // Only the permission bits are kept; 0600 is read and write for the owner and nothing for anyone
  // else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    std::ifstream in(cookie_file());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(contains(text, "s3cr3t")) << text;
  }

  // The config sets no cookie here, so the one the server sees comes from the bridge's own store.
  ASSERT_TRUE(send(config("GET", a_.url("/echo"))).has_value());
  EXPECT_EQ(seen().get_header_value("Cookie"), "sid=s3cr3t");

  // Reset first, because a plain assignment would build the new bridge while the old one still
  // exists, and both use the same file.
  bridge_.reset();
  bridge_ = make_bridge();  // a restart of the host
  ASSERT_TRUE(send(config("GET", a_.url("/echo"))).has_value());
  EXPECT_EQ(seen().get_header_value("Cookie"), "sid=s3cr3t");
  // Looked at again, since the second bridge may have written the file anew.
  ASSERT_EQ(::stat(cookie_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HttpBridgeTest, CancellingABodyStopsTheTransfer) {
  auto head = send(config("GET", a_.url("/endless")));
  ASSERT_TRUE(head.has_value()) << head.error();
  const auto body = (*head)["rid"];
  // A first piece proves that the transfer is under way before it is cancelled.
  auto piece = call("fetch_read_body", {{"rid", body}});
  ASSERT_TRUE(piece.has_value()) << piece.error();
  EXPECT_TRUE(contains(text_of(std::get<std::vector<std::uint8_t>>(*piece)), "tick;"));

  // Started without waiting, so that a read is open when the cancel comes in.
  auto pending = start(*bridge_, "fetch_read_body", {{"rid", body}});
  auto cancelled = call("fetch_cancel_body", {{"rid", body}});
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
  EXPECT_TRUE(std::get<CommandJson>(*cancelled).is_null());
  auto after = wait(pending);
  if (!after) {
    EXPECT_EQ(failure(after.error()),
              "cancelled: Request cancelled");  // unless a piece beat the cancel
  }

  // The server notices only when a write fails, one or more 20 ms ticks after the cancel, so it
  // gets up to 5 s.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!stream_stopped_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(stream_stopped_) << "the server still streams after the cancel";
  // Cancelling also retires the id; later reads on it fail.
  EXPECT_FALSE(call("fetch_read_body", {{"rid", body}}).has_value());
}

TEST_F(HttpBridgeTest, CancellingARequestRejectsItsSend) {
  auto rid = fetch(config("GET", a_.url("/echo")));
  ASSERT_TRUE(call("fetch_cancel", {{"rid", rid}}).has_value());
  // A request cancelled before its send is reported as cancelled, not as an unknown id.
  auto r = call("fetch_send", {{"rid", rid}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(failure(r.error()), "cancelled: Request cancelled");

  // While the head is awaited.
  rid = fetch(config("GET", a_.url("/slow-head")));
  auto pending = start(*bridge_, "fetch_send", {{"rid", rid}});
  // Gives the request time to reach the server. `/slow-head` holds its answer for up to 5 s, so
  // the head is still outstanding at the cancel.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(call("fetch_cancel", {{"rid", rid}}).has_value());
  auto sent = wait(pending);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(failure(sent.error()), "cancelled: Request cancelled");
}

TEST_F(HttpBridgeTest, ShuttingDownAnswersOpenCalls) {
  auto rid = fetch(config("GET", a_.url("/slow-head")));
  auto pending = start(*bridge_, "fetch_send", {{"rid", rid}});
  std::this_thread::sleep_for(100ms);
  // Destroys the bridge with a send still open. The queue in `main_` outlives it, so `wait` can
  // still run the reply.
  bridge_.reset();
  auto sent = wait(pending);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(failure(sent.error()), "cancelled: Request cancelled");
}

TEST_F(HttpBridgeTest, NetworkFailuresRejectTheSend) {
  // A port held by a socket that never listens: no one else can take it,
  // and every connection to it is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero from the initialiser, so the kernel picks one, and `getsockname` reads it
  // back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));

  // Needs its own bridge, as the fixture's scope covers only the two servers. The socket stays
  // open until the send has been answered, which keeps the port taken.
  HttpBridge bridge(UrlScope({"http://127.0.0.1:" + port + "/*"}), cookie_file(), main_);
  auto rid = wait(
      start(bridge, "fetch", {{"clientConfig", config("GET", "http://127.0.0.1:" + port + "/")}}));
  ASSERT_TRUE(rid.has_value()) << rid.error();
  auto sent = wait(start(bridge, "fetch_send", {{"rid", std::get<CommandJson>(*rid)}}));
  ::close(fd);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(failure(sent.error()),
            failure(FailureKind::Connect, transfer_error_text(TransferErrorKind::ConnectRefused)));
}

TEST(TransferError, EveryKindHasItsOwnTextAndLibraryCodesMapToKinds) {
  struct Case {
    CURLcode code;
    bool connected;
    TransferErrorKind kind;
  };
  const std::vector<Case> cases = {
      {CURLE_COULDNT_RESOLVE_HOST, false, TransferErrorKind::HostNotFound},
      {CURLE_COULDNT_CONNECT, false, TransferErrorKind::ConnectRefused},
      {CURLE_OPERATION_TIMEDOUT, false, TransferErrorKind::ConnectTimedOut},
      {CURLE_OPERATION_TIMEDOUT, true, TransferErrorKind::TimedOut},
      {CURLE_PEER_FAILED_VERIFICATION, true, TransferErrorKind::SecureConnection},
      {CURLE_RECV_ERROR, true, TransferErrorKind::ConnectionLost},
      {CURLE_WEIRD_SERVER_REPLY, true, TransferErrorKind::BadResponse},
      {CURLE_OUT_OF_MEMORY, true, TransferErrorKind::Failed},
  };
  std::set<std::string> texts;
  for (const Case& c : cases) {
    const TransferError error = transfer_error(c.code, c.connected, "library words");
    EXPECT_EQ(error.kind, c.kind) << c.code;
    EXPECT_EQ(error.message, transfer_error_text(c.kind));
    // The library's own wording is passed in but must not reach the message.
    EXPECT_EQ(error.message.find("library words"), std::string::npos);
    texts.insert(error.message);
  }
  // A set drops duplicates, so eight texts from eight cases means that no two kinds share one.
  EXPECT_EQ(texts.size(), cases.size()) << "every kind has a text of its own";
}

TEST_F(HttpBridgeTest, ConnectTimeoutIsHonoured) {
  // A listener whose accept queue is full drops further handshakes, so a
  // connect to it hangs on loopback without any outside traffic.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, so `connect` returns at once even when its handshake cannot finish.
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(c);
  }
  // Lets the filler handshakes settle, so the queue is taken up before the bridge connects.
  std::this_thread::sleep_for(50ms);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  HttpBridge bridge(UrlScope({url + "*"}), cookie_file(), main_);
  json cfg = config("GET", url);
  cfg["connectTimeout"] = 300;
  auto rid = wait(start(bridge, "fetch", {{"clientConfig", cfg}}));
  ASSERT_TRUE(rid.has_value());
  const auto began = std::chrono::steady_clock::now();
  auto sent = wait(start(bridge, "fetch_send", {{"rid", std::get<CommandJson>(*rid)}}));
  const auto took = std::chrono::steady_clock::now() - began;
  // Closed before the checks, because the skip below returns from the test at once.
  for (int c : fillers) ::close(c);
  ::close(listener);
  if (sent.has_value())
    GTEST_SKIP() << "this kernel completed the handshake; no time-out to observe";
  EXPECT_EQ(failure(sent.error()),
            failure(FailureKind::Timeout, transfer_error_text(TransferErrorKind::ConnectTimedOut)));
  // Well under the 10 s limit of `wait`, so a pass shows that the bridge's own limit ended the
  // attempt.
  EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace pelko
