// Reading, comparing and writing the origin of a URL.
#include "core/origin.hpp"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(Origin, ReadsSchemeHostAndPortAndWritesThemBack) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    std::optional<int> port;
    const char* serialized;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8787/api?x#y", "http", "127.0.0.1", 8787, "http://127.0.0.1:8787"},
      {"HTTP://LocalHost:8787", "http", "localhost", 8787, "http://localhost:8787"},
      {"https://a.example", "https", "a.example", 443, "https://a.example"},
      {"https://a.example:443/x", "https", "a.example", 443, "https://a.example"},
      {"http://a.example:80?q", "http", "a.example", 80, "http://a.example"},
      {"http://a.example:/x", "http", "a.example", 80, "http://a.example"},  // empty port
      {"https://a.example:08443#f", "https", "a.example", 8443, "https://a.example:8443"},
      {"pelko://localhost/index.html", "pelko", "localhost", std::nullopt, "pelko://localhost"},
      {"Pelko://LOCALHOST:81", "pelko", "localhost", 81, "pelko://localhost:81"},
      {"http://[::1]:5173/", "http", "[::1]", 5173, "http://[::1]:5173"},
      {"http://[::FFFF:127.0.0.1]", "http", "[::ffff:127.0.0.1]", 80, "http://[::ffff:127.0.0.1]"},
      {"http://h:0", "http", "h", 0, "http://h:0"},
      {"http://h:65535", "http", "h", 65535, "http://h:65535"},
  };
  for (const Case& c : cases) {
    const auto origin = Origin::of(c.url);
    ASSERT_TRUE(origin) << c.url;
    EXPECT_EQ(*origin, (Origin{c.scheme, c.host, c.port})) << c.url;
    EXPECT_EQ(origin->serialize(), c.serialized) << c.url;
  }
}

TEST(Origin, RefusesWhatItCannotReadWithoutGuessing) {
  for (const char* url : {
           "",
           "/api",
           "localhost:8787",
           "//localhost/x",
           "1http://h/",
           "ht tp://h/",
           "http:/h/",
           "http:h",
           "http://",
           "http:///x",
           "about:blank",
           "blob:pelko://localhost/0f0e",
           "mailto:a@b.example",
           "http://user@h/",
           "http://user:pw@h/",
           "http://@h/",
           "http://h%2e/",
           "http://h\\@evil/",
           "http://h /",
           "http://.h/",
           "http://a..b/",
           "http://exämple/",
           "http://h:+1/",
           "http://h:1:2/",
           "http://h:65536/",
           "http://h:123456/",
           "http://[::1/",
           "http://[]/",
           "http://[g::1]/",
           "http://[::1]x/",
       }) {
    EXPECT_FALSE(Origin::of(url)) << url;
  }
}

TEST(Origin, KeepsWhatFollowsTheAuthority) {
  for (const auto& [url, rest] : std::initializer_list<std::pair<const char*, const char*>>{
           {"http://h", ""},
           {"http://h:1/a b?c#d", "/a b?c#d"},
           {"http://h?q", "?q"},
           {"http://h#@evil", "#@evil"},
       }) {
    const auto parts = split_origin(url);
    ASSERT_TRUE(parts) << url;
    EXPECT_EQ(parts->rest, rest) << url;
  }
}

TEST(Origin, ComparesAllThreeParts) {
  const auto app = Origin::of("http://127.0.0.1:5173");
  EXPECT_EQ(Origin::of("HTTP://127.0.0.1:5173/index.html"), app);
  for (const char* other : {"https://127.0.0.1:5173", "http://localhost:5173", "http://127.0.0.1",
                            "http://127.0.0.1:5174"}) {
    EXPECT_NE(Origin::of(other), app) << other;
  }
  EXPECT_EQ(Origin::of("https://a.example:443"), Origin::of("https://a.example"));
  EXPECT_NE(Origin::of("pelko://localhost"), Origin::of("pelko://localhost:80"));

  EXPECT_TRUE(same_origin("pelko://LOCALHOST/index.html", "pelko://localhost"));
  EXPECT_FALSE(same_origin("pelko://localhost.evil/", "pelko://localhost"));
  EXPECT_FALSE(same_origin("http://user@h/", "http://user@h/")) << "unreadable is never same";
  EXPECT_FALSE(same_origin("", ""));
}

}  // namespace
}  // namespace pelko
