#pragma once
// The command bar window: configuration, placement, show, hide and toggle.
// None of these report errors: failed window operations are skipped.
#include <optional>
#include <string>
#include <string_view>

#include "core/page_protocol.hpp"

namespace pelko {

class Shell;
class Window;

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kOpenCommandBarEvent = protocol::kOpenCommandBar;
inline constexpr std::string_view kOpenSettingsEvent = protocol::kOpenSettings;

// The "main" window, rebuilt from the first window definition when missing.
Window* ensure_main_window(Shell& shell);

void configure_overlay(Window& window);

// Shows the window over the full frame of its monitor, focused; announces
// the event (when given) to the page once, as a host event on the bus (held
// for a page that does not listen yet).
void show_overlay(Shell& shell, std::optional<std::string_view> event = std::nullopt);

// Lets clicks through and hides; a late page request to show is refused
// until the next summons.
void hide_overlay(Shell& shell, Window& window);

void toggle_overlay(Shell& shell);

// Letters, digits, "-", "/", ":" and "_" (what the event bus accepts).
bool is_valid_event_name(std::string_view name);

}  // namespace pelko
