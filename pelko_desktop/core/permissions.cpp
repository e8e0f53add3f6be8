#include "core/permissions.hpp"

#include <array>

#include "core/page_protocol.hpp"
#include "core/url_scope.hpp"

namespace pelko {
namespace {

struct PluginOperations {
  std::string_view plugin;
  std::initializer_list<std::string_view> operations;
};

// Everything the page may ask of the shell's own services. Creating, closing,
// moving or resizing windows, requesting user attention and changing
// decorations are deliberately absent.
const std::array<PluginOperations, 11> kAllowed{{
    {"app",
     {"version", "name", "identifier", "bundle_type", "shell_version", "register_listener",
      "remove_listener", "set_dock_visibility"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"window",
     {"get_all_windows",
      "scale_factor",
      "inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "is_fullscreen",
      "is_minimized",
      "is_maximized",
      "is_focused",
      "is_decorated",
      "is_resizable",
      "is_maximizable",
      "is_minimizable",
      "is_closable",
      "is_visible",
      "is_enabled",
      "is_always_on_top",
      "title",
      "theme",
      "current_monitor",
      "primary_monitor",
      "monitor_from_point",
      "available_monitors",
      "cursor_position",
      "toggle_maximize",
      "show",
      "hide",
      "set_focus",
      "set_always_on_top",
      "set_ignore_cursor_events",
      "set_visible_on_all_workspaces",
      "unminimize"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "toggle_devtools"}},
    {"menu", {"new",
              "append",
              "prepend",
              "insert",
              "remove",
              "remove_at",
              "items",
              "get",
              "popup",
              "create_default",
              "set_as_app_menu",
              "set_as_window_menu",
              "text",
              "set_text",
              "is_enabled",
              "set_enabled",
              "set_accelerator",
              "is_checked",
              "set_checked",
              "set_icon"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"}},
    {"resources", {"close"}},
    {"autostart", {"enable", "disable", "is_enabled"}},
    {"global-shortcut", {"is_registered", "register", "unregister", "unregister_all"}},
}};

constexpr std::array<std::string_view, 5> kHttpOperations{"fetch", "fetch_send", "fetch_read_body",
                                                          "fetch_cancel", "fetch_cancel_body"};

// "scheme://authority" of a URL, or empty when it has none.
std::string_view origin_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const std::size_t end = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, end);
}

std::string not_allowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace

PermissionSet default_permission_set(std::string page_origin) {
  PermissionSet set;
  set.page_origin = std::move(page_origin);
  for (const auto& [plugin, operations] : kAllowed) {
    for (std::string_view operation : operations) {
      set.allowed_commands.insert("plugin:" + std::string(plugin) + "|" + std::string(operation));
    }
  }
  for (std::string_view operation : kHttpOperations) {
    set.allowed_commands.insert("plugin:http|" + std::string(operation));
  }
  return set;
}

void keep_registered(PermissionSet& permissions,
                     const std::set<std::string, std::less<>>& registered) {
  std::erase_if(permissions.allowed_commands, [&registered](const std::string& command) {
    return !registered.contains(command);
  });
}

bool is_host_command(std::string_view command) {
  for (std::string_view name : protocol::kHostCommands) {
    if (name == command) return true;
  }
  return false;
}

std::optional<std::string> check_command(const PermissionSet& permissions, const UrlScope& scope,
                                         const CommandOrigin& origin, const ArgReader& args) {
  const std::string& command = args.command();
  const bool trusted_page = origin.top_frame && origin.window_label == permissions.window_label &&
                            !permissions.page_origin.empty() &&
                            origin_of(origin.page_url) == permissions.page_origin;
  if (!trusted_page) return not_allowed(command);
  if (is_host_command(command)) return std::nullopt;
  if (!permissions.allowed_commands.contains(command)) return not_allowed(command);

  if (command == "plugin:http|fetch") {
    auto client_config = args.object("clientConfig");
    if (!client_config) return client_config.error();
    const nlohmann::json& config = *client_config;
    auto url = config.find("url");
    if (url == config.end() || !url->is_string())
      return args.invalid("clientConfig", "missing or non-text field `url`").error();
    const std::string& text = url->get_ref<const std::string&>();
    if (!scope.allows(text)) return scope_refusal(text);
  }
  return std::nullopt;
}

}  // namespace pelko
