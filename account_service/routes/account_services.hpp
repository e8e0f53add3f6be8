#pragma once
// State the sign-in and product routes share beyond ServiceContext: limits
// on failed attempts, code delivery, mail, the Telegram bot token and the
// clock. Built once from the config when the routes are registered.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "auth/code_delivery.hpp"
#include "auth/mail.hpp"
#include "auth/rate_limiter.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "http/message.hpp"
#include "routes/context.hpp"

namespace pelko {

struct AccountServices {
  ServiceContext& ctx;
  std::function<std::int64_t()> clock;
  SignInLimits sign_in_limits;
  // Sign-ups and reset requests per address; each attempt counts.
  FailureLimiter sign_up_limits;
  FailureLimiter reset_mail_limits;
  AnyCodeDelivery code_delivery;
  MailSettings mail;
  std::optional<std::string> telegram_bot_token;
  // Verifying against this when the account does not exist keeps the answer
  // time the same, so timing does not tell which e-mails have accounts.
  std::string decoy_password_hash;

  explicit AccountServices(ServiceContext& ctx);
  std::int64_t now() const { return clock(); }
};

// Registers every sign-in and product route of this area.
void register_account_routes(Router& router, ServiceContext& ctx);

void register_sign_in_routes(Router& router, std::shared_ptr<AccountServices> services);
void register_product_routes(Router& router, std::shared_ptr<AccountServices> services);

// 429 with Retry-After and a message that tells the wait in minutes.
void send_rate_limited(http::Response& res, std::int64_t retry_after_seconds);
// Creates a session for `user`, sets its cookie and answers the user record.
void answer_signed_in(AccountServices& services, http::Response& res, const User& user);
// The organization id query field, and the check that the user belongs to
// it. Another user's project answers 404 exactly like a missing one.
ApiResult<std::int64_t> member_project(AccountServices& services, const http::Request& req,
                                       const User& user);

namespace errors {
ApiError rate_limited(std::int64_t retry_after_seconds);
ApiError invalid_credentials();
ApiError second_factor_required();
ApiError invalid_second_factor_code();
ApiError not_configured(std::string code, std::string message);
ApiError forbidden(std::string code, std::string message);
}  // namespace errors

}  // namespace pelko
