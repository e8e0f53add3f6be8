#pragma once
// The three host commands the page may call (dispatch_host_command in
// host.hpp routes to these).
#include <nlohmann/json.hpp>

#include "core/command_args.hpp"
#include "pelko/result.hpp"

namespace pelko {

class Shell;

// The stored launcher hotkey text; never fails.
nlohmann::ordered_json get_desktop_shortcut(Shell& shell);

// args {"shortcut": text}: the stored, normalised hotkey. A missing or
// non-text argument is refused before any registration is touched.
Result<nlohmann::ordered_json> set_desktop_shortcut(Shell& shell, const ArgReader& args);

// null when the clipboard holds no image, else
// {"data_url": "data:image/png;base64,...", "width": w, "height": h}.
Result<nlohmann::ordered_json> read_clipboard_image(Shell& shell);

}  // namespace pelko
