#pragma once
// Where the page's frames may go. The main frame stays on the app's origin;
// links the user clicks to anything else open in the default browser; frames
// keep to the documents they were made with; no frame opens a window.
#include <string>
#include <string_view>

namespace pelko {

enum class NavigationVerdict { Allow, Refuse, OpenOutside };

struct NavigationRequest {
  std::string url;
  bool new_window = false;    // a request for another window (target=_blank, window.open)
  bool link_clicked = false;  // the user clicked a link
};

// The decision for a navigation of any frame. Frames cannot be told apart at
// this point, so documents that only sub-frames may hold (about:srcdoc,
// blob:, the sign-in providers' pages) are allowed here and kept out of the
// main frame by main_frame_may_load.
NavigationVerdict decide_navigation(std::string_view app_origin, const NavigationRequest& request);

// Whether the main frame may start loading this URL: only the app's origin.
bool main_frame_may_load(std::string_view app_origin, std::string_view url);

// Addresses the default browser may be handed: http, https and mailto.
bool opens_outside(std::string_view url);

}  // namespace pelko
