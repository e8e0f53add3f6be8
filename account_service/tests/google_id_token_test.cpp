// Identity tokens signed with a local test key: the signature, audience,
// issuer and lifetime are each checked, with keys given as JWKS or PEM.
#include <gtest/gtest.h>

#include <limits>

#include "auth/crypto.hpp"
#include "auth/google_id_token.hpp"
#include "google_test_keys.hpp"

namespace pelko {
namespace {

using nlohmann::json;
using test::google_claims;
using test::TestSigningKey;

// A fixed clock: token times are set relative to it and check() passes it to the verifier, so
// results do not depend on the day the tests run.
constexpr std::int64_t kNow = 1765800000;
const std::string kClientId =
    "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

// Generated on first use and then shared, because making an RSA key is slow and tokens and key
// sets must come from the same key.
const TestSigningKey& signing_key() {
  static const TestSigningKey key("test-key-1");
  return key;
}

// Goes through the JWKS text instead of building a key set directly, so the tests that use it also
// exercise the parser.
GoogleKeySet jwks_keys() {
  auto keys = GoogleKeySet::parse(signing_key().jwks());
  EXPECT_TRUE(keys) << keys.error();
  return *keys;
}

// The accepted audiences, the current time and the number 60. The "expired" case below sets exp to
// kNow - 61, one second more than that.
GoogleTokenCheck check() { return {{kClientId}, kNow, 60}; }

// Google uses both issuer spellings, with and without the scheme, so each must pass. The expected
// identity fields are the values that google_claims() fills in.
TEST(GoogleIdToken, AcceptsAValidTokenFromEitherIssuerAndKeyForm) {
  for (const char* issuer : {"accounts.google.com", "https://accounts.google.com"}) {
    SCOPED_TRACE(issuer);
    auto claims = google_claims(kClientId, kNow);
    claims["iss"] = issuer;
    auto identity = verify_google_id_token(signing_key().sign(claims), jwks_keys(), check());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->subject, "110169484474386276334");
    EXPECT_EQ(identity->email, "ada@example.org");
    EXPECT_TRUE(identity->email_verified);
    EXPECT_EQ(identity->name, "Ada Lovelace");
  }
  // An expiry at the end of the range has not passed.
  auto lasting = google_claims(kClientId, kNow);
  // Adding anything to the largest 64-bit value would overflow, and the token could then count as
  // long expired. The expiry comparison has to work without such a sum.
  lasting["exp"] = std::numeric_limits<std::int64_t>::max();
  EXPECT_TRUE(verify_google_id_token(signing_key().sign(lasting), jwks_keys(), check()));
  // A PEM public key carries no key id, while the token still names one in its header.
  // Verification must succeed all the same.
  auto pem_keys = GoogleKeySet::parse(signing_key().pem());
  ASSERT_TRUE(pem_keys) << pem_keys.error();
  EXPECT_TRUE(verify_google_id_token(signing_key().sign(google_claims(kClientId, kNow)), *pem_keys,
                                     check()));
}

TEST(GoogleIdToken, RefusesEveryFaultyToken) {
  // Because the kid matches, the key lookup succeeds and the refusal must come from the signature.
  // The "other-kid" case fails earlier, at the lookup, with unknown_key.
  static const TestSigningKey stranger("test-key-1");  // same kid, other key
  const auto good = signing_key().sign(google_claims(kClientId, kNow));
  // Applies the change before signing, so the signature is valid and the refusal can only come
  // from the changed claim.
  auto with_claims = [](const std::function<void(json&)>& change) {
    auto claims = google_claims(kClientId, kNow);
    change(claims);
    return signing_key().sign(claims);
  };
  // Claims swapped under a valid signature.
  const auto dot1 = good.find('.');
  const auto dot2 = good.find('.', dot1 + 1);
  auto forged_claims = google_claims(kClientId, kNow, "mallory@example.org");
  // Keeps the header with its dot and, from dot2 on, the dot with the old signature; only the
  // claims between them are replaced.
  const auto forged =
      good.substr(0, dot1 + 1) + base64url_encode(forged_claims.dump()) + good.substr(dot2);
  // The final dot leaves an empty signature, so the token still has three parts and differs from
  // the "two parts" case.
  const auto unsigned_token = base64url_encode(R"({"alg":"none","kid":"test-key-1"})") + "." +
                              base64url_encode(google_claims(kClientId, kNow).dump()) + ".";

  struct Case {
    const char* label;
    std::string token;
    // The exact error is compared, so a token that is refused for another reason than the intended
    // one also fails the test.
    GoogleTokenError expected;
  };
  // The "HS256 header" token still has a correct RSA signature, so the algorithm name alone gets
  // it refused. The extreme times guard the conversion to seconds: the largest unsigned value,
  // cast to a signed 64-bit integer, would become -1 and look long past, and converting 1e300
  // directly is undefined.
  const std::vector<Case> cases = {
      {"wrong audience",
       with_claims([](json& c) { c["aud"] = "other-client.apps.googleusercontent.com"; }),
       GoogleTokenError::wrong_audience},
      {"no audience", with_claims([](json& c) { c.erase("aud"); }),
       GoogleTokenError::wrong_audience},
      {"wrong issuer", with_claims([](json& c) { c["iss"] = "https://evil.example"; }),
       GoogleTokenError::wrong_issuer},
      {"expired", with_claims([](json& c) { c["exp"] = kNow - 61; }), GoogleTokenError::expired},
      {"issued in the future", with_claims([](json& c) { c["iat"] = kNow + 3600; }),
       GoogleTokenError::not_yet_valid},
      {"no expiry", with_claims([](json& c) { c.erase("exp"); }), GoogleTokenError::malformed},
      // Times beyond the range of whole seconds count as its ends.
      {"expired before any clock", with_claims([](json& c) { c["exp"] = -1e300; }),
       GoogleTokenError::expired},
      {"issued after every clock", with_claims([](json& c) { c["iat"] = 1e300; }),
       GoogleTokenError::not_yet_valid},
      {"issued beyond the integers",
       with_claims([](json& c) { c["nbf"] = std::numeric_limits<std::uint64_t>::max(); }),
       GoogleTokenError::not_yet_valid},
      {"forged claims", forged, GoogleTokenError::bad_signature},
      {"signed by another key", stranger.sign(google_claims(kClientId, kNow)),
       GoogleTokenError::bad_signature},
      {"unknown key id", TestSigningKey("other-kid").sign(google_claims(kClientId, kNow)),
       GoogleTokenError::unknown_key},
      {"alg none", unsigned_token, GoogleTokenError::malformed},
      {"HS256 header", signing_key().sign(google_claims(kClientId, kNow), "HS256"),
       GoogleTokenError::malformed},
      {"two parts", good.substr(0, dot2), GoogleTokenError::malformed},
      {"garbage", "not a token", GoogleTokenError::malformed},
  };
  const auto keys = jwks_keys();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = verify_google_id_token(c.token, keys, check());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
}

// In order: an empty file, an object without keys, an empty key list, a modulus that is not
// base64url, and PEM markers around text that is no key. Refusing them at parse time keeps an
// unusable key set from reaching token checks.
TEST(GoogleIdToken, KeyFilesThatCannotBeUsedAreRefused) {
  for (const char* text : {"", "{}", R"({"keys": []})",
                           R"({"keys": [{"kty": "RSA", "kid": "x", "n": "!!", "e": "AQAB"}]})",
                           "-----BEGIN PUBLIC KEY-----\nnope\n-----END PUBLIC KEY-----\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(GoogleKeySet::parse(text));
  }
}

}  // namespace
}  // namespace pelko
