#pragma once
// Google's identity token: an RS256-signed JWT. The service checks the
// signature against keys it was given (a JWKS document or a PEM public key
// in a file named in the config), then the audience, issuer and lifetime.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelko/result.hpp"

typedef struct evp_pkey_st EVP_PKEY;

namespace pelko {

struct GoogleIdentity {
  std::string subject;  // "sub": Google's stable account id
  std::string email;
  bool email_verified = false;
  std::string name;
};

enum class GoogleTokenError {
  malformed,    // not three base64url parts of JSON, or not RS256
  unknown_key,  // no configured key has the token's "kid"
  bad_signature,
  wrong_audience,
  wrong_issuer,
  expired,
  not_yet_valid,
};

class GoogleKeySet {
 public:
  // A JWKS document ({"keys": [{"kty": "RSA", "kid", "n", "e"}...]}) or a
  // PEM public key; the format is told by the content.
  static Result<GoogleKeySet> load(const std::filesystem::path& file);
  static Result<GoogleKeySet> parse(std::string_view text);

  // The key named `kid`; with a single PEM key, that key whatever the kid.
  EVP_PKEY* find(std::string_view kid) const;
  std::size_t size() const { return keys_.size(); }

 private:
  using KeyPtr = std::shared_ptr<EVP_PKEY>;
  std::map<std::string, KeyPtr, std::less<>> keys_;
  KeyPtr any_kid_;
};

struct GoogleTokenCheck {
  std::vector<std::string> audiences;  // the OAuth client ids accepted
  std::int64_t now = 0;                // Unix seconds
  std::int64_t leeway_seconds = 60;
};

std::expected<GoogleIdentity, GoogleTokenError> verify_google_id_token(
    std::string_view token, const GoogleKeySet& keys, const GoogleTokenCheck& check);

}  // namespace pelko
