#include "shell/http_bridge/fetch_config.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string_view>

#include "core/ascii.hpp"

namespace pelko {
namespace {

using nlohmann::json;

bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_token_char(c); });
}

std::string_view trim_http_whitespace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool absent(const json& obj, const char* key) {
  return !obj.contains(key) || obj.at(key).is_null();
}

Result<std::string> parse_method(const json& cfg) {
  if (!cfg.contains("method") || !cfg.at("method").is_string())
    return fail("method must be a text");
  const auto& raw = cfg.at("method").get_ref<const std::string&>();
  if (!is_token(raw)) return fail("bad method \"" + raw + "\"");
  const std::string up = ascii::to_upper(raw);
  // Methods that tunnel or reflect the connection are never sent for the page.
  for (std::string_view forbidden : {"CONNECT", "TRACE", "TRACK"})
    if (up == forbidden) return fail("method " + up + " is not allowed");
  // The same normalisation a browser applies: only these are case-insensitive.
  for (std::string_view standard : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"})
    if (up == standard) return up;
  return raw;
}

Result<HeaderList> parse_headers(const json& cfg) {
  HeaderList headers;
  if (absent(cfg, "headers")) return headers;
  const json& list = cfg.at("headers");
  if (!list.is_array()) return fail("headers must be a list of [name, value] pairs");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& pair = list[i];
    const std::string where = "header " + std::to_string(i);
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return fail(where + " must be a [name, value] pair of texts");
    const auto& name = pair[0].get_ref<const std::string&>();
    const auto& value = pair[1].get_ref<const std::string&>();
    if (!is_token(name)) return fail(where + " has a malformed name \"" + name + "\"");
    // A line break in a value would let the page write headers of its own
    // choosing into the request.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return fail(where + " (" + name + ") has a line break or NUL in its value");
    // libcurl computes the length from the body; a differing one from the page
    // would desynchronise the connection.
    if (ascii::iequals(name, "Content-Length")) continue;
    headers.emplace_back(name, std::string(trim_http_whitespace(value)));
  }
  return headers;
}

Result<std::optional<std::vector<std::uint8_t>>> parse_body(const json& cfg) {
  if (absent(cfg, "data")) return std::optional<std::vector<std::uint8_t>>{};
  const json& data = cfg.at("data");
  if (!data.is_array()) return fail("data must be an array of bytes or null");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(data.size());
  for (const json& b : data) {
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return fail("data must be an array of bytes (integers 0 to 255)");
    bytes.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
  }
  return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

Result<std::optional<std::int64_t>> parse_count(const json& cfg, const char* key, std::int64_t min,
                                                const char* what) {
  if (absent(cfg, key)) return std::optional<std::int64_t>{};
  const json& v = cfg.at(key);
  if (!v.is_number_integer() || v.get<std::int64_t>() < min ||
      v.get<std::int64_t>() > std::numeric_limits<int>::max())
    return fail(std::string(key) + " must be " + what);
  return std::optional<std::int64_t>(v.get<std::int64_t>());
}

// A page-named proxy would carry the requests, and their cookies, to a host
// outside the scope; like "danger", it is not the page's to choose.
Status refuse_proxy(const json& cfg) {
  if (absent(cfg, "proxy")) return {};
  return fail("proxy is not allowed; requests go only to the allowed origins");
}

}  // namespace

Result<FetchConfig> parse_fetch_config(const json& cfg) {
  if (!cfg.is_object()) return fail("expected an object");
  FetchConfig out;

  auto method = parse_method(cfg);
  if (!method) return fail(method.error());
  out.method = *method;

  if (!cfg.contains("url") || !cfg.at("url").is_string() ||
      cfg.at("url").get_ref<const std::string&>().empty())
    return fail("url must be a non-empty text");
  out.url = cfg.at("url").get<std::string>();

  auto headers = parse_headers(cfg);
  if (!headers) return fail(headers.error());
  out.headers = std::move(*headers);

  auto body = parse_body(cfg);
  if (!body) return fail(body.error());
  out.body = std::move(*body);
  if (out.body && (out.method == "GET" || out.method == "HEAD"))
    return fail("a " + out.method + " request cannot have a body");

  auto redirects = parse_count(cfg, "maxRedirections", 0, "a whole number of 0 or more");
  if (!redirects) return fail(redirects.error());
  if (*redirects) out.max_redirections = static_cast<int>(**redirects);

  auto timeout = parse_count(cfg, "connectTimeout", 1, "a whole number of milliseconds above 0");
  if (!timeout) return fail(timeout.error());
  if (*timeout) out.connect_timeout_ms = static_cast<long>(**timeout);

  if (auto proxy = refuse_proxy(cfg); !proxy) return fail(proxy.error());

  // "danger" (skip certificate checks) is accepted for compatibility and never
  // honoured: the page must not be able to turn TLS verification off.
  return out;
}

}  // namespace pelko
