// Telegram login widget and WebApp launch data, against hashes computed
// independently of this code (HMAC-SHA256 as Telegram documents it).
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "auth/telegram_auth.hpp"

namespace pelko {
namespace {

using nlohmann::json;

// The two hashes below hold only for this token, this date and the exact field values used here.
// Changing any of these means computing the hashes anew.
constexpr std::string_view kBotToken = "123456:TEST-token";
constexpr std::int64_t kAuthDate = 1765800000;
constexpr std::string_view kWidgetHash =
    "bd828f615e979452c61b977dfaebed4024f9d64ce20a5a205b800c6c75d5a1b9";
constexpr std::string_view kWebAppHash =
    "7e4e73a489d255ee0f0188eda63b6c7bed2480800be802eae6e42244959a6b91";
constexpr std::string_view kQueryId = "query_id=AAHdF6IQAAAAAN0XohDhrOrc";
// The user is a JSON object in percent-encoded form, as it travels in a query string.
constexpr std::string_view kUser =
    "user=%7B%22id%22%3A424242%2C%22first_name%22%3A%22Ada%22%2C%22last_name%22%3A%22Lovelace%22%"
    "2C%22username%22%3A%22ada%22%2C%22language_code%22%3A%22en%22%7D";

// A check made at time now with a maximum age of 86400 seconds, one day. That is why the stale
// cases use kAuthDate + 86401, one second past the limit.
TelegramCheck at(std::int64_t now) { return {kBotToken, now, 86400}; }

// Signs a changed widget object again, as the widget would have.
void sign_widget(json& user) {
  std::map<std::string, std::string> fields;
  for (const auto& [key, value] : user.items()) {
    // Strings go in without quotes and other values as their JSON text, so the number 424242 and
    // the string "424242" are signed alike.
    fields[key] = value.is_string() ? value.get<std::string>() : value.dump();
  }
  user["hash"] = telegram_widget_hash(telegram_data_check_string(fields), kBotToken);
}

// kWidgetHash covers the six other fields as they stand here, so a test that changes one of them
// must either expect a refusal or sign again.
json widget_user() {
  return {{"id", 424242},
          {"first_name", "Ada"},
          {"last_name", "Lovelace"},
          {"username", "ada"},
          {"photo_url", "https://t.me/i/userpic/320/ada.jpg"},
          {"auth_date", kAuthDate},
          {"hash", kWidgetHash}};
}

// Joins the pairs with & in the given order, for example "a=1" and "b=2" to "a=1&b=2". It encodes
// nothing, so the parts must already be in query form.
std::string init_data(std::vector<std::string> parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "&") + part;
  return out;
}

const std::string kAuthDatePair = "auth_date=" + std::to_string(kAuthDate);
const std::string kHashPair = "hash=" + std::string(kWebAppHash);

TEST(TelegramLoginWidget, AcceptsTheSignedUserObject) {
  auto identity = verify_login_widget(widget_user(), at(kAuthDate + 60));
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->id, 424242);
  EXPECT_EQ(identity->username, "ada");
  EXPECT_EQ(identity->display_name(), "Ada Lovelace");
  EXPECT_EQ(identity->auth_date, kAuthDate);

  // Field order and the text form of numbers do not matter to the signature.
  json reordered = json::object();
  reordered["hash"] = std::string(kWidgetHash);
  // The date and the id are numbers in widget_user() but strings here, and the same hash must
  // still match.
  reordered["auth_date"] = std::to_string(kAuthDate);
  reordered["username"] = "ada";
  reordered["photo_url"] = "https://t.me/i/userpic/320/ada.jpg";
  reordered["last_name"] = "Lovelace";
  reordered["first_name"] = "Ada";
  reordered["id"] = "424242";
  EXPECT_TRUE(verify_login_widget(reordered, at(kAuthDate)));
  // An upper-case hash is the same hash.
  auto upper = widget_user();
  std::string hash(kWidgetHash);
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper["hash"] = hash;
  EXPECT_TRUE(verify_login_widget(upper, at(kAuthDate)));
}

TEST(TelegramLoginWidget, RefusesTamperedStaleAndMalformedData) {
  // Each case changes a fresh, valid object in one way, or only the check, so the expected error
  // can be traced to that one difference.
  struct Case {
    const char* label;
    std::function<void(json&)> change;
    TelegramCheck check;
    TelegramAuthError expected;
  };
  // The cases separate three refusals: data that is well formed but does not match its hash, data
  // that matches but has a date outside the accepted time, and data whose shape is wrong before
  // any hash is compared. An added field counts as tampering just like a changed one. The date an
  // hour ahead shows that a date in the future is refused as stale too.
  const std::vector<Case> cases = {
      {"changed id", [](json& u) { u["id"] = 424243; }, at(kAuthDate),
       TelegramAuthError::bad_signature},
      {"added field", [](json& u) { u["is_admin"] = "true"; }, at(kAuthDate),
       TelegramAuthError::bad_signature},
      {"dropped field", [](json& u) { u.erase("photo_url"); }, at(kAuthDate),
       TelegramAuthError::bad_signature},
      {"other bot token",
       [](json&) {},
       {"654321:other", kAuthDate, 86400},
       TelegramAuthError::bad_signature},
      {"stale auth_date", [](json&) {}, at(kAuthDate + 86401), TelegramAuthError::stale},
      {"auth_date from the future", [](json&) {}, at(kAuthDate - 3600), TelegramAuthError::stale},
      {"signed auth_date at the start of time",
       [](json& u) {
         // The lowest 64-bit value makes a plain now minus auth_date overflow: 1765800000 plus
         // 2^63 does not fit. The object is signed again afterwards so that its signature is valid
         // and the date is what gets it refused.
         u["auth_date"] = std::numeric_limits<std::int64_t>::min();
         sign_widget(u);
       },
       at(kAuthDate), TelegramAuthError::stale},
      {"no hash", [](json& u) { u.erase("hash"); }, at(kAuthDate), TelegramAuthError::malformed},
      {"hash not hex", [](json& u) { u["hash"] = std::string(64, 'z'); }, at(kAuthDate),
       TelegramAuthError::malformed},
      {"short hash", [](json& u) { u["hash"] = "abcd"; }, at(kAuthDate),
       TelegramAuthError::malformed},
      {"nested object", [](json& u) { u["extra"] = json::object(); }, at(kAuthDate),
       TelegramAuthError::malformed},
      {"fractional number", [](json& u) { u["id"] = 1.5; }, at(kAuthDate),
       TelegramAuthError::malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new object for each case, so no change carries over into the next one.
    auto user = widget_user();
    c.change(user);
    auto result = verify_login_widget(user, c.check);
    // Fatal on purpose: error() below may be read only when the result holds no identity.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
  // Valid JSON that is not an object is refused as well; which error it gives is left open here.
  EXPECT_FALSE(verify_login_widget(json::array(), at(kAuthDate)));
}

TEST(TelegramWebApp, AcceptsSignedLaunchDataInAnyOrder) {
  // Both strings hold the same four pairs and the same hash, once with the hash last and once in
  // reverse order, so the order in the query string must not affect the signature.
  for (const auto& data :
       {init_data({std::string(kQueryId), std::string(kUser), kAuthDatePair, kHashPair}),
        init_data({kHashPair, kAuthDatePair, std::string(kUser), std::string(kQueryId)})}) {
    SCOPED_TRACE(data);
    auto identity = verify_webapp_init_data(data, at(kAuthDate + 10));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->id, 424242);
    EXPECT_EQ(identity->display_name(), "Ada Lovelace");
  }
}

TEST(TelegramWebApp, RefusesTamperedStaleAndMalformedData) {
  const std::string good_user(kUser);
  std::string other_user = good_user;
  // Swaps six digits for six others inside the encoded text, which leaves the escapes and the JSON
  // intact. Only the signature can reveal the change.
  other_user.replace(other_user.find("424242"), 6, "424243");
  struct Case {
    const char* label;
    std::string data;
    TelegramCheck check;
    TelegramAuthError expected;
  };
  // The widget scheme case signs the right fields, decoded, sorted and joined by newlines, with
  // the right token but through the login widget's function. Its refusal shows that a hash made
  // for one scheme is not accepted by the other. The duplicate case repeats an identical pair, so
  // a repeated name is malformed even when both values agree.
  const std::vector<Case> cases = {
      {"changed user", init_data({std::string(kQueryId), other_user, kAuthDatePair, kHashPair}),
       at(kAuthDate), TelegramAuthError::bad_signature},
      {"widget scheme hash",
       init_data(
           {std::string(kQueryId), good_user, kAuthDatePair,
            "hash=" +
                telegram_widget_hash(
                    "auth_date=" + std::to_string(kAuthDate) +
                        "\nquery_id=AAHdF6IQAAAAAN0XohDhrOrc\nuser=" +
                        R"({"id":424242,"first_name":"Ada","last_name":"Lovelace","username":"ada","language_code":"en"})",
                    kBotToken)}),
       at(kAuthDate), TelegramAuthError::bad_signature},
      {"stale", init_data({std::string(kQueryId), good_user, kAuthDatePair, kHashPair}),
       at(kAuthDate + 86401), TelegramAuthError::stale},
      {"duplicate field",
       init_data({std::string(kQueryId), good_user, kAuthDatePair, kAuthDatePair, kHashPair}),
       at(kAuthDate), TelegramAuthError::malformed},
      {"no hash", init_data({std::string(kQueryId), good_user, kAuthDatePair}), at(kAuthDate),
       TelegramAuthError::malformed},
      {"broken escape", init_data({"query_id=%ZZ", good_user, kAuthDatePair, kHashPair}),
       at(kAuthDate), TelegramAuthError::malformed},
      {"empty", "", at(kAuthDate), TelegramAuthError::malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty string and a broken escape must come back as errors like the rest, not as
    // exceptions, which would fail the test here.
    auto result = verify_webapp_init_data(c.data, c.check);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
}

}  // namespace
}  // namespace pelko
