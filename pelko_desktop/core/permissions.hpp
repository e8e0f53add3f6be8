#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_args.hpp"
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

// The permission set the host ships with: every shell operation the page may
// ask for. The shell narrows it to the operations it has handlers for.
PermissionSet default_permission_set(std::string page_origin);

// Drops every allowed command that is not among the registered ones (full
// names, "plugin:window|show"), so a command without a handler is refused
// by the check instead of failing later.
void keep_registered(PermissionSet& permissions,
                     const std::set<std::string, std::less<>>& registered);

// Checks one page command before it runs. Returns the refusal text, or
// nullopt when the command may run:
//  - "Command {name} not allowed by ACL" for a shell command not in the set,
//    or any command from another window, a subframe or another origin;
//  - "url not allowed on the configured scope: {url}" for "plugin:http|fetch"
//    whose clientConfig.url is outside the scope (the argument rejection
//    when there is no such url).
// The host's own commands (get_desktop_shortcut, ...) need only the origin
// check.
std::optional<std::string> check_command(const PermissionSet& permissions, const UrlScope& scope,
                                         const CommandOrigin& origin, const ArgReader& args);

bool is_host_command(std::string_view command);

}  // namespace pelko
