/*
 * Signs identity tokens with an RSA key generated in memory and writes out its public half as JWKS
 * or PEM. Tests give that text to the key parser and the signed token to the verifier, so both
 * sides stem from one key. The claim set built here is valid as it stands, and tests alter it
 * before signing.
 */
#include "google_test_keys.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "auth/crypto.hpp"

namespace pelko::test {

namespace {

// OpenSSL allocates the number, and it must be freed here. The bytes come out big-endian without
// leading zeros, the form a JWK needs for n and e.
std::string bn_bytes(const EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("key parameter");
  std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(bn);
  return out;
}

}  // namespace

TestSigningKey::TestSigningKey(std::string kid)
    : kid_(std::move(kid)), key_(EVP_RSA_gen(2048), EVP_PKEY_free) {
  if (!key_) throw std::runtime_error("RSA key generation failed");
}

nlohmann::json TestSigningKey::jwk() const {
  return {{"kty", "RSA"},
          {"alg", "RS256"},
          {"use", "sig"},
          {"kid", kid_},
          {"n", base64url_encode(bn_bytes(key_.get(), OSSL_PKEY_PARAM_RSA_N))},
          {"e", base64url_encode(bn_bytes(key_.get(), OSSL_PKEY_PARAM_RSA_E))}};
}

std::string TestSigningKey::jwks() const { return nlohmann::json{{"keys", {jwk()}}}.dump(); }

std::string TestSigningKey::pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key_.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The data pointer refers to memory owned by the BIO, so the text is copied before BIO_free.
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

// The alg argument changes only the header; the signature is RSA with SHA-256 whatever it says.
// That lets a test pair a correct signature with a wrong algorithm name.
std::string TestSigningKey::sign(const nlohmann::json& claims, const std::string& alg) const {
  const nlohmann::json header = {{"alg", alg}, {"kid", kid_}, {"typ", "JWT"}};
  const std::string signed_part =
      base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t size = 0;
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_.get());
  // Without an output buffer this call just reports the largest possible signature size; the
  // second call signs and sets the real size.
  EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(signed_part.data()),
                 signed_part.size());
  std::string signature(size, '\0');
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                 reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size());
  EVP_MD_CTX_free(ctx);
  signature.resize(size);
  return signed_part + "." + base64url_encode(signature);
}

// Issued 10 seconds before now and expiring 3590 seconds after it, a lifetime of one hour with now
// inside it.
nlohmann::json google_claims(const std::string& audience, std::int64_t now,
                             const std::string& email) {
  return {{"iss", "https://accounts.google.com"},
          {"aud", audience},
          {"azp", audience},
          {"sub", "110169484474386276334"},
          {"email", email},
          {"email_verified", true},
          {"name", "Ada Lovelace"},
          {"iat", now - 10},
          {"exp", now + 3590}};
}

}  // namespace pelko::test
