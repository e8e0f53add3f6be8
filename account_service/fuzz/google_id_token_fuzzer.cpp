// Google identity tokens as the sign-in route checks them, and the key file
// the service loads for the check. The first byte picks what the rest is: a
// token as sent (which stops at the signature check), claims that the fuzzer
// signs with its own key (so that the checks after the signature are read
// too), or a key file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/google_id_token.hpp"
#include "google_test_keys.hpp"

namespace {

using namespace pelko;

// The service's clock; the accepted client id.
constexpr std::int64_t kNow = 1'766'000'000;
constexpr std::string_view kClientId = "fuzz-client.apps.googleusercontent.com";

void require(bool holds) {
  if (!holds) __builtin_trap();
}

const test::TestSigningKey& signing_key() {
  static const test::TestSigningKey key("fuzz-key");
  return key;
}

const GoogleKeySet& keys() {
  static const GoogleKeySet keys = *GoogleKeySet::parse(signing_key().jwks());
  return keys;
}

void check(std::string_view token) {
  const GoogleTokenCheck check{{std::string(kClientId)}, kNow, 60};
  if (const auto identity = verify_google_id_token(token, keys(), check)) {
    require(!identity->subject.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      check(rest);
      break;
    case 1:
      if (const auto claims = nlohmann::json::parse(rest, nullptr, false); claims.is_object()) {
        check(signing_key().sign(claims));
      }
      break;
    default:
      if (const auto parsed = GoogleKeySet::parse(rest)) (void)parsed->find("fuzz-key");
      break;
  }
  return 0;
}
