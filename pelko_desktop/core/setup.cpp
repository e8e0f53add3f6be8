/*
 * Runs the start-up steps in order and answers a close request by hiding the overlay. Only a tray
 * failure is returned to the caller, and it also skips the welcome.
 */
#include "core/host.hpp"
#include "core/overlay.hpp"
#include "core/shortcut.hpp"
#include "core/tray_handlers.hpp"
#include "core/welcome.hpp"

namespace pelko {

Status run_setup(Shell& shell) {
  (void)shell.set_activation_policy_accessory();
  (void)shell.set_dock_visibility(false);
  if (Window* window = shell.find_window(kMainWindowLabel)) configure_overlay(*window);
  bind_shortcut_at_start(shell);
  auto tray = create_tray(shell);
  if (tray) welcome_on_first_start(shell);
  return tray;
}

void handle_close_request(Shell& shell, Window& window) { hide_overlay(shell, window); }

}  // namespace pelko
