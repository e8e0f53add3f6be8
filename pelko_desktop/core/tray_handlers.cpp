/*
 * Puts the tray icon on the desktop and turns what the user does with it into host actions. The
 * menu and icon callbacks set up at creation forward to the two handlers here, which open the
 * settings, quit, or toggle the bar. Both callbacks keep a reference to the shell, so the shell
 * must outlive the tray.
 */
#include "core/tray_handlers.hpp"

#include "core/launch_context.hpp"
#include "core/overlay.hpp"
#include "core/platform/shell.hpp"
#include "core/startup.hpp"

namespace pelko {

Status create_tray(Shell& shell) {
  TrayMenuItem settings;
  settings.id = kTraySettingsId;
  settings.text = "Settings";
  TrayMenuItem separator;
  separator.separator = true;
  TrayMenuItem quit;
  quit.id = kTrayQuitId;
  quit.text = "Quit Pelko";
  std::vector<TrayMenuItem> menu{settings, separator, quit};

  const auto& icon = shell.context().default_window_icon;
  if (!icon) {
    shell.print_diagnostic("[Pelko] missing app icon");
    // Must not return: the code below dereferences the icon without another check.
    shell.cleanup_and_exit(kFatalExitStatus);
  }

  TrayIconOptions options;
  options.id = std::string(kTrayId);
  options.icon_png.assign(icon->begin(), icon->end());
  options.tooltip = "Pelko";
  options.menu = std::move(menu);
  options.menu_on_left_click = false;
  options.on_menu = [&shell](const std::string& id) { handle_tray_menu(shell, id); };
  options.on_icon_event = [&shell](const TrayIconEvent& event) {
    handle_tray_icon_event(shell, event);
  };
  return shell.trays().create_tray(std::move(options));
}

void handle_tray_menu(Shell& shell, std::string_view id) {
  if (id == kTraySettingsId) {
    show_overlay(shell, kOpenSettingsEvent);
  } else if (id == kTrayQuitId) {
    quit_pelko(shell);
  }
}

void quit_pelko(Shell& shell) {
  // A refused exit request falls back to immediate cleanup; both paths pass status 0.
  if (!shell.request_exit(0)) shell.cleanup_and_exit(0);
}

void handle_tray_icon_event(Shell& shell, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::Click && event.button == MouseButton::Left &&
      event.state == MouseButtonState::Up) {
    toggle_overlay(shell);
  }
}

}  // namespace pelko
