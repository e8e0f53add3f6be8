#pragma once
// The Set-Cookie lines of the session cookie.
#include <chrono>
#include <string>
#include <string_view>

namespace pelko {

// HttpOnly keeps page script (and anything injected into it) away from the
// token; SameSite=Lax stops other sites from riding the session on posts.
std::string session_cookie(std::string_view token, std::chrono::seconds max_age, bool secure);
std::string expired_session_cookie(bool secure);

}  // namespace pelko
