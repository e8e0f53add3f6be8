#pragma once
// Six-digit sign-in codes: random, single use, short-lived, and stored only
// as a digest bound to their user. Delivery is separate (code_delivery.hpp).
#include <cstdint>
#include <string>
#include <string_view>

namespace pelko {

inline constexpr int kSecondFactorDigits = 6;
// Wrong guesses a code survives before it is withdrawn.
inline constexpr int kSecondFactorMaxAttempts = 5;

struct IssuedCode {
  std::string code;    // goes to the user once, never to the log or the store
  std::string digest;  // what the store keeps
};

IssuedCode issue_second_factor_code(std::int64_t user_id);
std::string second_factor_digest(std::int64_t user_id, std::string_view code);
// Exactly six ASCII digits.
bool well_formed_second_factor_code(std::string_view code);

}  // namespace pelko
