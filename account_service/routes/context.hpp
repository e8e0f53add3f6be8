#pragma once
// What every route handler may use, and the helpers shared by route areas.
#include "http/message.hpp"

#include <cstdint>
#include <functional>
#include <optional>

#include "auth/sessions.hpp"
#include "config/config.hpp"
#include "http/json_body.hpp"
#include "http/request_log.hpp"
#include "http/router.hpp"
#include "store/store.hpp"

namespace pelko {

struct ServiceContext {
  const Config& config;
  Store& store;
  SessionManager& sessions;
  LogSink log;
};

inline constexpr std::string_view kProductPrefix = "/api/pelko-api/";

// The user of the request's session cookie; nullopt for a guest (no cookie,
// or one that is malformed, unknown or expired).
Result<std::optional<User>> current_user(const ServiceContext& ctx, const http::Request& req);

// Answers 500 in the error form and keeps the detail in the log only.
void internal_error(const ServiceContext& ctx, http::Response& res, std::string_view detail);

// Whether the user belongs to the organization; 500 in the error form (the
// detail only in the log) when the store fails.
ApiResult<bool> is_member(const ServiceContext& ctx, std::int64_t organization_id,
                          std::int64_t user_id);
// As `is_member`, with someone else's (or a missing) organization answered
// 404, so that other users' ids behave like missing ones.
ApiResult<void> require_member(const ServiceContext& ctx, std::int64_t organization_id,
                               std::int64_t user_id);

// The address this service is reached at, as the client sees it: the
// configured public base URL, else the request's Host, else the listening
// address. Uploads are served under it.
std::string public_base(const ServiceContext& ctx, const http::Request& req);

// A positive id from a path segment or query value.
std::optional<std::int64_t> parse_positive_id(std::string_view text);

using UserHandler = std::function<void(const http::Request&, http::Response&, const User& user)>;
// Wraps a product handler: a guest gets 401 and the handler never runs.
Router::Handler signed_in(ServiceContext& ctx, UserHandler handler);

void register_health_routes(Router& router, ServiceContext& ctx);
void register_auth_routes(Router& router, ServiceContext& ctx);
void register_agent_routes(Router& router, ServiceContext& ctx);
// The owner's agent management: list, create, change and delete, and the
// providers to choose from.
void register_agent_management_routes(Router& router, ServiceContext& ctx);

}  // namespace pelko
