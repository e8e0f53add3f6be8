/*
 * Builds the Set-Cookie values that set and clear the session cookie.
 */
#include "auth/session_cookie.hpp"

#include "auth/sessions.hpp"

namespace pelko {

namespace {

std::string attributes(bool secure) {
  return std::string("; Path=/; HttpOnly; SameSite=Lax") + (secure ? "; Secure" : "");
}

}  // namespace

std::string session_cookie(std::string_view token, std::chrono::seconds max_age, bool secure) {
  return std::string(kSessionCookie) + "=" + std::string(token) +
         "; Max-Age=" + std::to_string(max_age.count()) + attributes(secure);
}

std::string expired_session_cookie(bool secure) {
  // Max-Age=0 makes the browser drop the cookie, provided name and Path match those it was set
  // with.
  return std::string(kSessionCookie) + "=; Max-Age=0" + attributes(secure);
}

}  // namespace pelko
