#pragma once
#include "http/message.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The value of cookie `name` from the request's Cookie header(s), as a view
// into `req`.
std::optional<std::string_view> cookie_value(const http::Request& req, std::string_view name);

// HttpOnly keeps page script (and anything injected into it) away from the
// token; SameSite=Lax stops other sites from riding the session on posts.
std::string session_cookie(std::string_view token, std::chrono::seconds max_age, bool secure);
std::string expired_session_cookie(bool secure);

}  // namespace pelko
