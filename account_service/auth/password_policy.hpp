#pragma once
// What a new password must be: long enough, not absurdly long, plain text,
// and not one an attacker tries first (a very common password, one repeated
// character, or the account's own e-mail address). No composition rules:
// they push people to predictable patterns without adding strength.
#include <string_view>

#include "pelko/result.hpp"

namespace pelko {

inline constexpr std::size_t kMinPasswordChars = 8;
inline constexpr std::size_t kMaxPasswordChars = 256;

// An error text for the user, else success. `email` may be empty.
Status check_password_policy(std::string_view password, std::string_view email);

}  // namespace pelko
