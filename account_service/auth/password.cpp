/*
 * Wraps libsodium's password hashing: one call turns a password into storable text and another
 * checks a password against that text.
 */
#include "auth/password.hpp"

#include <sodium.h>

#include "auth/password_policy.hpp"

namespace pelko {

Status init_crypto() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  return {};
}

Result<std::string> hash_password(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return fail("password hashing ran out of memory");
  }
  return std::string(out);
}

bool verify_password(std::string_view password, const std::string& hash) {
  // Text too long for the library's buffer, terminator included, cannot have come from
  // hash_password.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The empty e-mail skips the policy's address comparison.
Status check_new_password(std::string_view password) { return check_password_policy(password, ""); }

}  // namespace pelko
