#include "core/url_scope.hpp"

#include <optional>

#include "core/origin.hpp"

namespace pelko {
namespace {

// The parts of an absolute http(s) URL that decide where a request goes.
struct ScopedUrl {
  Origin origin;
  std::string path;  // "/" at least; query and fragment included
};

// White space, controls and "\" anywhere are refused: clients read them in
// different ways, and this check must never disagree with the bridge.
bool has_ambiguous_char(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '\\') return true;
  }
  return false;
}

std::optional<ScopedUrl> parse_url(std::string_view url) {
  if (has_ambiguous_char(url)) return std::nullopt;
  auto parts = split_origin(url);
  if (!parts || (parts->origin.scheme != "http" && parts->origin.scheme != "https")) {
    return std::nullopt;
  }
  const std::string_view rest = parts->rest;
  return ScopedUrl{std::move(parts->origin),
                   rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest)};
}

bool matches(std::string_view pattern, const ScopedUrl& url) {
  const auto base = parse_url(pattern);
  if (!base || base->origin != url.origin) return false;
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
