/*
 * Decides whether a page command may run. permissions_for narrows the registered commands by a
 * fixed list of exclusions, and check_command then tests a command in order: its origin, whether
 * it is a host command, membership in the set, and last the URL scope for HTTP fetches. The first
 * test that fails supplies the refusal.
 */
#include "core/permissions.hpp"

#include <array>

#include "core/origin.hpp"
#include "core/url_scope.hpp"

namespace pelko {
namespace {

// Operations no page of ours may ask for, whatever the shell registers.
constexpr std::array<std::string_view, 9> kNeverAllowed{
    "plugin:window|create",         "plugin:window|close",
    "plugin:window|destroy",        "plugin:window|set_position",
    "plugin:window|set_size",       "plugin:window|set_decorations",
    "plugin:window|start_dragging", "plugin:window|request_user_attention",
    "plugin:webview|create_webview"};

}  // namespace

PermissionSet permissions_for(std::set<std::string, std::less<>> registered,
                              std::string page_origin) {
  for (std::string_view never : kNeverAllowed) {
    // The set's std::less<> lets find take a string_view, so no std::string is built for the
    // lookup.
    if (auto it = registered.find(never); it != registered.end()) registered.erase(it);
  }
  PermissionSet set;
  set.page_origin = std::move(page_origin);
  set.allowed_commands = std::move(registered);
  return set;
}

bool is_host_command(std::string_view command) {
  for (std::string_view name : protocol::kHostCommands) {
    if (name == command) return true;
  }
  return false;
}

std::optional<CommandError> check_command(const PermissionSet& permissions, const UrlScope& scope,
                                          const CommandOrigin& origin, const ArgReader& args) {
  const std::string& command = args.command();
  // All three must hold: a subframe of the right window is refused just like another window
  // showing the right origin.
  const bool trusted_page = origin.top_frame && origin.window_label == permissions.window_label &&
                            same_origin(origin.page_url, permissions.page_origin);
  if (!trusted_page) return not_allowed(command);
  // Host commands leave here, so they need no entry in allowed_commands.
  if (is_host_command(command)) return std::nullopt;
  if (!permissions.allowed_commands.contains(command)) return not_allowed(command);

  if (command == protocol::kHttpFetch) {
    auto client_config = args.object("clientConfig");
    if (!client_config) return client_config.error();
    const nlohmann::json& config = *client_config;
    auto url = config.find("url");
    if (url == config.end() || !url->is_string())
      return args.invalid("clientConfig", "missing or non-text field `url`").error();
    const std::string& text = url->get_ref<const std::string&>();
    if (!scope.allows(text)) return CommandError{FailureKind::Scope, scope_refusal(text), {}};
  }
  return std::nullopt;
}

}  // namespace pelko
