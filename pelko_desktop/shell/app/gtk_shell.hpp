#pragma once
// The application shell on GTK 3 and WebKitGTK: event loop, windows, the
// page's command routing and event bus, and the desktop services.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/launch_context.hpp"
#include "core/platform/command_service.hpp"
#include "core/platform/main_thread.hpp"
#include "core/platform/shell.hpp"
#include "shell/app/command_router.hpp"
#include "shell/app/event_bus.hpp"
#include "shell/app/web_window.hpp"

namespace pelko {

struct ShellOptions {
  // Lets WebKitWebDriver drive the page (test builds only).
  bool automation = false;
  // Where links to other sites go; the default browser when empty.
  OutsideOpener open_outside;
};

// Hands the address to the desktop's default application for it.
void open_in_default_browser(const std::string& url);

class GtkShell;

// A shell service, built when the shell starts, in the order added.
using PluginFactory = std::function<Result<std::unique_ptr<CommandService>>(GtkShell&)>;
using SetupHook = std::function<Status(Shell&)>;
enum class WindowEvent { CloseRequested };
using WindowEventListener = std::function<void(Shell&, Window&, WindowEvent)>;

// Collects the shell's configuration before the launch context exists.
class ShellBuilder {
 public:
  explicit ShellBuilder(ShellOptions options = {}) : options_(options) {}
  ShellBuilder& plugin(PluginFactory factory);
  ShellBuilder& invoke_handler(HostCommandDispatcher dispatcher);
  ShellBuilder& setup(SetupHook hook);
  ShellBuilder& on_window_event(WindowEventListener listener);

  // Starts the services, creates the windows marked for creation at start,
  // runs the setup hook and then the event loop. Needs gtk_init first.
  // The value is the exit status asked for by request_exit.
  Result<int> run(LaunchContext context);

 private:
  ShellOptions options_;
  std::vector<PluginFactory> plugins_;
  HostCommandDispatcher dispatcher_;
  SetupHook setup_;
  WindowEventListener window_listener_;
};

// The three services the host adds to its builder.
PluginFactory autostart_plugin(std::string app_name);
PluginFactory http_bridge_plugin();
PluginFactory global_shortcut_plugin();

class GtkShell final : public Shell, public MainThread, private WebWindowHost {
 public:
  GtkShell(LaunchContext context, ShellOptions options, HostCommandDispatcher dispatcher,
           WindowEventListener window_listener);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  Status start(const std::vector<PluginFactory>& plugins);
  Status create_start_windows();
  int run_loop();

  const LaunchContext& context() const override { return context_; }
  Window* find_window(std::string_view label) override;
  Window* create_window(const WindowDefinition& definition) override;
  Status emit_event(std::string_view name, const nlohmann::json& payload) override;
  GlobalShortcutService& launcher_shortcuts() override { return *launcher_shortcuts_; }
  GlobalShortcutService& page_shortcuts() { return *page_shortcuts_; }
  Clipboard& clipboard() override { return *clipboard_; }
  Paths& paths() override { return *paths_; }
  TrayHost& trays() override { return *tray_; }
  Notifier& notifier() override { return *notifier_; }
  Status set_activation_policy_accessory() override;
  Status set_dock_visibility(bool visible) override;
  bool request_exit(int status) override;
  [[noreturn]] void cleanup_and_exit(int status) override;
  void print_diagnostic(std::string_view line) override;

  void post(std::function<void()> task) override;

  WebWindow* find_web_window(std::string_view label);
  // Runs a script in the top frame of the window's page, if it exists.
  void run_script(std::string_view label, const std::string& script);
  // Runs a page callback in every window (global shortcut presses).
  void run_callback_everywhere(std::uint32_t callback, const nlohmann::json& payload);

 private:
  void on_close_request(WebWindow& window) override;
  void on_page_load_started(WebWindow& window) override;
  void on_page_command(WebWindow& window, const CommandOrigin& origin, const std::string& command,
                       const nlohmann::json& args, CommandReply reply) override;
  void on_automation_closed(WebWindow& window) override;
  bool may_be_shown(const WebWindow&) const override { return summons().page_may_show(); }
  Status prepare_web_context();
  std::string page_url(const WindowDefinition& definition) const;
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);

  LaunchContext context_;
  ShellOptions options_;
  WindowEventListener window_listener_;
  std::unique_ptr<GlobalShortcutService> launcher_shortcuts_;
  std::unique_ptr<GlobalShortcutService> page_shortcuts_;
  std::unique_ptr<Clipboard> clipboard_;
  std::unique_ptr<Paths> paths_;
  std::unique_ptr<TrayHost> tray_;
  std::unique_ptr<Notifier> notifier_;
  EventBus events_;
  CommandRouter router_;
  std::vector<std::unique_ptr<CommandService>> services_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<WebWindow>> windows_;
  GMainLoop* loop_ = nullptr;
  int exit_status_ = 0;
  OutsideOpener open_outside_;
};

}  // namespace pelko
