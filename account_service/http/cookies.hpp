#pragma once
#include "http/message.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The value of cookie `name` from the request's Cookie header(s), as a view
// into `req`.
std::optional<std::string_view> cookie_value(const http::Request& req, std::string_view name);

}  // namespace pelko
