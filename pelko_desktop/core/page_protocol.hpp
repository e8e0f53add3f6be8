#pragma once
// The names the page and the host share: the host's own commands and the
// events the host raises. The page declares the same names in its bridge's
// protocol module; shell services declare their operations themselves
// (CommandService::operations), and the permission set is built from those.
// Every command reads its arguments through ArgReader (command_args.hpp).
#include <array>
#include <string_view>

namespace pelko::protocol {

// Commands answered by the host itself rather than a shell service.
inline constexpr std::string_view kGetDesktopShortcut = "get_desktop_shortcut";
inline constexpr std::string_view kSetDesktopShortcut = "set_desktop_shortcut";
inline constexpr std::string_view kReadClipboardImage = "read_clipboard_image";
inline constexpr std::array<std::string_view, 3> kHostCommands{
    kGetDesktopShortcut, kReadClipboardImage, kSetDesktopShortcut};

// Summons the host raises on the event bus.
inline constexpr std::string_view kOpenCommandBar = "open-command-bar";
inline constexpr std::string_view kOpenSettings = "open-settings";

// "plugin:<plugin>|<operation>"
inline constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace pelko::protocol
