/*
 * Creates, places, shows and hides the command bar window. Showing and hiding each inform the
 * shell's summons state before they change visibility, and show_command_bar consults that state
 * before it carries out a page's request. Toggling asks the window itself whether it is visible,
 * so there is no separate flag to keep in step.
 */
#include "core/overlay.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "core/launch_context.hpp"
#include "core/platform/shell.hpp"

namespace pelko {
namespace {

// A failed query and one that found no monitor both become nullopt, so the caller can simply try
// the next source.
std::optional<Monitor> monitor_or_none(const Result<std::optional<Monitor>>& query) {
  if (query && *query) return **query;
  return std::nullopt;
}

}  // namespace

Window* ensure_main_window(Shell& shell) {
  if (Window* window = shell.find_window(kMainWindowLabel)) return window;
  const auto& definitions = shell.context().windows;
  if (definitions.empty()) return nullptr;
  // This is a copy, so what create_window receives does not refer into the context's list.
  const WindowDefinition definition = definitions.front();
  return shell.create_window(definition);
}

// show_overlay runs this before it places the window, which also undoes the click-through left by
// hide_overlay. Fullscreen mode is turned off because the bar covers its monitor by position and
// size instead.
void configure_overlay(Window& window) {
  (void)window.set_decorations(false);
  (void)window.set_always_on_top(true);
  (void)window.set_visible_on_all_workspaces(true);
  (void)window.set_focusable(true);
  (void)window.set_ignore_cursor_events(false);
  (void)window.set_skip_taskbar(true);
  (void)window.set_fullscreen(false);
  (void)window.set_shadow(false);
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '/' && c != ':' &&
        c != '_') {
      return false;
    }
  }
  return true;
}

void show_overlay(Shell& shell, std::optional<std::string_view> event) {
  Window* window = ensure_main_window(shell);
  if (window == nullptr) {
    shell.print_diagnostic("[Pelko] overlay window is missing");
    return;
  }
  configure_overlay(*window);

  // The current monitor first, so the bar comes back where it was last shown.
  std::optional<Monitor> monitor = monitor_or_none(window->current_monitor());
  if (!monitor) monitor = monitor_or_none(window->primary_monitor());
  // With no monitor known, the window keeps its place and size and is still shown.
  if (monitor) {
    (void)window->set_position(monitor->x, monitor->y);
    (void)window->set_size(monitor->width, monitor->height);
  }

  (void)window->unminimize();
  (void)window->set_visible_on_all_workspaces(true);
  (void)window->set_always_on_top(true);
  (void)window->set_focusable(true);
  (void)window->set_ignore_cursor_events(false);
  shell.summons().host_showed();
  (void)window->show();
  (void)window->set_focus();

  // A name that fails the check is dropped without a message; the window is shown either way.
  if (event && is_valid_event_name(*event)) (void)shell.emit_event(*event, nullptr);
}

void hide_overlay(Shell& shell, Window& window) {
  shell.summons().host_hid();
  (void)window.set_ignore_cursor_events(true);
  (void)window.hide();
}

void toggle_overlay(Shell& shell) {
  Window* window = ensure_main_window(shell);
  if (window == nullptr) return;
  const Result<bool> visible = window->is_visible();
  // If the visibility cannot be read, the window is treated as hidden, so the toggle shows it.
  if (visible && *visible) {
    hide_overlay(shell, *window);
    return;
  }
  show_overlay(shell, kOpenCommandBarEvent);
}

}  // namespace pelko
