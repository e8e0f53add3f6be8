#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/platform/clipboard.hpp"
#include "core/platform/global_shortcut_service.hpp"
#include "core/platform/notifier.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/tray.hpp"
#include "core/platform/window.hpp"
#include "core/summon_gate.hpp"
#include "pelko/result.hpp"

namespace pelko {

struct LaunchContext;
struct WindowDefinition;

// The application handle shared by every host handler. Everything the host
// logic needs from the platform goes through here, so the logic runs against
// fakes in tests.
class Shell {
 public:
  virtual ~Shell() = default;

  virtual const LaunchContext& context() const = 0;

  virtual Window* find_window(std::string_view label) = 0;
  // Builds a window from a definition; nullptr when building fails.
  virtual Window* create_window(const WindowDefinition& definition) = 0;

  // Emits a host event to every listener of the event bus.
  virtual Status emit_event(std::string_view name, const nlohmann::json& payload) = 0;

  // The launcher hotkey's own registrations. The page's shortcut commands use
  // a separate registry, so nothing the page does can drop the hotkey.
  virtual GlobalShortcutService& launcher_shortcuts() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Paths& paths() = 0;
  virtual TrayHost& trays() = 0;
  virtual Notifier& notifier() = 0;

  // Accessory application: no Dock icon, no menu bar. On Linux the window
  // already skips the taskbar and pager, so these are no-ops there.
  virtual Status set_activation_policy_accessory() = 0;
  virtual Status set_dock_visibility(bool visible) = 0;

  // Asks the event loop to end with this status; false when the request
  // cannot be delivered.
  virtual bool request_exit(int status) = 0;
  // Releases the tray and windows and ends the process at once.
  [[noreturn]] virtual void cleanup_and_exit(int status) = 0;

  // Writes one diagnostic line (already carrying "[Pelko] ") to standard error.
  virtual void print_diagnostic(std::string_view line) = 0;

  SummonGate& summons() { return summons_; }
  const SummonGate& summons() const { return summons_; }

 private:
  SummonGate summons_;
};

}  // namespace pelko
