/*
 * Loads RSA public keys and turns a signed token into an identity, or into the first reason for
 * refusing it. A key set is built once from JWKS or PEM text and is only read during verification,
 * which splits the token, picks a key by "kid" and checks the signature before it looks at the
 * issuer, audience and times. That order matters: until the signature holds, the claims are
 * unproven text. JSON is parsed without exceptions, so bad input comes back as an error value.
 */
#include "auth/google_id_token.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "auth/crypto.hpp"

namespace pelko {

namespace {

using nlohmann::json;
using Outcome = std::expected<GoogleIdentity, GoogleTokenError>;

// Checked before any decoding, so an oversized token costs no base64 or JSON work.
constexpr std::size_t kMaxTokenBytes = 16 * 1024;

// Takes over the caller's reference; the key is freed when the last copy of the pointer goes.
std::shared_ptr<EVP_PKEY> wrap(EVP_PKEY* key) {
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// Builds a public key from the modulus "n" and exponent "e", both big-endian bytes in base64url.
// The common exponent "AQAB" decodes to 01 00 01, which is 65537. A field that is missing, not a
// string, undecodable or empty is an error.
Result<std::shared_ptr<EVP_PKEY>> rsa_from_jwk(const json& jwk) {
  auto text = [&jwk](const char* name) -> std::optional<std::string> {
    const auto it = jwk.find(name);
    if (it == jwk.end() || !it->is_string()) return std::nullopt;
    return base64url_decode(it->get<std::string>());
  };
  const auto n = text("n");
  const auto e = text("e");
  if (!n || !e || n->empty() || e->empty())
    return fail("an RSA key needs base64url \"n\" and \"e\"");
  BIGNUM* bn_n = BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()),
                           static_cast<int>(n->size()), nullptr);
  BIGNUM* bn_e = BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()),
                           static_cast<int>(e->size()), nullptr);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  // The chain stops at the first failure, leaving later pointers null. The builder refers to the
  // two numbers until OSSL_PARAM_BLD_to_param has run, so nothing may be freed before this
  // expression ends. The cleanup below then runs on success and failure alike, which works because
  // these OpenSSL free functions accept null.
  const bool ok = bn_n != nullptr && bn_e != nullptr && build != nullptr && ctx != nullptr &&
                  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, bn_n) == 1 &&
                  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, bn_e) == 1 &&
                  (params = OSSL_PARAM_BLD_to_param(build)) != nullptr &&
                  EVP_PKEY_fromdata_init(ctx) == 1 &&
                  EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(bn_n);
  BN_free(bn_e);
  if (!ok || key == nullptr) return fail("an RSA key could not be built from \"n\" and \"e\"");
  return wrap(key);
}

std::optional<json> decode_part(std::string_view part) {
  const auto bytes = base64url_decode(part);
  if (!bytes) return std::nullopt;
  // With exceptions off, a syntax error yields a discarded value, which is not an object and so
  // fails the next test.
  auto doc = json::parse(*bytes, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  return doc;
}

std::optional<std::int64_t> time_claim(const json& claims, const char* name) {
  const auto it = claims.find(name);
  if (it == claims.end()) return std::nullopt;
  // A time beyond the range of whole seconds counts as that end of it.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // This test comes before is_number_integer, which is also true for unsigned values; reading 2^63
  // as signed there would turn a far future time negative.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    const double value = it->get<double>();
    // Converting an out-of-range double to an integer is undefined, so the bounds are tested
    // first. 2^63 is the first value too large, hence >=; -2^63 still fits, hence <. Fractions are
    // cut toward zero: 1000.9 gives 1000.
    if (value >= 0x1p63) return kMax;
    if (value < -0x1p63) return kMin;
    return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

// The text under `name`, or empty when absent or not a text.
std::string text_of(const json& doc, const char* name) {
  const auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool verify_rs256(EVP_PKEY* key, std::string_view signed_part, std::string_view signature) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) return false;
  const bool ok =
      EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(signed_part.data()),
                       signed_part.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace

Result<GoogleKeySet> GoogleKeySet::load(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return fail("cannot read Google key file " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  auto keys = parse(text.str());
  if (!keys) return fail(file.string() + ": " + keys.error());
  return keys;
}

// A PEM marker anywhere in the text selects the single-key form, and the key then goes into
// any_kid_, leaving keys_ empty. Otherwise the text must be JWKS.
Result<GoogleKeySet> GoogleKeySet::parse(std::string_view text) {
  GoogleKeySet set;
  if (text.find("-----BEGIN") != std::string_view::npos) {
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    EVP_PKEY* key = bio == nullptr ? nullptr : PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
      EVP_PKEY_free(key);
      return fail("the PEM text is not an RSA public key");
    }
    set.any_kid_ = wrap(key);
    return set;
  }
  const auto doc = json::parse(text, nullptr, false);
  // The order of these tests matters: operator[] on a const json requires the key to exist, so
  // contains must come first.
  if (!doc.is_object() || !doc.contains("keys") || !doc["keys"].is_array()) {
    return fail("expected a JWKS document ({\"keys\": [...]}) or a PEM public key");
  }
  for (const auto& jwk : doc["keys"]) {
    // Entries of another key type or algorithm are skipped, but a broken RSA entry fails the whole
    // load. A missing "alg" is accepted. If two entries share a "kid", the later one replaces the
    // earlier.
    if (!jwk.is_object() || text_of(jwk, "kty") != "RSA") continue;
    if (jwk.contains("alg") && jwk["alg"] != "RS256") continue;
    if (!jwk.contains("kid") || !jwk["kid"].is_string())
      return fail("every RSA key needs a \"kid\"");
    auto key = rsa_from_jwk(jwk);
    if (!key) return fail(key.error());
    set.keys_[jwk["kid"].get<std::string>()] = *key;
  }
  if (set.keys_.empty()) return fail("the JWKS document holds no RS256 key");
  return set;
}

// The returned pointer is borrowed: it stays valid only while this set, or a copy sharing the key,
// is alive. Null means that no key matches.
EVP_PKEY* GoogleKeySet::find(std::string_view kid) const {
  if (any_kid_) return any_kid_.get();
  const auto it = keys_.find(kid);
  return it == keys_.end() ? nullptr : it->second.get();
}

Outcome verify_google_id_token(std::string_view token, const GoogleKeySet& keys,
                               const GoogleTokenCheck& check) {
  if (token.empty() || token.size() > kMaxTokenBytes)
    return std::unexpected(GoogleTokenError::malformed);
  // Exactly two dots are required. For "a.b.c" they sit at 1 and 3, giving the parts "a", "b" and
  // "c"; the signature covers "a.b", the encoded text as received, not the decoded JSON.
  const auto dot1 = token.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    return std::unexpected(GoogleTokenError::malformed);
  }
  const auto header = decode_part(token.substr(0, dot1));
  const auto claims = decode_part(token.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto signature = base64url_decode(token.substr(dot2 + 1));
  if (!header || !claims || !signature) return std::unexpected(GoogleTokenError::malformed);
  // The algorithm is fixed here, never taken from the token ("none", HS256).
  if (text_of(*header, "alg") != "RS256") return std::unexpected(GoogleTokenError::malformed);

  // A token without a "kid" looks up the empty name, which still finds a PEM key.
  const std::string kid = text_of(*header, "kid");
  EVP_PKEY* key = keys.find(kid);
  if (key == nullptr) return std::unexpected(GoogleTokenError::unknown_key);
  if (!verify_rs256(key, token.substr(0, dot2), *signature)) {
    return std::unexpected(GoogleTokenError::bad_signature);
  }

  const auto iss = text_of(*claims, "iss");
  if (iss != "accounts.google.com" && iss != "https://accounts.google.com") {
    return std::unexpected(GoogleTokenError::wrong_issuer);
  }
  // One accepted id is enough when "aud" is an array. An empty audience list in the check refuses
  // every token.
  bool audience_ok = false;
  const auto aud = claims->find("aud");
  auto accepted = [&check](const json& value) {
    if (!value.is_string()) return false;
    for (const auto& id : check.audiences) {
      if (value.get_ref<const std::string&>() == id) return true;
    }
    return false;
  };
  if (aud != claims->end()) {
    if (aud->is_array()) {
      for (const auto& item : *aud) audience_ok = audience_ok || accepted(item);
    } else {
      audience_ok = accepted(*aud);
    }
  }
  if (!audience_ok) return std::unexpected(GoogleTokenError::wrong_audience);

  // "exp" is required, while "iat" and "nbf" count only if present. With now 1000 and leeway 60,
  // an expiry of 940 is refused and 941 passes; an issue time of 1060 passes and 1061 is refused.
  const auto exp = time_claim(*claims, "exp");
  if (!exp) return std::unexpected(GoogleTokenError::malformed);
  // The leeway goes on the clock's side: an expiry near the end of the range
  // must not overflow into the past.
  if (*exp <= check.now - check.leeway_seconds) return std::unexpected(GoogleTokenError::expired);
  if (const auto iat = time_claim(*claims, "iat"); iat && *iat > check.now + check.leeway_seconds) {
    return std::unexpected(GoogleTokenError::not_yet_valid);
  }
  if (const auto nbf = time_claim(*claims, "nbf"); nbf && *nbf > check.now + check.leeway_seconds) {
    return std::unexpected(GoogleTokenError::not_yet_valid);
  }

  GoogleIdentity identity;
  identity.subject = text_of(*claims, "sub");
  identity.email = text_of(*claims, "email");
  identity.name = text_of(*claims, "name");
  const auto verified = claims->find("email_verified");
  // Both the boolean true and the text "true" count; anything else leaves the address unverified,
  // and the token is still accepted. The caller has to look at this flag before relying on the
  // email.
  identity.email_verified =
      verified != claims->end() && ((verified->is_boolean() && verified->get<bool>()) ||
                                    (verified->is_string() && *verified == "true"));
  // An identity without a subject is refused even when correctly signed, since the subject is the
  // stable account id.
  if (identity.subject.empty()) return std::unexpected(GoogleTokenError::malformed);
  return identity;
}

}  // namespace pelko
