#pragma once
// The launcher hotkey: normalisation, storage and binding with fallbacks.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/accelerator.hpp"
#include "core/platform/global_shortcut_service.hpp"
#include "pelko/result.hpp"

namespace pelko {

class Shell;

inline constexpr std::string_view kDefaultShortcut = "CommandOrControl+Shift+Space";
inline constexpr std::string_view kSecondFallbackShortcut = "CommandOrControl+Shift+K";

// "cmd shift space" -> "CommandOrControl+Shift+Space". Never fails; may be
// empty.
std::string normalize_shortcut(std::string_view text);

// <config>/pelko/desktop-shortcut.txt; creates the "pelko" folder.
Result<std::filesystem::path> shortcut_path(Shell& shell);

// The stored hotkey, trimmed, or the default shortcut.
std::string load_shortcut(Shell& shell);

// The requested hotkey, normalised, then each fallback not equal to it.
std::vector<std::string> shortcut_candidates(std::string_view requested);

// One combination that opens the bar, and whether it is registered now.
struct ShortcutBinding {
  std::string shortcut;
  bool chosen = false;  // the user's own choice (else a built-in fallback)
  bool bound = false;
};

// The stored hotkey and its fallbacks, as bound at this moment.
std::vector<ShortcutBinding> shortcut_bindings(Shell& shell);

// Registers one combination with the toggle handler.
Status register_shortcut(Shell& shell, const Accelerator& accelerator);

// Replaces every registration by the requested hotkey plus both fallbacks.
Status bind_shortcut(Shell& shell, std::string_view requested);

// Body of set_desktop_shortcut: binds, then stores; returns the stored text.
Result<std::string> change_shortcut(Shell& shell, std::string_view text);

// Setup step: binds the stored hotkey, falling back to the default.
void bind_shortcut_at_start(Shell& shell);

// Called by the global-shortcut service for every registered combination.
void handle_shortcut_event(Shell& shell, const Accelerator& accelerator, ShortcutState state);

}  // namespace pelko
