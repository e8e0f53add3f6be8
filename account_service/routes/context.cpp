#include "routes/context.hpp"

#include "http/cookies.hpp"
#include "http/errors.hpp"
#include "http/request_log.hpp"

namespace pelko {

Result<std::optional<User>> current_user(const ServiceContext& ctx, const http::Request& req) {
  const auto token = cookie_value(req, kSessionCookie);
  if (!token) return std::optional<User>{};
  return ctx.sessions.resolve(*token);
}

void internal_error(const ServiceContext& ctx, http::Response& res, std::string_view detail) {
  ctx.log("internal error: " + printable(detail, 500));
  send_error(res, errors::internal());
}

Router::Handler signed_in(ServiceContext& ctx, UserHandler handler) {
  return [&ctx, handler = std::move(handler)](const http::Request& req, http::Response& res) {
    auto user = current_user(ctx, req);
    if (!user) return internal_error(ctx, res, user.error());
    if (!*user) return send_error(res, errors::unauthorized());
    handler(req, res, **user);
  };
}

}  // namespace pelko
