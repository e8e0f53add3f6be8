/*
 * Walks the Cookie headers in turn and each header's pairs from left to right, so the first pair
 * with exactly the wanted name wins, even when its value is empty.
 */
#include "http/cookies.hpp"
#include "util/text.hpp"

namespace pelko {

namespace {

using text::trim_blanks;

std::optional<std::string_view> find_in(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semicolon = header.find(';');
    const auto pair = trim_blanks(header.substr(0, semicolon));
    // Moved on before the tests, or the continue below would loop forever.
    header =
        semicolon == std::string_view::npos ? std::string_view{} : header.substr(semicolon + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || trim_blanks(pair.substr(0, eq)) != name) continue;
    auto value = trim_blanks(pair.substr(eq + 1));
    // The size test keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> cookie_value(const http::Request& req, std::string_view name) {
  const auto [begin, end] = req.headers.equal_range("Cookie");
  for (auto it = begin; it != end; ++it) {
    if (auto value = find_in(it->second, name)) return value;
  }
  return std::nullopt;
}

}  // namespace pelko
