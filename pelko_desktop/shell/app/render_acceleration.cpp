/*
 * Looks through the device folder for a name starting with "renderD"; a missing or unreadable
 * folder counts as none.
 */
#include "shell/app/render_acceleration.hpp"

#include <system_error>

namespace pelko {

bool gpu_render_node_present(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace pelko
