#pragma once
// A locally generated RSA key that signs Google-style identity tokens in
// tests, and the JWKS and PEM texts the service reads to check them.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace pelko::test {

class TestSigningKey {
 public:
  explicit TestSigningKey(std::string kid);
  const std::string& kid() const { return kid_; }
  nlohmann::json jwk() const;
  std::string jwks() const;  // a JWKS document holding this key
  std::string pem() const;   // the public key as PEM
  // header.claims.signature with {"alg": alg, "kid": kid, "typ": "JWT"}.
  std::string sign(const nlohmann::json& claims, const std::string& alg = "RS256") const;

 private:
  std::string kid_;
  std::shared_ptr<EVP_PKEY> key_;
};

// Claims of a valid token for `audience` issued at `now`.
nlohmann::json google_claims(const std::string& audience, std::int64_t now,
                             const std::string& email = "ada@example.org");

}  // namespace pelko::test
