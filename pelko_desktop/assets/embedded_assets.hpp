#pragma once
#include <span>

#include "core/launch_context.hpp"

namespace pelko {

// Defined in the generated table (embed_assets.mjs).
std::span<const EmbeddedAsset> embedded_assets();
std::span<const BundleIcon> bundle_icons();

}  // namespace pelko
