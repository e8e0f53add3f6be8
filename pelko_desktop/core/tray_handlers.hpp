#pragma once
// The tray icon and its menu.
#include <string_view>

#include "core/platform/tray.hpp"
#include "pelko/result.hpp"

namespace pelko {

class Shell;

inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kTraySettingsId = "settings";
inline constexpr std::string_view kTrayQuitId = "quit";

// Builds the tray icon with "Settings", a separator and "Quit Pelko". Without
// a default window icon this is fatal: "[Pelko] missing app icon" and the
// process ends with status 101.
Status create_tray(Shell& shell);

void handle_tray_menu(Shell& shell, std::string_view id);

// Ends the process: the event loop's orderly exit, else at once.
void quit_pelko(Shell& shell);

// Only the release of a left click toggles the command bar.
void handle_tray_icon_event(Shell& shell, const TrayIconEvent& event);

}  // namespace pelko
