// URLs the page hands the host: the HTTP bridge's scope check, the origin
// reader under it, and the navigation decisions for the page's frames. The
// first byte says whether the navigation asks for a new window and whether
// the user clicked a link; the rest is the URL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/navigation_policy.hpp"
#include "core/origin.hpp"
#include "core/url_scope.hpp"

namespace {

using namespace pelko;

constexpr std::string_view kAppOrigin = "pelko://localhost";

void require(bool holds) {
  if (!holds) __builtin_trap();
}

const UrlScope& scope() {
  static const UrlScope scope(
      {"http://127.0.0.1:8787/*", "http://localhost:8787/*", "https://a.example/api/*"});
  return scope;
}

// A URL in scope belongs to one of the patterns' origins, and below the path
// its pattern names.
void check_scope(std::string_view url) {
  if (!scope().allows(url)) return;
  const auto parts = split_origin(url);
  require(parts.has_value());
  const auto origin = parts->origin.serialize();
  const bool service = origin == "http://127.0.0.1:8787" || origin == "http://localhost:8787";
  require(service || (origin == "https://a.example" && parts->rest.starts_with("/api/")));
}

void check_origin(std::string_view url) {
  const auto origin = Origin::of(url);
  require(same_origin(url, url) == origin.has_value());
  if (!origin) return;
  // The written form of an origin reads back as the same origin.
  require(Origin::of(origin->serialize()) == origin);
  const auto parts = split_origin(url);
  require(parts && parts->origin == *origin && url.ends_with(parts->rest));
}

void check_navigation(std::string_view url, std::uint8_t flags) {
  const NavigationRequest request{
      .url = std::string(url), .new_window = (flags & 1) != 0, .link_clicked = (flags & 2) != 0};
  const auto verdict = decide_navigation(kAppOrigin, request);
  // No frame opens a window of the app.
  if (request.new_window) require(verdict != NavigationVerdict::Allow);
  if (verdict == NavigationVerdict::OpenOutside) require(opens_outside(url));
  if (main_frame_may_load(kAppOrigin, url)) require(same_origin(url, kAppOrigin));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view url(reinterpret_cast<const char*>(data + 1), size - 1);
  check_scope(url);
  check_origin(url);
  check_navigation(url, data[0]);
  return 0;
}
