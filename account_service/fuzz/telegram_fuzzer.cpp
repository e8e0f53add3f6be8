// The Telegram sign-in checks: the login widget's user object and the
// WebApp launch data. Each input is checked as sent, which only reaches the
// signature check, and once more signed with the bot token, so that what
// follows a good signature (dates, ids, the user object) is read too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "auth/telegram_auth.hpp"

namespace {

using namespace pelko;

constexpr std::string_view kBotToken = "123456:fuzz-bot-token";

void require(bool holds) {
  if (!holds) __builtin_trap();
}

std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

void check_identity(const std::expected<TelegramIdentity, TelegramAuthError>& result) {
  if (result) {
    require(result->id > 0);
    require(!result->display_name().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The service's clock and its configured maximum age.
  const TelegramCheck check{kBotToken, 1'766'000'000, 86'400};

  std::map<std::string, std::string> fields;
  const int count = input.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < count; ++i) {
    auto key = input.ConsumeRandomLengthString(32);
    fields[std::move(key)] = input.ConsumeRandomLengthString(512);
  }
  const bool webapp = input.ConsumeBool();
  const auto rest = input.ConsumeRemainingBytesAsString();

  const auto signed_text = telegram_data_check_string(fields);
  if (webapp) {
    check_identity(verify_webapp_init_data(rest, check));
    std::string init_data;
    for (const auto& [key, value] : fields) {
      if (key == "hash") continue;
      init_data += percent_encoded(key) + "=" + percent_encoded(value) + "&";
    }
    init_data += "hash=" + telegram_webapp_hash(signed_text, kBotToken);
    check_identity(verify_webapp_init_data(init_data, check));
  } else {
    check_identity(verify_login_widget(nlohmann::json::parse(rest, nullptr, false), check));
    nlohmann::json object(fields);
    object["hash"] = telegram_widget_hash(signed_text, kBotToken);
    check_identity(verify_login_widget(object, check));
  }
  return 0;
}
