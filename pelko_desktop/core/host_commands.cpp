/*
 * Routes a page command by its exact name to one handler and turns the outcome into ordered JSON.
 * The handlers keep no state of their own: they reach the clipboard, the windows and the summons
 * state through the shell, and leave the rest to the shortcut, overlay and tray code. Only setting
 * the shortcut and reading the clipboard image can end in a rejection.
 */
#include "core/host_commands.hpp"

#include "core/host.hpp"
#include "core/overlay.hpp"
#include "core/shortcut.hpp"
#include "core/tray_handlers.hpp"

namespace pelko {

nlohmann::ordered_json get_desktop_shortcut(Shell& shell) { return load_shortcut(shell); }

nlohmann::ordered_json get_shortcut_bindings(Shell& shell) {
  // Starting from an explicit array makes an empty binding list come out as [] and not as null.
  auto list = nlohmann::ordered_json::array();
  for (const auto& binding : shortcut_bindings(shell)) {
    // Each inner pair begins with a string, so the JSON library reads the braces as one object
    // with three keys, not as an array of arrays.
    list.push_back(
        {{"shortcut", binding.shortcut}, {"chosen", binding.chosen}, {"bound", binding.bound}});
  }
  return list;
}

CommandResult<nlohmann::ordered_json> set_desktop_shortcut(Shell& shell, const ArgReader& args) {
  auto shortcut = args.string("shortcut");
  if (!shortcut) return std::unexpected(shortcut.error());
  auto stored = change_shortcut(shell, *shortcut);
  if (!stored) return refuse(FailureKind::Shortcut, stored.error());
  return nlohmann::ordered_json(*stored);
}

CommandResult<nlohmann::ordered_json> read_clipboard_image(Shell& shell) {
  auto image = shell.clipboard().read_image();
  if (!image) return refuse(FailureKind::Clipboard, image.error());
  // The outer result covers a failed read; an empty optional inside it means there is no image,
  // which is an answer and not an error.
  if (!*image) return nlohmann::ordered_json(nullptr);

  ClipboardImage& png = **image;
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["data_url"] = "data:image/png;base64," + std::move(png.png_base64);
  payload["width"] = png.width;
  payload["height"] = png.height;
  return payload;
}

nlohmann::ordered_json show_command_bar(Shell& shell) {
  // No event is passed on, so the page is not sent the open event for a show it asked for itself.
  if (shell.summons().page_may_show()) show_overlay(shell);
  return nullptr;
}

nlohmann::ordered_json hide_command_bar(Shell& shell) {
  // Looks the window up instead of calling ensure_main_window, so a missing window is not created
  // just to be hidden.
  if (Window* window = shell.find_window(kMainWindowLabel)) hide_overlay(shell, *window);
  return nullptr;
}

nlohmann::ordered_json quit_app(Shell& shell) {
  quit_pelko(shell);
  return nullptr;
}

std::optional<CommandResult<nlohmann::ordered_json>> dispatch_host_command(Shell& shell,
                                                                           std::string_view name,
                                                                           const ArgReader& args) {
  if (name == protocol::kGetDesktopShortcut) return get_desktop_shortcut(shell);
  if (name == protocol::kSetDesktopShortcut) return set_desktop_shortcut(shell, args);
  if (name == protocol::kGetShortcutBindings) return get_shortcut_bindings(shell);
  if (name == protocol::kReadClipboardImage) return read_clipboard_image(shell);
  if (name == protocol::kShowCommandBar) return show_command_bar(shell);
  if (name == protocol::kHideCommandBar) return hide_command_bar(shell);
  if (name == protocol::kQuitApp) return quit_app(shell);
  return std::nullopt;
}

}  // namespace pelko
