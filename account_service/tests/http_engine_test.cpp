// The HTTP engine under hostile clients, over real sockets: every limit and
// refusal answers at once in the error form and closes that connection, a
// slow or idle client loses only its own connection, and the service keeps
// answering others throughout.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <map>
#include <thread>

#include "http/json_body.hpp"
#include "support.hpp"

namespace pelko {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using test::LiveService;
using test::RawConnection;

// Both routes answer with the size of the body the handler received, so a test can tell whether a
// body came through whole, with chunk framing already removed. They differ in the limit that
// applies: the echo route parses its body as a JSON object under max_json_body_bytes, while the
// upload route is registered with the upload body class and does not look at the content.
void add_routes(HttpServer& server) {
  auto& ctx = server.context();
  server.router().post("/api/test/echo", [&ctx](const http::Request& req, http::Response& res) {
    // A body that fails to parse is answered with the reader's own error and the handler stops
    // there, so a 200 from this route also means the body was a JSON object.
    auto body = read_json_object(req, ctx.config.max_json_body_bytes);
    if (!body) return send_error(res, body.error());
    send_json(res, {{"bytes", req.body.size()}});
  });
  server.router().post("/api/test/upload",
                       [](const http::Request& req, http::Response& res) {
                         send_json(res, {{"bytes", req.body.size()}});
                       },
                       {.body = http::BodyClass::upload});
}

// Small limits let short requests cross them. The sizes in the tests below are picked against
// these numbers, so changing one here means rechecking the tables. The gap between 4096 and 65536
// matters most: a body between the two passes on the upload route and is refused on the JSON one.
void limits(Config& config) {
  config.max_json_body_bytes = 4096;
  config.max_upload_bytes = 64 * 1024;
  config.max_header_count = 20;
  config.max_header_bytes = 2048;
  config.max_url_bytes = 1024;
}

// Uses the steady clock, so a change of the system time during a test cannot bend the result.
// Fractions of a millisecond are cut off.
long ms_since(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// With no line end in the answer, find gives npos and substr returns the whole text. An empty
// answer therefore yields an empty string, and the comparison fails with a readable message
// instead of throwing.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Everything after the first blank line, taken as it stands; the 4 skips the two line ends that
// were searched for. An answer without a complete head gives an empty body.
std::string body_of(const std::string& answer) {
  const auto head_end = answer.find("\r\n\r\n");
  return head_end == std::string::npos ? std::string() : answer.substr(head_end + 4);
}

// Reads the code from a body shaped like {"error": {"code": "..."}}. The bracketed texts stand in
// when a part is missing, so a failed comparison shows which part it was.
std::string error_code(const std::string& answer) {
  const auto body = test::parse(body_of(answer));
  if (!body.is_object() || !body.contains("error")) return "(no error form)";
  return body["error"].value("code", "(no code)");
}

// A fresh client gets /api/health within `within_ms`.
void expect_health_within(int port, long within_ms) {
  // The clock starts before the connection is made, so time spent waiting to be accepted counts
  // too.
  const auto start = Clock::now();
  RawConnection conn(port);
  ASSERT_TRUE(conn.connected());
  // A failed ASSERT here leaves this helper but not the test that called it; the caller runs on
  // with the failure recorded.
  ASSERT_TRUE(conn.send("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Reading may take a second longer than allowed, so a slightly late answer is still read and
  // fails on its measured time below rather than as an empty answer.
  const auto answer = conn.read_answer(within_ms + 1000);
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_LE(ms_since(start), within_ms);
}

// Each line is 13 bytes plus the digits of its number plus the value. Thirty lines with one-byte
// values come to 470 bytes, which breaks the count limit of 20 but not the 2048-byte limit. Four
// lines with 700-byte values come to 2856 bytes, which breaks the size limit with few lines.
std::string headers_of(std::size_t count, std::size_t value_size) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += "X-Filler-" + std::to_string(i) + ": " + std::string(value_size, 'v') + "\r\n";
  }
  return out;
}

// Each header passed in must bring its own line end, since only the closing blank line is added
// here. No Content-Length is added either: framing is left to the caller, and so empty headers
// with an empty body make the "body without a length" case.
std::string post(const std::string& path, const std::string& headers, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + headers +
         "\r\n" + body;
}

struct Refusal {
  const char* label;
  // A std::string rather than a C string, because one request contains a NUL byte and must be sent
  // at its full length.
  std::string request;
  const char* status;  // status line
  // Expected value of the code field inside the error object of the answer.
  const char* code;
};

// Every case gets its own connection, but all share one service, so harm done by one request would
// also show in the health check after it or in a later case.
TEST(HttpEngine, RefusalsAnswerAtOnceInTheErrorFormAndClose) {
  LiveService service(add_routes, limits);
  // Seven bytes long, which is what the Content-Length: 7 headers in the table refer to.
  const std::string json = R"({"a":1})";
  // Chunk sizes are hexadecimal: 1000 is 4096 bytes, exactly the JSON limit, and 10 adds 16 more,
  // so only the sum of 4112 is too large. That request has no closing zero chunk, so the refusal
  // has to come before the body ends. The NUL case needs the s suffix on its literal; as a plain C
  // string it would be cut off at the NUL.
  const std::vector<Refusal> cases = {
      {"too many header lines",
       "GET /api/health HTTP/1.1\r\nHost: x\r\n" + headers_of(30, 1) + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "header_fields_too_large"},
      {"header lines too large together",
       "GET /api/health HTTP/1.1\r\nHost: x\r\n" + headers_of(4, 700) + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "header_fields_too_large"},
      {"thousands of header lines",
       "GET /api/health HTTP/1.1\r\nHost: x\r\n" + headers_of(3000, 1) + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "header_fields_too_large"},
      {"address over the limit", "GET /" + std::string(1100, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 414 URI Too Long", "uri_too_long"},
      {"address far over the limit",
       "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 414 URI Too Long", "uri_too_long"},
      {"declared JSON body over the limit (nothing sent)",
       post("/api/test/echo", "Content-Length: 5000\r\n", ""), "HTTP/1.1 413 Payload Too Large",
       "payload_too_large"},
      {"declared body of 99 MB", post("/api/test/upload", "Content-Length: 99000000\r\n", ""),
       "HTTP/1.1 413 Payload Too Large", "payload_too_large"},
      {"99 MB with Expect: 100-continue is never invited",
       post("/api/test/upload", "Content-Length: 99000000\r\nExpect: 100-continue\r\n", ""),
       "HTTP/1.1 413 Payload Too Large", "payload_too_large"},
      {"chunked JSON body over the limit",
       post("/api/test/echo", "Transfer-Encoding: chunked\r\n",
            "1000\r\n" + std::string(4096, ' ') + "\r\n10\r\n" + std::string(16, ' ') + "\r\n"),
       "HTTP/1.1 413 Payload Too Large", "payload_too_large"},
      {"compressed body",
       post("/api/test/echo", "Content-Encoding: gzip\r\nContent-Length: 7\r\n", json),
       "HTTP/1.1 415 Unsupported Media Type", "unsupported_media_type"},
      {"unknown content encoding",
       post("/api/test/echo", "Content-Encoding: x-pelko\r\nContent-Length: 7\r\n", json),
       "HTTP/1.1 415 Unsupported Media Type", "unsupported_media_type"},
      {"bare CR in a header value",
       post("/api/test/echo", "X-A: a\rb\r\nContent-Length: 7\r\n", json),
       "HTTP/1.1 400 Bad Request", "bad_request"},
      {"bare LF in a header value",
       post("/api/test/echo", "X-A: a\nb\r\nContent-Length: 7\r\n", json),
       "HTTP/1.1 400 Bad Request", "bad_request"},
      {"NUL in a header value", post("/api/test/echo", "X-A: a\0b\r\nContent-Length: 7\r\n"s, json),
       "HTTP/1.1 400 Bad Request", "bad_request"},
      {"differing duplicate Content-Length",
       post("/api/test/echo", "Content-Length: 7\r\nContent-Length: 8\r\n", json),
       "HTTP/1.1 400 Bad Request", "bad_request"},
      {"non-numeric Content-Length", post("/api/test/echo", "Content-Length: 7x\r\n", json),
       "HTTP/1.1 400 Bad Request", "bad_request"},
      {"Content-Length and Transfer-Encoding",
       post("/api/test/echo", "Content-Length: 7\r\nTransfer-Encoding: chunked\r\n",
            "7\r\n" + json + "\r\n0\r\n\r\n"),
       "HTTP/1.1 400 Bad Request", "bad_request"},
      {"garbage request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request", "bad_request"},
      {"body without a length", post("/api/test/echo", "", ""), "HTTP/1.1 411 Length Required",
       "length_required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RawConnection conn(service.port());
    ASSERT_TRUE(conn.connected());
    const auto start = Clock::now();
    // The result is not checked, because the server may refuse and close before it has taken the
    // whole request. What counts is the answer.
    conn.send(c.request);
    const auto answer = conn.read_answer();
    EXPECT_EQ(status_line(answer), c.status) << answer.substr(0, 300);
    EXPECT_EQ(error_code(answer), c.code) << answer.substr(0, 300);
    EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos);
    // An interim answer would invite the client to send a body that is going to be refused.
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos);
    // Several cases declare a body that is not sent in full. A server that waited for the rest
    // before refusing would overrun this second.
    EXPECT_LT(ms_since(start), 1000) << "refused only after waiting";
    EXPECT_TRUE(conn.wait_closed(3000)) << "the connection stays open after a refusal";
    expect_health_within(service.port(), 1000);
  }
}

TEST(HttpEngine, BodiesWithinTheirRouteLimitArePassedOnWhole) {
  LiveService service(add_routes, limits);
  struct Accepted {
    const char* label;
    std::string request;
    std::size_t bytes;
  };
  const std::string json = R"({"a":1})";
  // 61440 bytes: fifteen times the JSON limit, yet under the upload limit of 65536. It is accepted
  // only if the route's own body class decides which limit applies.
  const std::string big_upload(60 * 1024, 'u');
  // The chunked case splits the JSON in the middle of a string, 3 bytes and then 4, so the handler
  // sees a valid object of 7 bytes only if the pieces are joined before parsing. Repeated
  // Content-Length headers pass here because they agree; the refusal table has the pair that
  // differs.
  const std::vector<Accepted> cases = {
      {"identity encoding",
       post("/api/test/echo", "Content-Encoding: identity\r\nContent-Length: 7\r\n", json), 7},
      {"chunked",
       post("/api/test/echo", "Transfer-Encoding: chunked\r\n",
            "3\r\n{\"a\r\n4\r\n\":1}\r\n0\r\n\r\n"),
       7},
      {"equal duplicate Content-Length",
       post("/api/test/echo", "Content-Length: 7\r\nContent-Length: 7\r\n", json), 7},
      {"upload above the JSON limit",
       post("/api/test/upload", "Content-Length: " + std::to_string(big_upload.size()) + "\r\n",
            big_upload),
       big_upload.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RawConnection conn(service.port());
    conn.send(c.request);
    const auto answer = conn.read_answer();
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << answer.substr(0, 300);
    // A missing bytes field reads as 0, which no case expects, so it fails like a wrong count.
    EXPECT_EQ(test::parse(body_of(answer)).value("bytes", 0u), c.bytes) << answer;
  }
}

TEST(HttpEngine, ContinueIsSentOnlyForABodyWithinTheLimit) {
  LiveService service(add_routes, limits);
  RawConnection conn(service.port());
  // Only the head goes out. The body has to wait for the interim answer, so the first read sees
  // the 100 alone and the second read, on the same connection, sees the final answer.
  conn.send(post("/api/test/echo", "Content-Length: 7\r\nExpect: 100-continue\r\n", ""));
  EXPECT_EQ(status_line(conn.read_answer()), "HTTP/1.1 100 Continue");
  conn.send(R"({"a":1})");
  EXPECT_EQ(status_line(conn.read_answer()), "HTTP/1.1 200 OK");
}

TEST(HttpEngine, RangeIsIgnoredOnAnswersAndErrors) {
  LiveService service(add_routes, limits);
  for (const char* path : {"/api/health", "/api/no-such-path"}) {
    SCOPED_TRACE(path);
    const auto plain =
        test::raw_request(service.port(), std::string("GET ") + path +
                                              " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // If the range were honoured, bytes=0-3 would cut the body down to its first four bytes, which
    // could not parse as a JSON object. Status and body must instead equal those of the same
    // request without the header, for a found path and for an unknown one.
    const auto ranged = test::raw_request(
        service.port(),
        std::string("GET ") + path +
            " HTTP/1.1\r\nHost: x\r\nRange: bytes=0-3\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_line(ranged), status_line(plain));
    EXPECT_EQ(body_of(ranged), body_of(plain));
    EXPECT_TRUE(test::parse(body_of(ranged)).is_object()) << ranged;
  }
}

TEST(HttpEngine, KeepAliveAnswersDoNotWaitForAcks) {
  LiveService service(add_routes, limits);
  RawConnection conn(service.port());
  const auto start = Clock::now();
  // With delayed ACKs and Nagle each answer would wait ~40 ms.
  for (int i = 0; i < 20; ++i) {
    // All twenty requests use one connection, each sent after the previous answer has been read,
    // so any delay per answer adds up.
    ASSERT_TRUE(conn.send(post("/api/test/echo", "Content-Length: 7\r\n", R"({"a":1})")));
    ASSERT_EQ(status_line(conn.read_answer()), "HTTP/1.1 200 OK");
  }
  // Twenty waits of 40 ms would take 800 ms. The bound is half of that, leaving 20 ms for each
  // round trip.
  EXPECT_LT(ms_since(start), 400);
}

TEST(HttpEngine, SlowAndIdleClientsLoseOnlyTheirOwnConnection) {
  LiveService service(add_routes, [](Config& config) {
    config.request_timeout_ms = 400;
    config.keep_alive_timeout_ms = 400;
  });
  // Three ways to hold a connection: this one sends nothing, the next goes quiet after one
  // complete answer, and the third keeps sending but does not finish its request.
  RawConnection idle(service.port());
  RawConnection kept(service.port());
  ASSERT_TRUE(kept.send("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(status_line(kept.read_answer()), "HTTP/1.1 200 OK");
  RawConnection slow(service.port());
  // One header byte at a time: each arrives well within any per-read wait,
  // but the request as a whole never does.
  std::atomic<bool> slow_closed{false};
  // The request is 143 bytes, so at 50 ms a byte it would take about 7 seconds, and it lacks the
  // closing blank line even then. The 400 ms limit strikes after roughly eight bytes, and only a
  // limit on the whole request can catch it.
  std::thread dripper([&] {
    const std::string request =
        "GET /api/health HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 's');
    for (char c : request) {
      if (!slow.send(std::string_view(&c, 1))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (slow_closed) break;
    }
  });
  // Runs while the slow request is still dripping, to show that another client is served
  // meanwhile.
  expect_health_within(service.port(), 1000);
  EXPECT_TRUE(idle.wait_closed(3000)) << "an idle connection outlived the keep-alive time-out";
  EXPECT_TRUE(kept.wait_closed(3000)) << "a kept-alive connection outlived the keep-alive time-out";
  EXPECT_TRUE(slow.wait_closed(3000)) << "a slow request outlived the request time-out";
  // The thread uses slow and this flag by reference, so it must be joined before they go out of
  // scope. No ASSERT of this test stands between its start and the join: an early return would
  // destroy a joinable thread and end the whole test program.
  slow_closed = true;
  dripper.join();
  expect_health_within(service.port(), 1000);
}

TEST(HttpEngine, HundredsOfIdleAndSlowConnectionsDoNotDelayAFreshClient) {
  LiveService service;
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 256; ++i) held.push_back(std::make_unique<RawConnection>(service.port()));
  for (int i = 0; i < 32; ++i) {
    auto slow = std::make_unique<RawConnection>(service.port());
    // The header line is left unfinished, so the server holds a partly read request on each of
    // these 32 connections.
    slow->send("GET /api/health HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    held.push_back(std::move(slow));
  }
  for (const auto& conn : held) ASSERT_TRUE(conn->connected());
  expect_health_within(service.port(), 100);
  // The first 256 entries are the idle connections, so this index reaches the slow ones. One more
  // byte on each gives the server work on all 32 just before the second measurement.
  for (int i = 0; i < 32; ++i) held[256 + i]->send("s");
  expect_health_within(service.port(), 100);
}

TEST(HttpEngine, ConnectionsPerAddressAreCapped) {
  LiveService service({}, [](Config& config) { config.max_connections_per_address = 4; });
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(service.port()));
    // Reading an answer on each connection proves that the server has accepted it, so all four
    // slots are taken before the fifth client arrives.
    held.back()->send("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(status_line(held.back()->read_answer()), "HTTP/1.1 200 OK");
  }
  RawConnection extra(service.port());
  extra.send("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
  const auto refused = extra.read_answer();
  EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(error_code(refused), "too_many_connections");
  EXPECT_TRUE(extra.wait_closed(3000));

  // Destroys the fourth connection, which gives up its slot.
  held.pop_back();
  // The slot frees once the server has seen the close.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  // Declared outside the loop so that the last answer is still there for the final check when the
  // deadline passes without a success.
  std::string answer;
  while (Clock::now() < deadline) {
    // Made anew in each round and destroyed at its end, so a refused attempt does not keep a
    // connection of its own.
    RawConnection again(service.port());
    again.send("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
    answer = again.read_answer();
    if (status_line(answer) == "HTTP/1.1 200 OK") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
}

TEST(HttpEngine, AnAsyncHandlerAnswersLaterWithoutHoldingAWorker) {
  // Guards the map, which the handlers fill on the server's side while the test reads it. Both are
  // declared before the service and so are destroyed after it, which keeps the references held by
  // the handlers valid.
  std::mutex mutex;
  std::map<std::string, http::Responder> waiting;  // by connection number
  LiveService service(
      [&](HttpServer& server) {
        server.router().add_async("GET", "/api/test/later/{name}",
                                  [&](http::Request req, http::Responder done) {
                                    std::lock_guard lock(mutex);
                                    waiting[std::string(req.path_param("name"))] = std::move(done);
                                  });
        server.router().get("/api/test/params/{name}/x/{id}",
                            [](const http::Request& req, http::Response& res) {
                              send_json(res, {{"name", req.path_param("name")},
                                              {"id", req.path_param("id")},
                                              {"q", req.query_param("q").value_or("")}});
                            });
      },
      [](Config& config) { config.worker_threads = 1; });
  // More parked requests than workers: the one worker stays free.
  std::vector<std::unique_ptr<RawConnection>> parked;
  for (int i = 0; i < 3; ++i) {
    parked.push_back(std::make_unique<RawConnection>(service.port()));
    parked.back()->send("GET /api/test/later/" + std::to_string(i) +
                        " HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  auto params = test::raw_request(
      service.port(),
      "GET /api/test/params/a%20b/x/7?q=c+d HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // The path parameter has %20 decoded to a space, and in the query a plus sign becomes a space
  // too. The id stays the string "7", not a number.
  EXPECT_EQ(test::parse(body_of(params)),
            (nlohmann::json{{"name", "a b"}, {"id", "7"}, {"q", "c d"}}));
  // Sending a request does not mean its handler has run, so wait until all three have been stored.
  // The lock is released before each sleep; otherwise the handlers could hardly get in to store
  // theirs.
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    {
      std::lock_guard lock(mutex);
      if (waiting.size() == 3) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<http::Responder> ready;
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(waiting.size(), 3u);
    // These are copies, so the map still holds one of each responder. Clearing the map below is
    // what lets go of the last copy of the second one, and it must happen before that client's
    // answer is read.
    for (const char* name : {"0", "1", "2"}) ready.push_back(waiting.at(name));
  }
  http::Response ok;
  send_json(ok, {{"done", true}});
  ready[0](ok);
  ready[0](ok);                  // a second answer is ignored
  ready[1] = http::Responder();  // dropped uncalled: the client still hears
  {
    std::lock_guard lock(mutex);
    waiting.clear();
  }
  EXPECT_EQ(status_line(parked[0]->read_answer()), "HTTP/1.1 200 OK");
  const auto dropped = parked[1]->read_answer();
  EXPECT_EQ(status_line(dropped), "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(error_code(dropped), "internal_error");
  // Answered last, after the map was emptied and the other two requests were finished, to show
  // that the remaining copy still works by itself.
  ready[2](ok);
  EXPECT_EQ(status_line(parked[2]->read_answer()), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace pelko
