#include "core/launch_context.hpp"

#include <gtest/gtest.h>

namespace pelko {
namespace {

// brotli of "<!doctype html><title>Pelko</title>"
const std::uint8_t kIndexBrotli[] = {0x1b, 0x22, 0x00, 0xf8, 0x8d, 0x94, 0xaa, 0xdb, 0xa3, 0x7e,
                                     0x81, 0x2a, 0x63, 0x93, 0x3c, 0x6b, 0x6f, 0x59, 0x08, 0x2d,
                                     0xc2, 0x64, 0x03, 0x18, 0xa8, 0x70, 0xb9, 0x76, 0x03};
const std::uint8_t kGarbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x01};
const std::uint8_t kSmallIcon[] = {1};
const std::uint8_t kLargeIcon[] = {2};

const EmbeddedAsset kAssets[] = {
    {"/index.html", "text/html;charset=utf-8", kIndexBrotli},
    {"/broken.js", "text/javascript;charset=utf-8", kGarbage},
    {"/truncated.html", "text/html;charset=utf-8", std::span(kIndexBrotli).first(10)},
};

TEST(LaunchContext, CarriesTheIdentityAndTheOneWindow) {
  const LaunchContext context = build_launch_context(kAssets, {});
  EXPECT_EQ(context.identity.product_name, "Pelko");
  EXPECT_EQ(context.identity.version, "0.1.2");
  EXPECT_EQ(context.identity.identifier, "app.pelko.desktop");
  EXPECT_EQ(context.assets.size(), 3u);

  ASSERT_EQ(context.windows.size(), 1u);
  const WindowDefinition& w = context.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Pelko");
  EXPECT_EQ(w.width, 760);
  EXPECT_EQ(w.height, 720);
  EXPECT_EQ(w.min_width, 560);
  EXPECT_EQ(w.min_height, 560);
  EXPECT_TRUE(w.create_at_start && w.center && w.maximizable && w.minimizable && w.closable &&
              w.focus && w.focusable && w.transparent && w.always_on_top &&
              w.visible_on_all_workspaces && w.skip_taskbar && w.javascript);
  EXPECT_FALSE(w.resizable || w.visible || w.decorations || w.always_on_bottom);
}

TEST(LaunchContext, PageSecurity) {
  const LaunchContext context = build_launch_context({}, {});
  EXPECT_EQ(context.permissions.window_label, "main");
  EXPECT_EQ(context.permissions.page_origin, context.page.origin);
  // Filled in by the shell from the commands it has handlers for.
  EXPECT_TRUE(context.permissions.allowed_commands.empty());
  ASSERT_EQ(context.http_scope.patterns().size(), 2u);
  for (const std::string& pattern : context.http_scope.patterns()) {
    EXPECT_TRUE(pattern.ends_with("/*")) << pattern;
    EXPECT_TRUE(context.http_scope.allows(pattern.substr(0, pattern.size() - 1) + "api/me"));
  }
  EXPECT_FALSE(context.http_scope.allows("https://evil.example/"));
}

TEST(LaunchContext, DefaultIconPrefersTheLargePng) {
  const BundleIcon both[] = {{"32x32.png", kSmallIcon}, {"128x128.png", kLargeIcon}};
  const BundleIcon small_only[] = {{"32x32.png", kSmallIcon}, {"icon.icns", kLargeIcon}};
  const BundleIcon none[] = {{"icon.icns", kLargeIcon}};

  auto icon = build_launch_context({}, both).default_window_icon;
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->data(), kLargeIcon);
  icon = build_launch_context({}, small_only).default_window_icon;
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->data(), kSmallIcon);
  EXPECT_FALSE(build_launch_context({}, none).default_window_icon);
}

TEST(Assets, FoundByExactPathOnly) {
  EXPECT_EQ(find_asset(kAssets, "/index.html"), &kAssets[0]);
  for (const char* path : {"index.html", "/INDEX.HTML", "/index.html?x", "/", "", "/index.htm"}) {
    EXPECT_EQ(find_asset(kAssets, path), nullptr) << path;
  }
}

TEST(Assets, DecompressOrExplain) {
  auto html = decompress_asset(kAssets[0]);
  ASSERT_TRUE(html) << html.error();
  EXPECT_EQ(std::string(html->begin(), html->end()), "<!doctype html><title>Pelko</title>");

  auto broken = decompress_asset(kAssets[1]);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Failed to decompress /broken.js: ")) << broken.error();
  auto truncated = decompress_asset(kAssets[2]);
  ASSERT_FALSE(truncated);
  EXPECT_NE(truncated.error().find("truncated"), std::string::npos) << truncated.error();
}

}  // namespace
}  // namespace pelko
