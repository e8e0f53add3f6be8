#include "core/url_scope.hpp"

#include <gtest/gtest.h>

namespace pelko {
namespace {

const UrlScope kScope({"http://127.0.0.1:8787/*", "http://localhost:8787/*",
                       "https://a.example/*"});

TEST(UrlScope, AllowsTheServiceOrigins) {
  for (const char* url : {
           "http://127.0.0.1:8787/",
           "http://127.0.0.1:8787",
           "http://127.0.0.1:8787/api/v1/chat?x=1#top",
           "http://127.0.0.1:8787?q=1",
           "http://127.0.0.1:8787/@evil.com",
           "HTTP://LOCALHOST:8787/x",
           "http://LocalHost:8787/A/B",
           "https://a.example/",
           "https://a.example:443/x",
           "https://A.EXAMPLE:/x",
       }) {
    EXPECT_TRUE(kScope.allows(url)) << url;
  }
}

TEST(UrlScope, RefusesEverythingElse) {
  for (const char* url : {
           "",
           "/api/v1/chat",
           "127.0.0.1:8787/x",
           "//127.0.0.1:8787/x",
           "http:/127.0.0.1:8787/x",
           "http:127.0.0.1:8787/x",
           "ftp://127.0.0.1:8787/x",
           "ws://127.0.0.1:8787/x",
           "javascript:alert(1)",
           "file:///etc/passwd",
           "https://127.0.0.1:8787/x",  // other scheme, same host
           "http://127.0.0.1/x",        // default port 80
           "http://127.0.0.1:8788/x",
           "http://127.0.0.1:87870/",
           "http://127.0.0.1:8787.evil.com/",
           "http://127.0.0.1.evil.com:8787/",
           "http://127.0.0.1:8787@evil.com/",
           "http://user:pw@127.0.0.1:8787/",
           "http://@127.0.0.1:8787/",
           "http://evil.com#@127.0.0.1:8787/",
           "http://127.0.0.1%2e:8787/",
           "http://127%2e0.0.1:8787/",
           "http://127.0.0.1%40evil.com:8787/",
           "http://127.0.0.1\\@evil.com:8787/",
           "http://127.0.0.1:8787\\@evil.com/",
           "http://127.0.0.1:8787/\\evil",
           "http://127.0.0.1:8787/a b",
           "http://127.0.0.1:8787/\n",
           " http://127.0.0.1:8787/",
           "http://127.0.0.1:8787\t/",
           "http://127.0.0.1:+8787/",
           "http://127.0.0.1:8787:8787/",
           "http://127.0.0.1:0008787/",
           "http://127.0.0.1:99999999999/",
           "http://[::1]:8787/",
           "http://2130706433:8787/",
           "http://localhost.:8787/",
           "http://a.example/",
           "https://a.example:8443/",
           "https://a.example.evil/",
           "https://evil-a.example/",
           "https://xn--a-example/",
           "https://a.exämple/",
       }) {
    EXPECT_FALSE(kScope.allows(url)) << url;
  }
}

TEST(UrlScope, EmptyScopeAllowsNothing) {
  EXPECT_FALSE(UrlScope().allows("http://127.0.0.1:8787/"));
  EXPECT_FALSE(UrlScope({"not a pattern"}).allows("http://127.0.0.1:8787/"));
}

TEST(UrlScope, RefusalText) {
  EXPECT_EQ(scope_refusal("https://evil.example/x"),
            "url not allowed on the configured scope: https://evil.example/x");
}

}  // namespace
}  // namespace pelko
