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

Router::Handler signed_in(ServiceContext& ctx, UserHandler handler) {
  return [&ctx, handler = std::move(handler)](const http::Request& req, http::Response& res) {
    auto user = current_user(ctx, req);
    if (!user) return internal_error(ctx, res, user.error());
    if (!*user) return send_error(res, errors::unauthorized());
    handler(req, res, **user);
  };
}

}  // namespace pelko
