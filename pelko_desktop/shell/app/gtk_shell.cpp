/*
 * Builds and runs the desktop shell. The builder collects plugins and hooks; its run method then
 * constructs a GtkShell, starts it, opens the start windows, calls the setup hook and enters the
 * GLib main loop, and an error before the loop ends the run. Page commands come in from a
 * WebWindow and go to the router, while events and callbacks go back out as scripts run in the
 * windows. The start step must come before windows are created, because it makes the web context
 * they are built on.
 */
#include "shell/app/gtk_shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shell/app/app_commands.hpp"
#include "shell/app/asset_scheme.hpp"
#include "shell/app/script_interface.hpp"
#include "shell/app/window_commands.hpp"
#include "shell/http_bridge/http_bridge.hpp"
#include "shell/services/global_shortcut_commands.hpp"
#include "shell/services/gtk_clipboard.hpp"
#include "shell/services/desktop_notifier.hpp"
#include "shell/services/sni_tray.hpp"
#include "shell/services/x11_global_shortcuts.hpp"
#include "shell/services/xdg_autostart.hpp"
#include "shell/services/xdg_paths.hpp"

namespace pelko {

// ---- builder ----------------------------------------------------------------

ShellBuilder& ShellBuilder::plugin(PluginFactory factory) {
  plugins_.push_back(std::move(factory));
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(HostCommandDispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
  return *this;
}

ShellBuilder& ShellBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

ShellBuilder& ShellBuilder::on_window_event(WindowEventListener listener) {
  window_listener_ = std::move(listener);
  return *this;
}

Result<int> ShellBuilder::run(LaunchContext context) {
  // The shell lives only for this call, so its windows and services are destroyed when run
  // returns, on the error paths too.
  GtkShell shell(std::move(context), options_, dispatcher_, window_listener_);
  if (auto started = shell.start(plugins_); !started) return std::unexpected(started.error());
  if (auto created = shell.create_start_windows(); !created)
    return std::unexpected(created.error());
  if (setup_) {
    // The hook can already find the start windows by label, but request_exit still returns false
    // here because the main loop is not made until run_loop.
    if (auto ready = setup_(shell); !ready) return std::unexpected(ready.error());
  }
  return shell.run_loop();
}

namespace {

// Owns the autostart backend together with the commands the page uses.
class AutostartPlugin final : public CommandService {
 public:
  explicit AutostartPlugin(std::string name) : autostart_(std::move(name)), commands_(autostart_) {}
  std::string_view plugin() const override { return commands_.plugin(); }
  std::vector<std::string_view> operations() const override { return commands_.operations(); }
  void invoke(std::string_view operation, const ArgReader& args, const CommandOrigin& origin,
              CommandReply reply) override {
    commands_.invoke(operation, args, origin, std::move(reply));
  }

 private:
  // Must stay declared before commands_, which is constructed from it.
  XdgAutostart autostart_;
  AutostartCommands commands_;
};

}  // namespace

PluginFactory autostart_plugin(std::string app_name) {
  // The name is captured by value because the factory is called later, when the shell starts.
  return [app_name](GtkShell&) -> Result<std::unique_ptr<CommandService>> {
    return std::make_unique<AutostartPlugin>(app_name);
  };
}

PluginFactory http_bridge_plugin() {
  return [](GtkShell& shell) -> Result<std::unique_ptr<CommandService>> {
    auto cache = shell.paths().cache_dir();
    // The cookie store is placed in the cache folder, so without that folder the bridge is not
    // built and the shell's start fails.
    if (!cache) return fail("cannot resolve the cache folder: " + cache.error());
    return std::make_unique<HttpBridge>(shell.context().http_scope, cookie_store_in(*cache), shell);
  };
}

PluginFactory global_shortcut_plugin() {
  return [](GtkShell& shell) -> Result<std::unique_ptr<CommandService>> {
    // The lambda keeps a reference to the shell, which owns this service and destroys it in its
    // own destructor.
    return std::make_unique<GlobalShortcutCommands>(
        shell.page_shortcuts(), [&shell](std::uint32_t handler, nlohmann::json payload) {
          shell.run_callback_everywhere(handler, payload);
        });
  };
}

// ---- shell ------------------------------------------------------------------

void open_in_default_browser(const std::string& url) {
  GError* error = nullptr;
  // A failure is printed and goes no further; the caller is not told. The GError belongs to this
  // function once set, hence the free below.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::fprintf(stderr, "[Pelko] Failed to open %s: %s\n", url.c_str(),
                 error ? error->message : "no application for it");
    if (error) g_error_free(error);
  }
}

// context_ is declared first because paths_ and tray_ read the identity from the member, the
// parameter having been moved from. The launcher and the page each get their own
// X11GlobalShortcuts, so their shortcuts are kept in separate objects. router_ receives *this
// while construction is still under way, which works because its constructor only stores the
// reference.
GtkShell::GtkShell(LaunchContext context, ShellOptions options, HostCommandDispatcher dispatcher,
                   WindowEventListener window_listener)
    : context_(std::move(context)),
      options_(options),
      window_listener_(std::move(window_listener)),
      launcher_shortcuts_(std::make_unique<X11GlobalShortcuts>()),
      page_shortcuts_(std::make_unique<X11GlobalShortcuts>()),
      clipboard_(std::make_unique<GtkClipboardReader>()),
      paths_(std::make_unique<XdgPaths>(context_.identity.identifier)),
      tray_(std::make_unique<SniTray>([this](std::string_view line) { print_diagnostic(line); },
                                      context_.identity.product_name)),
      notifier_(std::make_unique<DesktopNotifier>(
          [this](std::string_view line) { print_diagnostic(line); })),
      events_([this](const std::string& label, const std::string& script) {
        // A script for a label with no window is dropped by run_script.
        run_script(label, script);
      }),
      router_(*this, std::move(dispatcher)),
      open_outside_(std::move(options.open_outside)) {
  if (!open_outside_) open_outside_ = open_in_default_browser;
}

GtkShell::~GtkShell() {
  // Windows first: their pages may still hold replies into the services.
  windows_.clear();
  // Services go before the shortcut objects because the global shortcut service was handed
  // page_shortcuts() when it was built.
  services_.clear();
  tray_.reset();
  page_shortcuts_.reset();
  launcher_shortcuts_.reset();
  // Released only after the windows created on it are gone. Both pointers can still be null here,
  // for example when start failed early.
  if (web_context_) g_object_unref(web_context_);
  if (loop_) g_main_loop_unref(loop_);
}

Status GtkShell::start(const std::vector<PluginFactory>& plugins) {
  // Factories run before the web context exists, so a create_window call made inside one returns
  // null. The first failing factory stops the start.
  for (const PluginFactory& factory : plugins) {
    auto service = factory(*this);
    if (!service) return std::unexpected(service.error());
    services_.push_back(std::move(*service));
  }
  // The lambdas look at windows_ at the time of each call, so this service can be built before
  // there are any windows.
  services_.push_back(std::make_unique<WindowCommands>(
      [this](std::string_view label) { return find_web_window(label); },
      [this] {
        std::vector<std::string> labels;
        for (const auto& w : windows_) labels.push_back(w->label());
        return labels;
      },
      summons()));
  services_.push_back(std::make_unique<EventCommands>(events_));
  services_.push_back(std::make_unique<AppCommands>(*this));
  // The router keeps plain pointers. They stay valid because the unique_ptrs own heap objects,
  // which do not move when the vector does.
  for (const auto& service : services_) router_.add_service(*service);
  const auto registered = router_.registered_commands();
  // Every shell command the page declares must have a handler here.
  for (std::string_view command : protocol::kServiceCommands) {
    if (!registered.contains(command))
      return fail("the page's command " + std::string(command) + " has no handler");
  }
  // Built from the commands that really have a handler; only the page origin is carried over from
  // the earlier permissions. The router reads them from the context on every call, so this must
  // happen before pages send commands.
  context_.permissions = permissions_for(registered, context_.permissions.page_origin);
  return prepare_web_context();
}

Status GtkShell::prepare_web_context() {
  // A data manager of our own keeps local storage in the app's folders and
  // across runs (never ephemeral).
  auto data = paths_->data_dir();
  if (!data) return fail("cannot resolve the data folder: " + data.error());
  auto cache = paths_->cache_dir();
  if (!cache) return fail("cannot resolve the cache folder: " + cache.error());
  const std::string data_dir = (*data / "webview").string();
  const std::string cache_dir = (*cache / "webview").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The web context holds its own reference to the manager, so the one from its creation is given
  // up here.
  g_object_unref(manager);
  // With a dev server the page is loaded from that server's origin, so the bundled assets need no
  // scheme.
  if (!context_.page.dev_server) {
    register_asset_scheme(
        web_context_, context_.assets,
        {context_.content_security_policy, context_.preview_frame_security_policy});
  }
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return {};
}

std::string GtkShell::page_url(const WindowDefinition& definition) const {
  // With a dev server every window gets the same address and the definition's url is not used.
  // Otherwise "index.html" becomes the origin followed by "/index.html", and a leading slash
  // already there is kept as it is.
  if (context_.page.dev_server) return context_.page.origin + context_.page.base_path;
  std::string page = definition.url;
  if (!page.starts_with('/')) page.insert(page.begin(), '/');
  return context_.page.origin + page;
}

Status GtkShell::create_start_windows() {
  for (const WindowDefinition& definition : context_.windows) {
    if (!definition.create_at_start) continue;
    // A null also comes back for a label already in use, so two start windows with one label end
    // the start with this error.
    if (!create_window(definition)) return fail("failed to create the window " + definition.label);
  }
  return {};
}

int GtkShell::run_loop() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  // Reached once the loop has been quit; the value is the one request_exit stored.
  return exit_status_;
}

Window* GtkShell::find_window(std::string_view label) { return find_web_window(label); }

WebWindow* GtkShell::find_web_window(std::string_view label) {
  for (const auto& w : windows_) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

Window* GtkShell::create_window(const WindowDefinition& definition) {
  // Null covers a missing web context, a label already taken and, below, a failed
  // WebWindow::create. Refusing duplicates keeps lookup by label unambiguous.
  if (!web_context_ || find_web_window(definition.label)) return nullptr;
  WebWindowOptions options{context_.page.origin, options_.automation, open_outside_};
  auto window = WebWindow::create(web_context_, definition, page_url(definition), options, *this);
  if (!window) return nullptr;
  windows_.push_back(std::move(window));
  // The window stays owned by windows_. The returned pointer survives later additions but not the
  // clearing of that list.
  return windows_.back().get();
}

Status GtkShell::emit_event(std::string_view name, const nlohmann::json& payload) {
  return events_.emit_or_hold(name, payload);
}

Status GtkShell::set_activation_policy_accessory() {
  // The window already skips the taskbar and pager; there is no Dock here.
  return {};
}

Status GtkShell::set_dock_visibility(bool) { return {}; }

bool GtkShell::request_exit(int status) {
  // Before run_loop there is nothing to quit: the status is not stored and the caller learns this
  // from the false.
  if (!loop_) return false;
  exit_status_ = status;
  g_main_loop_quit(loop_);
  return true;
}

void GtkShell::cleanup_and_exit(int status) {
  // std::_Exit runs no destructors or atexit handlers and need not flush streams, so windows, tray
  // and stdio buffers are dealt with by hand first.
  windows_.clear();
  tray_.reset();
  std::fflush(nullptr);
  std::_Exit(status);
}

void GtkShell::print_diagnostic(std::string_view line) {
  // Written by length because a string_view need not end in a null character.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Moves the task to the heap and queues it on GLib's default main context, so it runs on a later
// turn of the loop and not inside this call. G_SOURCE_REMOVE makes it run once, and the destroy
// function then deletes it.
void GtkShell::post(std::function<void()> task) {
  // Default priority, not idle: replies must not starve behind redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkShell::run_script(std::string_view label, const std::string& script) {
  // Does nothing when no window has the label, and a failed evaluation is ignored.
  if (WebWindow* window = find_web_window(label)) (void)window->eval_script(script);
}

void GtkShell::run_callback_everywhere(std::uint32_t callback, const nlohmann::json& payload) {
  // Built once, since the same id and payload go to every window.
  const std::string script = callback_script(callback, payload);
  for (const auto& w : windows_) (void)w->eval_script(script);
}

void GtkShell::on_close_request(WebWindow& window) {
  // Without a listener the request is ignored here; whether the window then closes is not decided
  // in this method.
  if (window_listener_) window_listener_(*this, window, WindowEvent::CloseRequested);
}

void GtkShell::on_page_load_started(WebWindow& window) { events_.forget_window(window.label()); }

void GtkShell::on_page_command(WebWindow&, const CommandOrigin& origin, const std::string& command,
                               const nlohmann::json& args, CommandReply reply) {
  router_.route(origin, command, args, std::move(reply));
}

void GtkShell::on_automation_closed(WebWindow&) {
  // The driver's session is over; a test browser has nothing left to do.
  request_exit(0);
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.identity.product_name.c_str());
  // Parts that sscanf cannot read keep their zero: "2.5" is reported as 2, 5, 0.
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(self->context_.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* GtkShell::on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The session drives the page the user would see, not a new one.
  auto* self = static_cast<GtkShell*>(data);
  // Returns null when there is no window labelled "main".
  WebWindow* main = self->find_web_window("main");
  return main ? main->web_view() : nullptr;
}

}  // namespace pelko
