#pragma once
// Serves the embedded web build under pelko://localhost.
#include <webkit2/webkit2.h>

#include <span>
#include <string>
#include <string_view>

#include "core/launch_context.hpp"

namespace pelko {

inline constexpr const char* kAssetScheme = "pelko";
inline constexpr const char* kAssetHost = "localhost";

// The asset path a request path maps to: the query and fragment dropped,
// "/" served as "/index.html". Empty when the path cannot name an asset.
std::string asset_path_for(std::string_view request_path);

// Registers the scheme on the context, secure and CORS-enabled so the page
// behaves like an https page and can load its ES modules. The asset table
// must outlive the context. HTML answers carry the given content-security
// policy.
struct AssetPolicies {
  std::string page;           // every HTML document but the one below
  std::string preview_frame;  // the preview frame document
};
void register_asset_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> assets,
                           AssetPolicies policies);

}  // namespace pelko
