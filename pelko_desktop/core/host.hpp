#pragma once
// Entry points the shell calls into the host logic. All run on the main
// thread; see the individual headers for the operations themselves.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_args.hpp"
#include "core/platform/shell.hpp"
#include "pelko/result.hpp"

namespace pelko {

// Setup hook: accessory policy, Dock icon, overlay configuration of "main",
// hotkey binding at start, tray. An error fails the run.
Status run_setup(Shell& shell);

// Window-event listener for a close request: the close is cancelled by the
// shell; this makes the window pass the cursor through, then hides it.
void handle_close_request(Shell& shell, Window& window);

// The command dispatcher for the host's own commands. nullopt when the name
// is not one of them ("not handled"); otherwise the JSON result or the
// rejection. The result is an ordered_json because the clipboard image
// payload keeps its keys in the order "data_url", "width", "height": send it
// to the page with result.dump(), not through a nlohmann::json (which sorts).
std::optional<CommandResult<nlohmann::ordered_json>> dispatch_host_command(Shell& shell,
                                                                           std::string_view name,
                                                                           const ArgReader& args);

}  // namespace pelko
