// Where the page's frames may go, decided without a webview.
#include <gtest/gtest.h>

#include "core/navigation_policy.hpp"

namespace pelko {
namespace {

constexpr std::string_view kApp = "pelko://localhost";
using enum NavigationVerdict;

TEST(NavigationPolicy, DecisionsForEveryKindOfRequest) {
  struct Case {
    NavigationRequest request;
    NavigationVerdict expected;
  };
  const std::vector<Case> cases = {
      // The app's own documents.
      {{"pelko://localhost/index.html"}, Allow},
      {{"pelko://localhost"}, Allow},
      {{"PELKO://LOCALHOST/?q#x"}, Allow},
      // Look-alikes of the app's origin are other origins.
      {{"pelko://localhost.evil/"}, Refuse},
      {{"pelko://localhost:81/"}, Refuse},
      {{"pelko://localhost@evil/"}, Refuse},
      // A frame's first document; the main frame is held back separately.
      {{"about:srcdoc"}, Allow},
      {{"about:blank"}, Allow},
      {{"blob:null/1b4e28ba-2fa1-11d2-883f-0016d3cca427"}, Allow},
      {{"https://accounts.google.com/gsi/button"}, Allow},
      {{"https://oauth.telegram.org/embed/bot"}, Allow},
      // Everything else, whoever asks for it.
      {{"https://evil.test/"}, Refuse},
      {{"https://accounts.google.com.evil.test/"}, Refuse},
      {{"data:text/html,<script>1</script>"}, Refuse},
      {{"javascript:alert(1)"}, Refuse},
      {{"file:///etc/passwd"}, Refuse},
      // Links the user clicks to other sites open in the default browser.
      {{"https://pelko.example/install.html", false, true}, OpenOutside},
      {{"mailto:sales@pelko.example", false, true}, OpenOutside},
      {{"file:///etc/passwd", false, true}, Refuse},
      {{"pelko://localhost/index.html", false, true}, Allow},
      // No frame opens a window; a clicked link to another site goes outside.
      {{"https://pelko.example/", true, true}, OpenOutside},
      {{"https://pelko.example/", true, false}, Refuse},
      {{"pelko://localhost/index.html", true, true}, Refuse},
      {{"about:blank", true, false}, Refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_navigation(kApp, c.request), c.expected)
        << c.request.url << " new_window=" << c.request.new_window
        << " clicked=" << c.request.link_clicked;
  }
}

TEST(NavigationPolicy, TheMainFrameLoadsOnlyTheAppsOrigin) {
  EXPECT_TRUE(main_frame_may_load(kApp, "pelko://localhost/index.html"));
  for (const char* url : {"https://accounts.google.com/", "about:blank", "about:srcdoc",
                          "blob:pelko://localhost/0f0e", "pelko://localhost.evil/", ""}) {
    EXPECT_FALSE(main_frame_may_load(kApp, url)) << url;
  }
  EXPECT_FALSE(main_frame_may_load("", "pelko://localhost/")) << "no origin, no page";
}

}  // namespace
}  // namespace pelko
