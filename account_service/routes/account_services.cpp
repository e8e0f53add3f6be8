/*
 * Sets up the state that the sign-in and product routes share, and gives them their common answers
 * and checks. Registration builds one AccountServices from the config and hands the same object to
 * both route groups, so their limit counters and delivery channels are shared. The error builders
 * only describe a failure; the functions that take a response write it out.
 */
#include "routes/account_services.hpp"

#include <charconv>

#include "auth/password.hpp"
#include "routes/user_json.hpp"
#include "auth/session_cookie.hpp"
#include "routes/google_handoff_page.hpp"
#include "store/time.hpp"

namespace pelko {

namespace {

constexpr std::int64_t kHour = 3600;

}  // namespace

// Keeps a reference to the context, which must therefore outlive this object. Both sign-in limits
// use the same window length but have their own maximum, one per account and one per address.
AccountServices::AccountServices(ServiceContext& context)
    : ctx(context),
      clock([] { return unix_now(); }),
      sign_in_limits({context.config.sign_in_max_failures_per_account,
                      context.config.sign_in_failure_window_seconds},
                     {context.config.sign_in_max_failures_per_address,
                      context.config.sign_in_failure_window_seconds},
                     [] { return unix_now(); }),
      sign_up_limits({context.config.sign_ups_per_address_per_hour, kHour},
                     [] { return unix_now(); }),
      reset_mail_limits({5, kHour}, [] { return unix_now(); }) {
  const Config& config = context.config;
  telegram_bot_token = secret_from_env(config.telegram_bot_token_env);
  // Without a token no Telegram channel is added, and telegram_bot_token stays empty for the
  // routes to test.
  if (telegram_bot_token) {
    code_delivery.add(
        std::make_unique<TelegramBotDelivery>(config.telegram_api_base, *telegram_bot_token));
  }
  if (config.second_factor_code_sink) {
    code_delivery.add(
        std::make_unique<CodeSinkDelivery>(config.data_dir / "second-factor-codes.txt"));
  }
  mail.command = config.mail_command;
  mail.from = config.mail_from;
  mail.outbox = config.data_dir / "outbox.mbox";
  auto decoy = hash_password("decoy password that no account has");
  if (decoy) decoy_password_hash = *decoy;
}

void register_account_routes(Router& router, ServiceContext& ctx) {
  auto services = std::make_shared<AccountServices>(ctx);
  register_sign_in_routes(router, services);
  register_product_routes(router, services);
  register_google_handoff_page(router, ctx);
}

namespace errors {

ApiError rate_limited(std::int64_t retry_after_seconds) {
  // Rounds up to whole minutes, so nobody is told to return too early: 60 seconds gives 1, 61
  // gives 2, and 0 is raised to 1.
  const auto minutes = std::max<std::int64_t>(1, (retry_after_seconds + 59) / 60);
  return {429, "rate_limited", "rate_limit_error",
          "Too many attempts. Try again in " + std::to_string(minutes) +
              (minutes == 1 ? " minute." : " minutes.")};
}

ApiError invalid_credentials() {
  return {401, "invalid_credentials", "authentication_error",
          "No account was found for this email, or the password is incorrect."};
}

ApiError second_factor_required() {
  return {428, "second_factor_required", "authentication_error",
          "Enter the 2FA code sent to Telegram."};
}

ApiError invalid_second_factor_code() {
  return {401, "invalid_second_factor_code", "authentication_error",
          "The 2FA code is invalid or expired."};
}

ApiError not_configured(std::string code, std::string message) {
  return {503, std::move(code), "configuration_error", std::move(message)};
}

ApiError forbidden(std::string code, std::string message) {
  return {403, std::move(code), "permission_error", std::move(message)};
}

}  // namespace errors

void send_rate_limited(http::Response& res, std::int64_t retry_after_seconds) {
  send_error(res, errors::rate_limited(retry_after_seconds));
  // The header carries seconds while the message speaks of minutes: a wait of 90 is sent as 90 and
  // shown as 2 minutes.
  res.set_header("Retry-After", std::to_string(std::max<std::int64_t>(1, retry_after_seconds)));
}

void answer_signed_in(AccountServices& services, http::Response& res, const User& user) {
  auto session = services.ctx.sessions.create(user.id);
  // The session must exist before the cookie is set, as the cookie carries its token; on failure
  // the answer is an internal error without a cookie.
  if (!session) return internal_error(services.ctx, res, session.error());
  res.set_cookie(session_cookie(session->token, services.ctx.sessions.ttl(),
                                services.ctx.config.secure_cookies));
  res.set_header("Cache-Control", "no-store");
  send_json(res, user_json(user));
}

ApiResult<std::int64_t> member_project(AccountServices& services, const http::Request& req,
                                       const User& user) {
  const auto text = req.query_param("organizationId");
  if (!text || text->empty()) {
    return std::unexpected(errors::invalid_request("Query field \"organizationId\" is required."));
  }
  std::int64_t id = 0;
  const auto* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, id);
  // The whole text must be a number: "12abc" stops before the end, and a value too big for 64 bits
  // sets ec. Membership is asked about only after this check.
  if (ec != std::errc() || ptr != end || id <= 0) {
    return std::unexpected(
        errors::invalid_request("Query field \"organizationId\" must be a positive integer."));
  }
  if (auto member = require_member(services.ctx, id, user.id); !member)
    return std::unexpected(member.error());
  return id;
}

}  // namespace pelko
