#pragma once
// The service's own HTTP request and answer, independent of the engine that
// carries them.
//
// Registering a route (see http/router.hpp):
//
//   router.get("/api/pelko-api/agents/{agentId}/settings",
//              [&ctx](const http::Request& req, http::Response& res) {
//                const auto agent = req.path_param("agentId");
//                const auto project = req.query_param("organizationId");
//                send_json(res, {{"agentId", agent}});
//              });
//
// Handlers run on the worker pool, so blocking work (hashing, the database)
// is fine there. Uploads pass `BodyClass::upload` for the larger body limit.
// A handler that waits on something else (an upstream provider) registers
// with `router.add_async(...)` and calls its `Responder` once, from any thread,
// when the answer is ready; the worker is free in between.
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pelko::http {

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Names compare without regard to letter case; a name may repeat.
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;

struct Request {
  std::string method;                              // "GET", "POST", ...
  std::string target;                              // as received, with the query string
  std::string path;                                // percent-decoded, without the query string
  std::multimap<std::string, std::string> query;   // decoded
  std::map<std::string, std::string> path_params;  // from "{name}" segments
  Headers headers;
  std::string body;
  std::string remote_address;
  // Set by the engine when the client closes the connection before the
  // answer, so that long upstream work can stop early.
  std::shared_ptr<std::atomic<bool>> cancelled;

  bool has_header(std::string_view name) const;
  // The first value of `name`, or `fallback` when absent.
  std::string get_header(std::string_view name, std::string_view fallback = {}) const;
  std::size_t header_count(std::string_view name) const;
  // The `index`-th value of `name` (in the order received), or empty.
  std::string get_header(std::string_view name, std::size_t index) const;

  bool has_query_param(std::string_view name) const;
  // The first value of `name`, or nullopt.
  std::optional<std::string> query_param(std::string_view name) const;
  // The value captured for "{name}", or empty when the pattern has none.
  std::string path_param(std::string_view name) const;
};

// A body sent piece by piece after the head (chunked), for answers written
// while they are being made (server-sent events). The handler answers with a
// Response whose `stream` is set, then writes and ends the stream from any
// thread.
class BodyStream {
 public:
  // False once the client has gone: nothing more is sent.
  bool write(std::string_view piece);
  void end();
  bool gone() const;

  // The engine's side: `wake` runs whenever there is something to send.
  struct Pending {
    std::string bytes;
    bool ended = false;
  };
  void attach(std::function<void()> wake);
  Pending take();
  void mark_gone();

 private:
  mutable std::mutex mutex_;
  std::string pending_;
  bool ended_ = false;
  bool gone_ = false;
  std::function<void()> wake_;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::string content_type;  // sent as Content-Type when the body is not empty
  // When set, the body is this stream (sent chunked) and `body` is unused.
  std::shared_ptr<BodyStream> stream;

  // Replaces every value of `name`.
  void set_header(std::string_view name, std::string value);
  void add_header(std::string_view name, std::string value);
  bool has_header(std::string_view name) const;
  std::string get_header(std::string_view name) const;
  void set_content(std::string content, std::string type);
  // Adds one Set-Cookie line (see auth/session_cookie.hpp for the session cookie).
  void set_cookie(std::string cookie);
};

// Completes one request. Call it exactly once, from any thread; later calls
// are ignored. Dropping it uncalled answers 500.
class Responder {
 public:
  using Sink = std::function<void(Response)>;
  Responder() = default;
  explicit Responder(Sink sink);
  void operator()(Response response) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using Handler = std::function<void(const Request&, Response&)>;
// Taken by reference down the chain of calls: a request is moved once, into
// whatever keeps it.
using AsyncHandler = std::function<void(Request&&, Responder)>;

// Which configured body limit applies to a route.
enum class BodyClass { json, upload };

// Percent-decoding; `plus_is_space` for query strings.
std::string url_decode(std::string_view text, bool plus_is_space);
// Splits "a=1&b=x%20y" into decoded pairs.
std::multimap<std::string, std::string> parse_query(std::string_view query);

}  // namespace pelko::http
