#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/permissions.hpp"
#include "pelko/result.hpp"
#include "core/url_scope.hpp"

namespace pelko {

struct AppIdentity {
  std::string product_name;  // "Pelko"
  std::string version;       // "0.1.2"
  std::string identifier;    // reverse-domain; names the per-user folders
};

struct WindowDefinition {
  std::string label = "main";
  bool create_at_start = true;
  std::string url = "index.html";
  std::string title = "Pelko";
  double width = 760, height = 720;
  double min_width = 560, min_height = 560;
  bool center = true;
  bool resizable = false;
  bool maximizable = true, minimizable = true, closable = true;
  bool focus = true;
  bool focusable = true;
  bool transparent = true;
  bool visible = false;
  bool decorations = false;
  bool always_on_top = true;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = true;
  bool skip_taskbar = true;
  bool javascript = true;
};

// One file of the web build, kept brotli-compressed in the executable.
struct EmbeddedAsset {
  std::string_view path;          // "/index.html", "/assets/index-abc123.js", ...
  std::string_view content_type;  // exact, e.g. "text/javascript"
  std::span<const std::uint8_t> brotli;
};

struct BundleIcon {
  std::string_view name;  // "32x32.png", "128x128.png", "128x128@2x.png", "icon.icns"
  std::span<const std::uint8_t> bytes;
};

// Where the page comes from: the embedded assets under the private origin, or
// (development builds) the dev server on loopback.
struct PageSource {
  bool dev_server = false;
  std::string origin = "pelko://localhost";  // or "http://127.0.0.1:5173"
  std::string base_path = "/";               // "/pelko/" for the dev server
};

struct LaunchContext {
  AppIdentity identity;
  std::vector<WindowDefinition> windows;
  std::span<const EmbeddedAsset> assets;
  // PNG bytes of the default window icon, picked from the bundle icons;
  // nullopt when the bundle has none.
  std::optional<std::span<const std::uint8_t>> default_window_icon;
  PageSource page;
  PermissionSet permissions;
  UrlScope http_scope;
  // Content-Security-Policy of every HTML document served under the page origin.
  std::string content_security_policy;
  std::string preview_frame_security_policy;
};

// Builds the launch context from the data compiled into the executable (the
// generated asset and icon tables, passed in so tests can use their own).
LaunchContext build_launch_context(std::span<const EmbeddedAsset> assets,
                                   std::span<const BundleIcon> icons);

// Exact path lookup ("/index.html"); nullptr when the table has no such file.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// The original bytes of an asset, or the decoder's error text.
Result<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset);

}  // namespace pelko
