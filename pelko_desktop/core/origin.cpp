#include "core/origin.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/ascii.hpp"

namespace pelko {
namespace {

// Expects the scheme in lower case; split_origin lowers it before asking.
std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

bool is_scheme(std::string_view scheme) {
  // The cast is needed because the character tests are undefined for negative values, which a
  // non-ASCII char can have.
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

// Host names and IPv4 addresses: labels of letters, digits and hyphens.
// Anything else (percent-encoding, "@", "\", non-ASCII) is refused rather
// than interpreted, so no client can reach a host other than the one read
// here.
bool is_plain_host(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.find("..") != std::string_view::npos) {
    return false;
  }
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  return true;
}

bool is_ipv6_literal(std::string_view inner) {
  if (inner.empty()) return false;
  for (char c : inner) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  }
  return inner.find(':') != std::string_view::npos;
}

// Up to five digits, at most 65535.
std::optional<int> parse_port(std::string_view digits) {
  // Five digits reach at most 99999, so the sum cannot overflow an int before the range check.
  if (digits.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<OriginParts> split_origin(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || !is_scheme(url.substr(0, colon))) return std::nullopt;
  // An address without an authority, such as a mailto: one, stops here.
  if (url.substr(colon + 1, 2) != "//") return std::nullopt;
  OriginParts parts;
  Origin& origin = parts.origin;
  origin.scheme = ascii::to_lower(url.substr(0, colon));
  origin.port = default_port(origin.scheme);

  const std::size_t authority_start = colon + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", authority_start), url.size());
  const std::string_view authority = url.substr(authority_start, authority_end - authority_start);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // user-info

  std::string_view host;
  std::optional<std::string_view> port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !is_ipv6_literal(authority.substr(1, close - 1))) {
      return std::nullopt;
    }
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      // Only a port may follow the bracket: "[::1]:80" is read, "[::1]x" is not.
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const std::size_t port_colon = authority.find(':');
    // Without a colon the host is the whole authority. A second colon ends up in the port text,
    // where parse_port refuses it.
    host = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos) port = authority.substr(port_colon + 1);
    if (!is_plain_host(host)) return std::nullopt;
  }
  // "host:" with no digits keeps the default port.
  if (port && !port->empty()) {
    origin.port = parse_port(*port);
    if (!origin.port) return std::nullopt;
  }
  origin.host = ascii::to_lower(host);
  // This is a view into url, so it lasts only as long as the caller's text.
  parts.rest = url.substr(authority_end);
  return parts;
}

std::optional<Origin> Origin::of(std::string_view url) {
  auto parts = split_origin(url);
  if (!parts) return std::nullopt;
  return std::move(parts->origin);
}

bool same_origin(std::string_view a, std::string_view b) {
  const auto first = Origin::of(a);
  // first must be tested, because two empty optionals compare equal and two unreadable texts would
  // then pass as one origin.
  return first && Origin::of(b) == first;
}

std::string Origin::serialize() const {
  std::string out = scheme + "://" + host;
  // A scheme without a default port keeps any port that was written.
  if (port && port != default_port(scheme)) out += ":" + std::to_string(*port);
  return out;
}

}  // namespace pelko
