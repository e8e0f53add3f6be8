#include "core/url_scope.hpp"

#include <cctype>
#include <optional>

#include "core/ascii.hpp"

namespace pelko {
namespace {

// The parts of an absolute http(s) URL that decide where a request goes.
struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 literals keep their brackets
  int port = 0;        // the scheme's default when none is written
  std::string path;    // "/" at least; query and fragment included
};

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Host names and IPv4 addresses: labels of letters, digits and hyphens.
// Anything else (percent-encoding, "@", "\", non-ASCII) is refused rather
// than interpreted, so the bridge and this check can never disagree on the
// host a request goes to.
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

std::optional<ParsedUrl> parse_url(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '\\') return std::nullopt;
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return std::nullopt;
  }
  for (char c : url.substr(0, colon)) {
    if (!is_scheme_char(c)) return std::nullopt;
  }
  ParsedUrl parsed;
  parsed.scheme = ascii::to_lower(url.substr(0, colon));
  if (parsed.scheme == "http") {
    parsed.port = 80;
  } else if (parsed.scheme == "https") {
    parsed.port = 443;
  } else {
    return std::nullopt;
  }
  if (url.substr(colon + 1, 2) != "//") return std::nullopt;

  const std::size_t authority_start = colon + 3;
  const std::size_t authority_end = url.find_first_of("/?#", authority_start);
  const std::string_view authority = url.substr(
      authority_start,
      authority_end == std::string_view::npos ? url.npos : authority_end - authority_start);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // user-info

  std::string_view host_part;
  std::string_view port_part;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !is_ipv6_literal(authority.substr(1, close - 1))) {
      return std::nullopt;
    }
    host_part = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      has_port = true;
      port_part = rest.substr(1);
    }
  } else {
    const std::size_t port_colon = authority.find(':');
    host_part = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos) {
      has_port = true;
      port_part = authority.substr(port_colon + 1);
    }
    if (!is_plain_host(host_part)) return std::nullopt;
  }
  if (has_port && !port_part.empty()) {
    if (port_part.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : port_part) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port > 65535) return std::nullopt;
    parsed.port = port;
  }
  parsed.host = ascii::to_lower(host_part);

  const std::string_view rest =
      authority_end == std::string_view::npos ? std::string_view{} : url.substr(authority_end);
  parsed.path = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
  return parsed;
}

bool matches(std::string_view pattern, const ParsedUrl& url) {
  const auto base = parse_url(pattern);
  if (!base) return false;
  if (base->scheme != url.scheme || base->host != url.host || base->port != url.port) {
    return false;
  }
  // The path part of the pattern: "/*" admits every path; a trailing "*" is a
  // prefix; anything else must match exactly.
  const std::string& glob = base->path;
  if (!glob.empty() && glob.back() == '*') {
    return url.path.starts_with(std::string_view(glob).substr(0, glob.size() - 1));
  }
  return url.path == glob;
}

}  // namespace

UrlScope::UrlScope(std::vector<std::string> allow_patterns)
    : patterns_(std::move(allow_patterns)) {}

bool UrlScope::allows(std::string_view url) const {
  const auto parsed = parse_url(url);
  if (!parsed) return false;
  for (const std::string& pattern : patterns_) {
    if (matches(pattern, *parsed)) return true;
  }
  return false;
}

std::string scope_refusal(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

}  // namespace pelko
