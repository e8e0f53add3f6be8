#include "auth/second_factor.hpp"

#include <sodium.h>

#include "auth/crypto.hpp"

namespace pelko {

IssuedCode issue_second_factor_code(std::int64_t user_id) {
  // Uniform over 000000..999999 (no modulo bias).
  const auto value = randombytes_uniform(1'000'000);
  std::string code = std::to_string(value);
  code.insert(0, static_cast<std::size_t>(kSecondFactorDigits) - code.size(), '0');
  return {code, second_factor_digest(user_id, code)};
}

std::string second_factor_digest(std::int64_t user_id, std::string_view code) {
  // Bound to the user so a digest copied to another account is useless.
  return token_digest("2fa:" + std::to_string(user_id) + ":" + std::string(code));
}

bool well_formed_second_factor_code(std::string_view code) {
  if (code.size() != static_cast<std::size_t>(kSecondFactorDigits)) return false;
  for (char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace pelko
