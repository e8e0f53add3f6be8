#pragma once
// Checks of what Telegram hands a page: the login widget's user object and
// the WebApp launch data. Both are signed with a key derived from the bot
// token; only the service, which holds the token, can check them.
#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pelko {

struct TelegramIdentity {
  std::int64_t id = 0;
  std::string first_name;
  std::string last_name;
  std::string username;
  std::int64_t auth_date = 0;

  // "First Last", else "@username", else "Telegram user <id>".
  std::string display_name() const;
};

enum class TelegramAuthError {
  malformed,      // missing or ill-typed fields
  bad_signature,  // the hash does not match
  stale,          // auth_date too old, or in the future
};

struct TelegramCheck {
  std::string_view bot_token;
  std::int64_t now = 0;              // Unix seconds
  std::int64_t max_age_seconds = 0;  // how old auth_date may be
};

// The login widget's user object, as the widget hands it to the page.
std::expected<TelegramIdentity, TelegramAuthError> verify_login_widget(const nlohmann::json& fields,
                                                                       const TelegramCheck& check);

// WebApp launch data: the URL-encoded query string the WebApp script exposes.
std::expected<TelegramIdentity, TelegramAuthError> verify_webapp_init_data(
    std::string_view init_data, const TelegramCheck& check);

// "key=value" lines, sorted by key, joined by "\n" ("hash" left out).
std::string telegram_data_check_string(const std::map<std::string, std::string>& fields);
// The hex HMACs as Telegram computes them (used by tests to sign vectors).
std::string telegram_widget_hash(std::string_view data_check_string, std::string_view bot_token);
std::string telegram_webapp_hash(std::string_view data_check_string, std::string_view bot_token);

}  // namespace pelko
