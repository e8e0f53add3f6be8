#pragma once
#include <string>
#include <string_view>

#include "pelko/result.hpp"

namespace pelko {

// Must be called once before any other auth function (libsodium set-up).
Status init_crypto();

// Argon2id, self-describing hash text (algorithm, cost and salt included), so
// that raising the cost later keeps old hashes verifiable.
Result<std::string> hash_password(std::string_view password);
bool verify_password(std::string_view password, const std::string& hash);

// Rules for a new password; an error text for the user otherwise.
Status check_new_password(std::string_view password);

}  // namespace pelko
