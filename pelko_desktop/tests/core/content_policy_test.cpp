// The page's content-security policy: what may run, load and connect.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "core/content_policy.hpp"
#include "core/launch_context.hpp"

namespace pelko {
namespace {

// "name value value; name value" -> {name: " value value "}, padded so that a
// search for " token " matches whole source expressions only.
std::map<std::string, std::string> directives(const std::string& policy) {
  std::map<std::string, std::string> out;
  std::istringstream in(policy);
  for (std::string part; std::getline(in, part, ';');) {
    std::istringstream words(part);
    std::string name;
    words >> name;
    // "sandbox allow-scripts" gives " allow-scripts "; a directive without values gives a single
    // space.
    std::string values = " ";
    for (std::string value; words >> value;) values += value + " ";
    // Browsers keep the first of two directives with one name, while this map keeps the last, so a
    // duplicate would make the tests judge a policy that isn't in force.
    EXPECT_FALSE(out.contains(name)) << "directive given twice: " << name;
    out[name] = values;
  }
  return out;
}

TEST(ContentPolicy, ScriptsOnlyFromTheAppAndTheSignInProvidersNeverInlineOrEval) {
  const auto d =
      directives(content_security_policy({.connect_origins = {"http://127.0.0.1:8787"}}));
  // at() throws on a missing name; this check turns an absent script-src into a readable failure
  // first.
  ASSERT_TRUE(d.contains("script-src"));
  // Equality instead of a search, so that any source added to the list fails the test.
  EXPECT_EQ(d.at("script-src"),
            " 'self' https://accounts.google.com/gsi/client https://telegram.org/js/ ");
  EXPECT_EQ(d.at("default-src"), " 'self' ");
  EXPECT_EQ(d.at("object-src"), " 'none' ");
  EXPECT_EQ(d.at("base-uri"), " 'none' ");
  for (const auto& [name, values] : d) {
    // The spaces make these whole-token searches: " http: " does not match an origin that merely
    // starts with http:, such as the one passed in above.
    for (const char* loose : {" 'unsafe-eval' ", " * ", " http: ", " 'wasm-unsafe-eval' "})
      EXPECT_EQ(values.find(loose), std::string::npos) << name << " allows" << loose;
  }
  // Styles may be inline (libraries set style attributes); scripts never.
  EXPECT_NE(d.at("style-src").find(" 'unsafe-inline' "), std::string::npos);
  EXPECT_EQ(d.at("script-src").find("'unsafe-inline'"), std::string::npos);
}

TEST(ContentPolicy, NoFrameOfTheAppsOwnOriginAndConnectionsOnlyToTheService) {
  const auto d = directives(content_security_policy(
      {.connect_origins = {"http://127.0.0.1:8787", "http://localhost:8787"}}));
  // The app's own scheme appears with one full page path and without 'self', so other pages of
  // that origin can't be framed.
  EXPECT_EQ(d.at("frame-src"),
            " blob: pelko://localhost/html-preview-frame.html https://accounts.google.com "
            "https://oauth.telegram.org ");
  // The given origins follow 'self' in the order they were passed.
  EXPECT_EQ(
      d.at("connect-src"),
      " 'self' http://127.0.0.1:8787 http://localhost:8787 https://accounts.google.com/gsi/ ");
  EXPECT_EQ(d.at("img-src"), " 'self' data: blob: https: ");
}

TEST(ContentPolicy, ThePreviewFrameRunsItsOwnScriptsButOnlyEverSandboxed) {
  const auto d = directives(preview_frame_security_policy());
  // Scripts without allow-same-origin run in an opaque origin, so they can't reach the storage or
  // pages of the app's origin.
  EXPECT_EQ(d.at("sandbox"), " allow-scripts ") << "never allow-same-origin";
  EXPECT_EQ(d.at("connect-src"), " 'none' ");
  EXPECT_EQ(d.at("frame-src"), " 'none' ");
  EXPECT_EQ(d.at("default-src"), " 'none' ");
}

TEST(ContentPolicy, AnOriginThatWouldRewriteThePolicyIsLeftOut) {
  const auto d = directives(content_security_policy(
      {.connect_origins = {"http://a.test; script-src *", "http://b.test 'unsafe-eval'",
                           "http://c.test/only-this", ""}}));
  EXPECT_EQ(d.at("connect-src"), " 'self' https://accounts.google.com/gsi/ ");
  EXPECT_EQ(d.at("script-src").find('*'), std::string::npos);
}

TEST(ContentPolicy, TheLaunchContextCarriesItWithTheBuiltInServiceOrigins) {
  // No assets or icons are needed, since the policy and the HTTP scope are compared with each
  // other: each origin the scope permits must also be one the page may connect to.
  const LaunchContext context = build_launch_context({}, {});
  const auto d = directives(context.content_security_policy);
  ASSERT_TRUE(d.contains("connect-src"));
  for (const std::string& pattern : context.http_scope.patterns()) {
    const std::string origin = pattern.substr(0, pattern.size() - 2);  // drop "/*"
    EXPECT_NE(d.at("connect-src").find(" " + origin + " "), std::string::npos) << origin;
  }
}

}  // namespace
}  // namespace pelko
