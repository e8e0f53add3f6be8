/*
 * Greets the user once, with a notification and the opened bar. An empty marker file beside the
 * stored hotkey decides it: if it exists, or there is no hotkey path, nothing happens. Otherwise
 * the marker is written first and the greeting follows.
 */
#include "core/welcome.hpp"

#include <glib.h>

#include <string>

#include "core/host.hpp"
#include "core/overlay.hpp"
#include "core/shortcut.hpp"

namespace pelko {

namespace {

constexpr const char* kWelcomedFile = "welcomed";

// "CommandOrControl+Shift+Space" as a Linux desktop says it.
std::string in_desktop_words(const std::string& shortcut) {
  std::string out = shortcut;
  const std::string command = "CommandOrControl";
  // The search resumes at the replaced spot, where "Ctrl" cannot match again, so the loop ends;
  // the example above becomes "Ctrl+Shift+Space".
  for (auto at = out.find(command); at != std::string::npos; at = out.find(command, at))
    out.replace(at, command.size(), "Ctrl");
  return out;
}

}  // namespace

void welcome_on_first_start(Shell& shell) {
  const auto stored = shortcut_path(shell);
  if (!stored) return;
  const auto marker = stored->parent_path() / kWelcomedFile;
  if (g_file_test(marker.c_str(), G_FILE_TEST_EXISTS)) return;
  // Remembered first: a start that fails later must not welcome again.
  GError* error = nullptr;
  if (!g_file_set_contents(marker.c_str(), "", 0, &error)) {
    shell.print_diagnostic(std::string("[Pelko] Failed to remember the first start: ") +
                           (error ? error->message : "unknown error"));
    if (error) g_error_free(error);
    // No welcome without a marker; the next start finds none and tries again.
    return;
  }
  shell.notifier().notify("Pelko is running", "Press " + in_desktop_words(load_shortcut(shell)) +
                                                  " in any application to open or close it.");
  show_overlay(shell, kOpenCommandBarEvent);
}

}  // namespace pelko
