#pragma once
// The host's own commands the page may call (dispatch_host_command in
// host.hpp routes to these).
#include <nlohmann/json.hpp>

#include "core/command_args.hpp"
#include "core/page_protocol.hpp"

namespace pelko {

class Shell;

// The stored launcher hotkey text; never fails.
nlohmann::ordered_json get_desktop_shortcut(Shell& shell);

// args {"shortcut": text}: the stored, normalised hotkey. A missing or
// non-text argument is refused (bad_arguments) before any registration is
// touched; a hotkey that cannot be bound or stored fails as shortcut.
CommandResult<nlohmann::ordered_json> set_desktop_shortcut(Shell& shell, const ArgReader& args);

// null when the clipboard holds no image, else
// {"data_url": "data:image/png;base64,...", "width": w, "height": h}.
CommandResult<nlohmann::ordered_json> read_clipboard_image(Shell& shell);

// The page's own opens and closes of the bar go through the host's overlay
// logic, so one owner shows and hides the window. A show the page asks for
// after the host hid the window on a summons is answered and not carried out.
nlohmann::ordered_json show_command_bar(Shell& shell);
nlohmann::ordered_json hide_command_bar(Shell& shell);

// Ends Pelko as the tray's "Quit Pelko" does, for desktops without a tray.
nlohmann::ordered_json quit_app(Shell& shell);

}  // namespace pelko
