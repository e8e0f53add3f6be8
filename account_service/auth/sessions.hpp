#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "pelko/result.hpp"
#include "store/store.hpp"

namespace pelko {

inline constexpr std::string_view kSessionCookie = "pelko_session";

struct NewSession {
  std::string token;  // goes to the client once, in the cookie
  std::int64_t expires_at = 0;
};

// Sessions are random 256-bit tokens; the store keeps only their BLAKE2b
// digest, so a leaked database does not hand out live sessions.
class SessionManager {
 public:
  SessionManager(Store& store, std::chrono::seconds ttl) : store_(store), ttl_(ttl) {}

  Result<NewSession> create(std::int64_t user_id);
  // The user of a live session; nullopt for an unknown, malformed or expired
  // token. Store failures are errors, not guests.
  Result<std::optional<User>> resolve(std::string_view token);
  Status revoke(std::string_view token);

  std::chrono::seconds ttl() const { return ttl_; }

  static std::string digest(std::string_view token);
  static bool well_formed(std::string_view token);

 private:
  Store& store_;
  std::chrono::seconds ttl_;
};

}  // namespace pelko
