/*
 * Decides from the address and two flags whether a navigation is allowed, refused or handed to the
 * default browser. The order of the tests matters: new windows come first, then the app's own
 * origin, then clicked links, then the documents sub-frames load without a click. Whatever passes
 * none of them is refused.
 */
#include "core/navigation_policy.hpp"

#include <array>

#include "core/ascii.hpp"
#include "core/origin.hpp"

namespace pelko {
namespace {

// The sign-in providers' frames (the identity button, the login widget).
constexpr std::array<std::string_view, 2> kSignInFrameOrigins{"https://accounts.google.com",
                                                              "https://oauth.telegram.org"};

}  // namespace

bool opens_outside(std::string_view url) {
  return ascii::istarts_with(url, "https://") || ascii::istarts_with(url, "http://") ||
         ascii::istarts_with(url, "mailto:");
}

bool main_frame_may_load(std::string_view app_origin, std::string_view url) {
  return same_origin(url, app_origin);
}

NavigationVerdict decide_navigation(std::string_view app_origin, const NavigationRequest& request) {
  const std::string_view url = request.url;
  const bool own = same_origin(url, app_origin);
  // No new window is ever allowed, not even on the app's own origin. An outside address still
  // needs a click to reach the browser.
  if (request.new_window) {
    return request.link_clicked && !own && opens_outside(url) ? NavigationVerdict::OpenOutside
                                                              : NavigationVerdict::Refuse;
  }
  if (own) return NavigationVerdict::Allow;
  // Clicked links are settled here, so a click on a sign-in address opens in the browser; the list
  // of frame origins below serves only loads without a click.
  if (request.link_clicked) {
    return opens_outside(url) ? NavigationVerdict::OpenOutside : NavigationVerdict::Refuse;
  }
  // A frame's own first document: previews are srcdoc or blob documents.
  if (url == "about:blank" || url == "about:srcdoc" || ascii::istarts_with(url, "blob:")) {
    return NavigationVerdict::Allow;
  }
  for (std::string_view origin : kSignInFrameOrigins) {
    if (same_origin(url, origin)) return NavigationVerdict::Allow;
  }
  return NavigationVerdict::Refuse;
}

}  // namespace pelko
