#pragma once
// Whether the webview should composite on the GPU.
#include <filesystem>

namespace pelko {

// True when the machine has a GPU render node for WebKit to draw with. Without
// one, WebKit's compositing falls back to a software GL rasteriser, several
// times slower than painting on the CPU, so it is turned off.
bool gpu_render_node_present(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace pelko
