#include "core/content_policy.hpp"

#include <string_view>
#include <utility>

namespace pelko {
namespace {

// Google's identity library and Telegram's login and WebApp scripts; the
// identity library also fetches its status, styles and button frame from
// the same place.
constexpr std::string_view kSignInScripts =
    " https://accounts.google.com/gsi/client https://telegram.org/js/";
constexpr std::string_view kSignInStyles = " https://accounts.google.com/gsi/style";
constexpr std::string_view kSignInConnect = " https://accounts.google.com/gsi/";
constexpr std::string_view kSignInFrames =
    " https://accounts.google.com https://oauth.telegram.org";

}  // namespace

std::string content_security_policy(const ContentPolicySources& sources) {
  std::string connect = "'self'";
  for (const std::string& origin : sources.connect_origins) {
    // An origin with a quote, space or separator would rewrite the policy.
    if (origin.find_first_of(" ;,'\"\t\r\n") != std::string::npos || origin.empty()) continue;
    connect += " " + origin;
  }
  connect += kSignInConnect;

  std::string policy;
  const auto directive = [&policy](std::string_view name, std::string_view value) {
    if (!policy.empty()) policy += "; ";
    policy.append(name).append(" ").append(value);
  };
  directive("default-src", "'self'");
  directive("script-src", "'self'" + std::string(kSignInScripts));
  // Libraries set style attributes and inject style elements.
  directive("style-src", "'self' 'unsafe-inline'" + std::string(kSignInStyles));
  directive("font-src", "'self' data:");
  // Provider icons come from a configurable https base.
  directive("img-src", "'self' data: blob: https:");
  directive("media-src", "'self' data: blob:");
  directive("connect-src", connect);
  // Previews are sandboxed srcdoc or blob frames; never a frame of the app's
  // own origin, which would share the host's script interface.
  std::string frames = "blob:";
  if (!sources.page_origin.empty() &&
      sources.page_origin.find_first_of(" ;,'\"\t\r\n") == std::string::npos) {
    frames += " " + sources.page_origin + kPreviewFramePath;
  }
  directive("frame-src", frames + std::string(kSignInFrames));
  directive("worker-src", "'self' blob:");
  directive("object-src", "'none'");
  directive("base-uri", "'none'");
  directive("frame-ancestors", "'none'");
  return policy;
}

std::string preview_frame_security_policy() {
  return "default-src 'none'; script-src 'unsafe-inline' https:; style-src 'unsafe-inline' https:; "
         "font-src https: data:; img-src https: data: blob:; connect-src 'none'; "
         "frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'self'; sandbox allow-scripts";
}

}  // namespace pelko
