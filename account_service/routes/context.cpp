/*
 * Turns raw request data into answers the route handlers can act on: who is signed in, whether
 * they belong to an organization, which base address to show and which id was meant. signed_in
 * resolves the session cookie before a handler runs, and require_member builds on is_member to
 * turn a plain "no" into an error. Failures of the stores behind these checks are logged with
 * their detail, while the client gets the generic internal error.
 */
#include "routes/context.hpp"

#include <charconv>

#include "http/cookies.hpp"
#include "http/errors.hpp"
#include "http/request_log.hpp"

namespace pelko {

Result<std::optional<User>> current_user(const ServiceContext& ctx, const http::Request& req) {
  const auto token = cookie_value(req, kSessionCookie);
  if (!token) return std::optional<User>{};
  return ctx.sessions.resolve(*token);
}

namespace {

// The Host header comes from the client and ends up inside an address, so only host characters
// pass. Colons and brackets let "[::1]:8080" through, while a slash, a space or an "@" fails.
bool plain_host(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string public_base(const ServiceContext& ctx, const http::Request& req) {
  if (!ctx.config.public_base_url.empty()) return ctx.config.public_base_url;
  const auto host = req.get_header("Host");
  if (plain_host(host)) return "http://" + host;
  const auto& name = ctx.config.host;
  return "http://" + (name.find(':') != std::string::npos ? "[" + name + "]" : name) + ":" +
         std::to_string(ctx.config.port);
}

void internal_error(const ServiceContext& ctx, http::Response& res, std::string_view detail) {
  ctx.log("internal error: " + printable(detail, 500));
  send_error(res, errors::internal());
}

ApiResult<bool> is_member(const ServiceContext& ctx, std::int64_t organization_id,
                          std::int64_t user_id) {
  auto member = ctx.store.is_project_member(organization_id, user_id);
  if (!member) {
    ctx.log("internal error: " + printable(member.error(), 500));
    return std::unexpected(errors::internal());
  }
  return *member;
}

ApiResult<void> require_member(const ServiceContext& ctx, std::int64_t organization_id,
                               std::int64_t user_id) {
  auto member = is_member(ctx, organization_id, user_id);
  if (!member) return std::unexpected(member.error());
  if (!*member) return std::unexpected(errors::not_found());
  return {};
}

// The handler keeps ctx by reference, so the context must outlive the router that holds it.
Router::Handler signed_in(ServiceContext& ctx, UserHandler handler) {
  return [&ctx, handler = std::move(handler)](const http::Request& req, http::Response& res) {
    auto user = current_user(ctx, req);
    // The outer result is a failed lookup (500); the inner optional is a guest (401).
    if (!user) return internal_error(ctx, res, user.error());
    if (!*user) return send_error(res, errors::unauthorized());
    handler(req, res, **user);
  };
}

std::optional<std::int64_t> parse_positive_id(std::string_view text) {
  std::int64_t id = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, id);
  // from_chars stops at the first character that is not a digit, so "12a" leaves ptr short of end.
  // "-5" parses but fails the sign test, and a value too large for 64 bits sets ec.
  if (text.empty() || ec != std::errc() || ptr != end || id <= 0) return std::nullopt;
  return id;
}

}  // namespace pelko
