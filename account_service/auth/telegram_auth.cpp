/*
 * Verifies sign-in data signed by Telegram and turns it into an identity. Each of the two entry
 * points, one for a JSON object and one for a query string, first reduces its input to a sorted
 * map of plain texts. It then builds the data check string from that map, computes the expected
 * hash with its own key derivation, and hands both to check_fields. There the hash is compared
 * before the date and user fields are read, so an identity is filled only from data whose hash
 * matched.
 */
#include "auth/telegram_auth.hpp"

#include <boost/url/pct_string_view.hpp>
#include <charconv>

#include "auth/crypto.hpp"

namespace pelko {

namespace {

using Fields = std::map<std::string, std::string>;
using Outcome = std::expected<TelegramIdentity, TelegramAuthError>;

// The two limits multiplied, 32 * 4096 = 131072 bytes, also cap the raw WebApp string.
constexpr std::size_t kMaxFields = 32;
constexpr std::size_t kMaxValueBytes = 4096;
// Clocks drift; an auth_date a little ahead of ours is still accepted.
constexpr std::int64_t kFutureSkewSeconds = 60;

// from_chars takes no leading space or '+', and the ptr test refuses trailing text, so "12x" gives
// nothing rather than 12. A number beyond 64 bits fails through ec.
std::optional<std::int64_t> parse_int(std::string_view text) {
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The common part of both checks, once the fields are plain texts.
Outcome check_fields(const Fields& fields, std::string_view expected_hash,
                     const TelegramCheck& check, bool webapp) {
  const auto given = fields.find("hash");
  if (given == fields.end()) return std::unexpected(TelegramAuthError::malformed);
  const auto given_bytes = from_hex(given->second);
  const auto expected_bytes = from_hex(expected_hash);
  // An HMAC-SHA-256 is 32 bytes long, so any other length is malformed input and not a wrong
  // signature.
  if (!given_bytes || given_bytes->size() != 32)
    return std::unexpected(TelegramAuthError::malformed);
  if (!expected_bytes || !constant_time_equal(*given_bytes, *expected_bytes)) {
    return std::unexpected(TelegramAuthError::bad_signature);
  }

  const auto date_field = fields.find("auth_date");
  if (date_field == fields.end()) return std::unexpected(TelegramAuthError::malformed);
  // Any 64-bit value can come out of here. With now at 1000000 and a maximum age of 300, dates
  // from 999700 to 1000060 pass the test below, both ends included.
  const auto auth_date = parse_int(date_field->second);
  if (!auth_date) return std::unexpected(TelegramAuthError::malformed);
  // Compared against the clock's side: a date near the ends of the range
  // must not overflow into a fresh one.
  if (*auth_date > check.now + kFutureSkewSeconds ||
      *auth_date < check.now - check.max_age_seconds) {
    return std::unexpected(TelegramAuthError::stale);
  }

  TelegramIdentity identity;
  identity.auth_date = *auth_date;
  if (webapp) {
    const auto user_field = fields.find("user");
    if (user_field == fields.end()) return std::unexpected(TelegramAuthError::malformed);
    // The third argument turns exceptions off: bad JSON gives a discarded value, which is_object
    // then refuses.
    const auto user = nlohmann::json::parse(user_field->second, nullptr, false);
    if (!user.is_object() || !user.contains("id") || !user["id"].is_number_integer()) {
      return std::unexpected(TelegramAuthError::malformed);
    }
    identity.id = user["id"].get<std::int64_t>();
    // The names are optional: one that is absent or not a string becomes empty instead of failing
    // the check.
    auto text = [&user](const char* name) {
      const auto it = user.find(name);
      return it != user.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    identity.first_name = text("first_name");
    identity.last_name = text("last_name");
    identity.username = text("username");
  } else {
    const auto id_field = fields.find("id");
    const auto id = id_field == fields.end() ? std::nullopt : parse_int(id_field->second);
    if (!id) return std::unexpected(TelegramAuthError::malformed);
    identity.id = *id;
    auto text = [&fields](const char* name) {
      const auto it = fields.find(name);
      return it == fields.end() ? std::string() : it->second;
    };
    identity.first_name = text("first_name");
    identity.last_name = text("last_name");
    identity.username = text("username");
  }
  if (identity.id <= 0) return std::unexpected(TelegramAuthError::malformed);
  return identity;
}

}  // namespace

std::string TelegramIdentity::display_name() const {
  std::string name = first_name;
  // With no first name, the last name stands alone without a leading space.
  if (!last_name.empty()) name += (name.empty() ? "" : " ") + last_name;
  if (!name.empty()) return name;
  if (!username.empty()) return "@" + username;
  return "Telegram user " + std::to_string(id);
}

// The fields auth_date=5, hash=ab and id=7 give the lines "auth_date=5" and "id=7", with no
// newline after the last. Any change to order or separators changes the hash.
std::string telegram_data_check_string(const Fields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {  // std::map keeps keys sorted
    if (key == "hash") continue;
    if (!out.empty()) out += '\n';
    out += key + "=" + value;
  }
  return out;
}

// The HMAC key is the raw 32-byte SHA-256 of the token, not its hex text.
std::string telegram_widget_hash(std::string_view data_check_string, std::string_view bot_token) {
  const auto secret = sha256(bot_token);
  return to_hex(
      hmac_sha256(std::string_view(reinterpret_cast<const char*>(secret.data()), secret.size()),
                  data_check_string));
}

// In the first HMAC "WebAppData" is the key and the token is the message; its raw result keys the
// second. This differs from the widget's derivation, so the two hashes are not interchangeable.
std::string telegram_webapp_hash(std::string_view data_check_string, std::string_view bot_token) {
  const auto secret = hmac_sha256("WebAppData", bot_token);
  return to_hex(
      hmac_sha256(std::string_view(reinterpret_cast<const char*>(secret.data()), secret.size()),
                  data_check_string));
}

Outcome verify_login_widget(const nlohmann::json& object, const TelegramCheck& check) {
  if (!object.is_object() || object.size() > kMaxFields) {
    return std::unexpected(TelegramAuthError::malformed);
  }
  Fields fields;
  for (const auto& [key, value] : object.items()) {
    // The widget signs its fields as texts; numbers are signed in their
    // decimal form. Anything else was not produced by the widget.
    std::string text;
    if (value.is_string()) {
      text = value.get<std::string>();
    } else if (value.is_number_integer()) {
      text = value.dump();
    } else if (value.is_null()) {
      // A null field is left out of the check string as if it were absent.
      continue;
    } else {
      return std::unexpected(TelegramAuthError::malformed);
    }
    if (text.size() > kMaxValueBytes || key.empty()) {
      return std::unexpected(TelegramAuthError::malformed);
    }
    fields[key] = std::move(text);
  }
  const auto expected = telegram_widget_hash(telegram_data_check_string(fields), check.bot_token);
  return check_fields(fields, expected, check, false);
}

Outcome verify_webapp_init_data(std::string_view init_data, const TelegramCheck& check) {
  if (init_data.empty() || init_data.size() > kMaxFields * kMaxValueBytes) {
    return std::unexpected(TelegramAuthError::malformed);
  }
  // Strict: a broken escape makes the whole init data malformed.
  auto decode = [](std::string_view text) -> std::optional<std::string> {
    const auto encoded = boost::urls::make_pct_string_view(text);
    if (!encoded) return std::nullopt;
    // In a query string '+' stands for a space; a literal plus arrives as %2B.
    boost::urls::encoding_opts plus_is_space;
    plus_is_space.space_as_plus = true;
    return encoded->decode(plus_is_space);
  };
  Fields fields;
  while (!init_data.empty()) {
    const auto amp = init_data.find('&');
    const auto pair = init_data.substr(0, amp);
    // npos means this was the last pair, and emptying init_data ends the loop.
    init_data = amp == std::string_view::npos ? std::string_view{} : init_data.substr(amp + 1);
    if (pair.empty()) continue;
    // The split comes before decoding, so an escaped %3D or %26 stays part of its key or value.
    // Only the first '=' separates; later ones belong to the value.
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return std::unexpected(TelegramAuthError::malformed);
    auto key = decode(pair.substr(0, eq));
    auto value = decode(pair.substr(eq + 1));
    // A repeated key is refused, since the map could keep only one of its values. The count is
    // tested before insertion, so 32 fields fit and the 33rd fails.
    if (!key || !value || key->empty() || value->size() > kMaxValueBytes ||
        fields.size() >= kMaxFields || fields.contains(*key)) {
      return std::unexpected(TelegramAuthError::malformed);
    }
    fields.emplace(std::move(*key), std::move(*value));
  }
  const auto expected = telegram_webapp_hash(telegram_data_check_string(fields), check.bot_token);
  return check_fields(fields, expected, check, true);
}

}  // namespace pelko
