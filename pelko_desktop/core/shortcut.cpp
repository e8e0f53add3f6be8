/*
 * Turns the launcher hotkey's text into registered shortcuts and keeps it in a file. Text is
 * normalised, expanded into a candidate list with the two built-in fallbacks, then parsed and
 * registered through the shell's launcher registry, where a press toggles the overlay. At start
 * the stored text is bound, with the default as a second attempt; a change binds first and stores
 * afterwards. shortcut_bindings rebuilds the same list to report what is registered now.
 */
#include "core/shortcut.hpp"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

#include "core/overlay.hpp"
#include "core/platform/shell.hpp"
#include "core/unicode_case.hpp"

namespace pelko {
namespace {

// Expects a lower-case piece, as normalize_shortcut passes it. An empty result means there is no
// alias and the caller capitalises the piece instead.
std::string_view alias_for(std::string_view piece) {
  if (piece == "cmd" || piece == "command" || piece == "meta" || piece == "super" ||
      piece == "cmdorctrl" || piece == "commandorcontrol") {
    return "CommandOrControl";
  }
  if (piece == "ctrl" || piece == "control") return "Ctrl";
  if (piece == "alt" || piece == "option") return "Alt";
  if (piece == "shift") return "Shift";
  if (piece == "space") return "Space";
  if (piece == "comma") return "Comma";
  return {};
}

}  // namespace

std::string normalize_shortcut(std::string_view text) {
  const std::string valid = unicode::make_valid(text);
  std::string out;
  std::size_t start = 0;
  // start moves one past each separator, so after the last piece it becomes size + 1 and ends the
  // loop; empty text takes a single pass and yields nothing.
  while (start <= valid.size()) {
    std::size_t end = valid.find_first_of(" ,+", start);
    if (end == std::string::npos) end = valid.size();
    const std::string piece =
        unicode::to_lower(unicode::trim(std::string_view(valid).substr(start, end - start)));
    start = end + 1;
    // Adjacent separators leave empty pieces: "ctrl + k" splits into "ctrl", "", "" and "k" and
    // becomes "Ctrl+K".
    if (piece.empty()) continue;

    std::string mapped(alias_for(piece));
    if (mapped.empty()) mapped = unicode::capitalize_first(piece);
    if (!out.empty()) out += '+';
    out += mapped;
  }
  return out;
}

Result<std::filesystem::path> shortcut_path(Shell& shell) {
  auto config = shell.paths().config_dir();
  if (!config) return fail(config.error());
  const std::filesystem::path folder = *config / "pelko";
  std::error_code error;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(folder, error);
  if (error) {
    return fail("Failed to create folder " + folder.string() + ": " + error.message());
  }
  return folder / "desktop-shortcut.txt";
}

std::string load_shortcut(Shell& shell) {
  // A missing folder, an unreadable file, invalid UTF-8 and blank content all end in the default,
  // so the caller gets a usable text and no error.
  const auto path = shortcut_path(shell);
  if (!path) return std::string(kDefaultShortcut);
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::string(kDefaultShortcut);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !unicode::is_valid_utf8(content)) return std::string(kDefaultShortcut);
  const std::string_view trimmed = unicode::trim(content);
  return trimmed.empty() ? std::string(kDefaultShortcut) : std::string(trimmed);
}

void handle_shortcut_event(Shell& shell, const Accelerator&, ShortcutState state) {
  // Releases are ignored; otherwise one keystroke would toggle the overlay twice.
  if (state == ShortcutState::Pressed) toggle_overlay(shell);
}

Status register_shortcut(Shell& shell, const Accelerator& accelerator) {
  // The handler holds the shell by reference, so the shell must outlive the registration.
  return shell.launcher_shortcuts().register_shortcut(
      accelerator, [&shell](const Accelerator& pressed, ShortcutState state) {
        handle_shortcut_event(shell, pressed, state);
      });
}

std::vector<std::string> shortcut_candidates(std::string_view requested) {
  // The requested hotkey is always first, even when it normalises to empty text; bind_shortcut and
  // shortcut_bindings rely on that position.
  std::vector<std::string> candidates{normalize_shortcut(requested)};
  for (std::string_view fallback : {kDefaultShortcut, kSecondFallbackShortcut}) {
    std::string normalized = normalize_shortcut(fallback);
    // Comparing normalised texts keeps one combination from being registered twice: "cmd shift k"
    // yields CommandOrControl+Shift+K and then CommandOrControl+Shift+Space, two entries instead
    // of three.
    if (std::find(candidates.begin(), candidates.end(), normalized) == candidates.end()) {
      candidates.push_back(std::move(normalized));
    }
  }
  return candidates;
}

std::vector<ShortcutBinding> shortcut_bindings(Shell& shell) {
  GlobalShortcutService& shortcuts = shell.launcher_shortcuts();
  std::vector<ShortcutBinding> bindings;
  bool chosen = true;
  for (std::string& candidate : shortcut_candidates(load_shortcut(shell))) {
    const auto parsed = shortcuts.parse(candidate);
    // A candidate that does not parse, or whose query fails, is listed as not bound instead of
    // ending the report.
    const auto registered = parsed ? shortcuts.is_registered(*parsed) : Result<bool>(false);
    bindings.push_back({std::move(candidate), chosen, registered.value_or(false)});
    chosen = false;
  }
  return bindings;
}

Status bind_shortcut(Shell& shell, std::string_view requested) {
  GlobalShortcutService& shortcuts = shell.launcher_shortcuts();
  // Old registrations go first, so the previous hotkey stops working and its combination is free
  // to be registered again. From here on, a failure does not bring them back.
  if (auto cleared = shortcuts.unregister_all(); !cleared) return cleared;

  const std::vector<std::string> candidates = shortcut_candidates(requested);
  const std::string& primary = candidates.front();

  int registered = 0;
  for (const std::string& candidate : candidates) {
    const auto parsed = shortcuts.parse(normalize_shortcut(candidate));
    const Status outcome =
        parsed ? register_shortcut(shell, *parsed) : Status(fail(parsed.error()));
    if (outcome) {
      ++registered;
      continue;
    }
    // The user's own choice failing is an error for the caller; a fallback
    // failing only costs that fallback.
    if (candidate == primary) return outcome;
    shell.print_diagnostic("[Pelko] Failed to register fallback shortcut " + candidate + ": " +
                           outcome.error());
  }
  if (registered == 0) return fail("No desktop shortcut was registered");
  return {};
}

Result<std::string> change_shortcut(Shell& shell, std::string_view text) {
  std::string normalized = normalize_shortcut(text);
  if (normalized.empty()) return fail("Shortcut cannot be empty");
  // Binding comes before writing, so a hotkey that cannot be registered never replaces the stored
  // one. If the write fails later, the new hotkey stays bound while the caller gets the error.
  if (auto bound = bind_shortcut(shell, normalized); !bound) return fail(bound.error());

  const auto path = shortcut_path(shell);
  if (!path) return fail(path.error());

  // Written whole or not at all: a crash mid-write never leaves half a hotkey.
  GError* error = nullptr;
  if (!g_file_set_contents(path->c_str(), normalized.data(), static_cast<gssize>(normalized.size()),
                           &error)) {
    std::string message =
        "Failed to write " + path->string() + ": " + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return fail(std::move(message));
  }
  return normalized;
}

void bind_shortcut_at_start(Shell& shell) {
  const std::string stored = load_shortcut(shell);
  auto bound = bind_shortcut(shell, stored);
  if (bound) return;
  shell.print_diagnostic("[Pelko] Failed to register shortcut " + stored + ": " + bound.error());
  // The default has just failed as the primary, so binding it again would only repeat the attempt.
  if (stored == kDefaultShortcut) return;
  // A second call is needed because the failed one stopped at its primary; this one makes the
  // default the primary and also tries the second fallback.
  auto fallback = bind_shortcut(shell, kDefaultShortcut);
  if (!fallback) {
    shell.print_diagnostic("[Pelko] Failed to register fallback shortcut " +
                           std::string(kDefaultShortcut) + ": " + fallback.error());
  }
}

}  // namespace pelko
