#include "core/content_policy.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "core/origin.hpp"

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

// The serialised origin when the text is exactly an origin. Anything else is
// left out: a quote, space or separator in it would rewrite the policy.
std::optional<std::string> origin_source(std::string_view text) {
  const auto parts = split_origin(text);
  if (!parts || !parts->rest.empty()) return std::nullopt;
  return parts->origin.serialize();
}

}  // namespace

std::string content_security_policy(const ContentPolicySources& sources) {
  std::string connect = "'self'";
  for (const std::string& text : sources.connect_origins) {
    if (const auto origin = origin_source(text)) connect += " " + *origin;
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
  if (const auto page = origin_source(sources.page_origin)) {
    frames.append(" ").append(*page).append(kPreviewFramePath);
  }
  directive("frame-src", frames + std::string(kSignInFrames));
  directive("worker-src", "'self' blob:");
  directive("object-src", "'none'");
  directive("base-uri", "'none'");
  directive("frame-ancestors", "'none'");
  return policy;
}

std::string preview_frame_security_policy() { return std::string(protocol::kPreviewFramePolicy); }

}  // namespace pelko
