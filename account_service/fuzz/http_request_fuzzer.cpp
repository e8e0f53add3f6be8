// Raw bytes from a client, read the way the engine reads them: Beast's request
// parser with the engine's limits, then the service's own readers of the
// target, the query, the cookies, the route and the JSON body.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/cookies.hpp"
#include "http/engine.hpp"
#include "http/json_body.hpp"
#include "http/message.hpp"
#include "http/router.hpp"

namespace {

namespace beast = boost::beast;
namespace bhttp = beast::http;
using namespace pelko;

constexpr std::size_t kBodyLimit = 64 * 1024;

void require(bool holds) {
  if (!holds) __builtin_trap();
}

const http::Router& routes() {
  static const http::Router router = [] {
    http::Router r;
    const auto none = [](const http::Request&, http::Response&) {};
    r.get("/api/health", none);
    r.get("/api/auth", none);
    r.post("/api/auth/sign-in", none);
    r.get("/api/pelko-api/agents/{agentId}/settings", none);
    r.put("/api/pelko-api/agents/{agentId}/settings", none);
    r.get("/api/files/{fileId}", none);
    r.del("/api/chats/{chatId}/messages/{messageId}", none);
    return r;
  }();
  return router;
}

// The engine's hand-over of a parsed message (Session::on_header and
// Session::dispatch in http/engine.cpp).
http::Request to_request(const bhttp::request<bhttp::string_body>& parsed) {
  http::Request req;
  req.method = std::string(parsed.method_string());
  req.target = std::string(parsed.target());
  const std::string_view target = req.target;
  req.path = http::url_decode(target.substr(0, target.find('?')), false);
  if (const auto q = target.find('?'); q != std::string_view::npos) {
    req.query = http::parse_query(target.substr(q + 1));
  }
  for (const auto& field : parsed) {
    req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
  }
  req.body = parsed.body();
  return req;
}

bool within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void read_request(const http::Request& req) {
  require(req.path.size() <= req.target.size());
  for (const auto& [name, value] : req.query)
    require(name.size() + value.size() <= req.target.size());

  // The session cookie is a view into one of the Cookie header values.
  if (const auto session = cookie_value(req, "pelko_session")) {
    bool inside = false;
    const auto [begin, end] = req.headers.equal_range("Cookie");
    for (auto it = begin; it != end; ++it) inside = inside || within(*session, it->second);
    require(inside);
  }
  (void)req.query_param("organizationId");
  (void)req.get_header("Content-Type", std::size_t{1});

  const auto match = routes().find(req.method, req.path);
  for (const auto& [name, value] : match.path_params) require(value.size() <= req.path.size());

  if (const auto body = read_json_object(req, kBodyLimit)) {
    require(body->is_object());
    (void)string_field(*body, "name");
    (void)integer_field(*body, "count");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const http::EngineLimits limits;
  bhttp::request_parser<bhttp::string_body> parser;
  parser.header_limit(
      static_cast<std::uint32_t>(limits.max_url_bytes + limits.max_header_bytes + 64));
  parser.body_limit(kBodyLimit);
  parser.eager(true);
  beast::error_code ec;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // Bytes as they would trickle in: whatever the parser leaves is offered again.
  while (!rest.empty() && !parser.is_done()) {
    const auto used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    rest.remove_prefix(used);
    if (ec || used == 0) break;
  }
  if (!ec && parser.is_done()) read_request(to_request(parser.get()));
  return 0;
}
