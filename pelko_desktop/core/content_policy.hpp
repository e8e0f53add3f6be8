#pragma once
// The content-security policy of the app's page. Every frame of the page's
// own origin could reach the host, so text that an answer manages to inject
// into the page must never run: scripts come only from the app itself and the
// sign-in providers' script addresses, never inline and never through eval.
#include <string>
#include <string_view>
#include <vector>

#include "protocol/commands.hpp"

namespace pelko {

struct ContentPolicySources {
  // Origins the page itself may connect to ("http://127.0.0.1:8787").
  std::vector<std::string> connect_origins;
  // The page's own origin, for the one frame document of its own it may embed.
  std::string page_origin = "pelko://localhost";
};

// The HTML previews' frame document: a static file of the build that receives
// a model's HTML from the page. A document made from text in the page would
// inherit the page's policy and run no script, so this one has its own.
inline constexpr std::string_view kPreviewFramePath = protocol::kPreviewFramePath;

// The Content-Security-Policy header value for the page's HTML.
std::string content_security_policy(const ContentPolicySources& sources);

// The policy of the preview frame document. It forces the sandbox itself, so
// however it is embedded the frame never shares the page's origin (and so
// never reaches the host's script interface).
std::string preview_frame_security_policy();

}  // namespace pelko
