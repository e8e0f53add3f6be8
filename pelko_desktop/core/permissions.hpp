#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_args.hpp"
#include "core/page_protocol.hpp"
#include "core/platform/command_service.hpp"

namespace pelko {

class UrlScope;

// The shell operations the page may call, as full command names
// ("plugin:window|show", "plugin:http|fetch", ...), bound to one window and
// to the pages of one origin.
struct PermissionSet {
  std::string window_label = "main";
  std::string page_origin = "pelko://localhost";
  std::set<std::string, std::less<>> allowed_commands;
};

// The set is exactly the shell commands that have a handler (full names), so
// a command nobody answers is refused by the check, not failed later. Window
// creation, closing, moving, resizing, decorations and requests for the
// user's attention stay out even should a handler for them appear.
PermissionSet permissions_for(std::set<std::string, std::less<>> registered,
                              std::string page_origin);

// Checks one page command before it runs. Returns the refusal, or nullopt
// when the command may run:
//  - not_allowed "Command {name} not allowed by ACL" for a shell command not
//    in the set, or any command from another window, a subframe or another
//    origin;
//  - scope "url not allowed on the configured scope: {url}" for
//    "plugin:http|fetch" whose clientConfig.url is outside the scope
//    (bad_arguments when there is no such url).
// The host's own commands (get_desktop_shortcut, ...) need only the origin
// check.
std::optional<CommandError> check_command(const PermissionSet& permissions, const UrlScope& scope,
                                          const CommandOrigin& origin, const ArgReader& args);

bool is_host_command(std::string_view command);

}  // namespace pelko
