// The embedded table against the web build it was generated from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/launch_context.hpp"
#include "embedded_assets.hpp"

namespace pelko {
namespace {

namespace fs = std::filesystem;

// Binary mode and streambuf iterators keep each byte, whitespace and line ends included. A file
// that can't be opened gives an empty vector.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

// An empty result means no expectation: the caller then skips the type check and compares only the
// bytes.
std::string expected_type(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html") return "text/html;charset=utf-8";
  if (ext == ".js") return "text/javascript;charset=utf-8";
  if (ext == ".css") return "text/css;charset=utf-8";
  if (ext == ".svg") return "image/svg+xml;charset=utf-8";
  if (ext == ".woff2") return "font/woff2";
  return {};
}

TEST(AssetTable, HoldsEveryFileOfTheWebBuild) {
  const fs::path dist = PELKO_WEB_DIST;
  ASSERT_TRUE(fs::is_directory(dist)) << dist;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    // Source maps are neither looked up nor counted, so one in the table would break the size
    // comparison after the loop.
    if (!entry.is_regular_file() || entry.path().extension() == ".map") continue;
    ++files;
    // generic_string() writes forward slashes on every system, so assets/app.js below dist becomes
    // the key "/assets/app.js".
    const std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    const EmbeddedAsset* asset = find_asset(embedded_assets(), key);
    ASSERT_NE(asset, nullptr) << key;
    if (const std::string type = expected_type(entry.path()); !type.empty()) {
      EXPECT_EQ(asset->content_type, type) << key;
    }
    auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, read_bytes(entry.path())) << key;
  }
  // With an empty folder the loop would check nothing and still pass.
  EXPECT_GT(files, 0u);
  // The loop proves that each file has an entry; equal counts also rule out entries left over from
  // files no longer in the build.
  EXPECT_EQ(embedded_assets().size(), files);
  EXPECT_NE(find_asset(embedded_assets(), "/index.html"), nullptr);
}

TEST(AssetTable, UnknownPathsAreNotFound) {
  // Lookup is by exact key: the leading slash is required, "/" does not stand for the index page,
  // and ".." is not resolved.
  for (const char* path : {"/missing.js", "index.html", "/", "/assets/", "/../index.html"}) {
    EXPECT_EQ(find_asset(embedded_assets(), path), nullptr) << path;
  }
}

TEST(AssetTable, BundleIconsGiveTheDefaultWindowIcon) {
  const LaunchContext context = build_launch_context(embedded_assets(), bundle_icons());
  ASSERT_TRUE(context.default_window_icon);
  const auto& icon = *context.default_window_icon;
  // A PNG signature is 8 bytes long, so the icon must hold data after it; the check also keeps
  // icon[1] in range.
  ASSERT_GT(icon.size(), 8u);
  EXPECT_EQ(icon[1], 'P');  // a PNG signature
}

}  // namespace
}  // namespace pelko
