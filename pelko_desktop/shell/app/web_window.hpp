#pragma once
// One top-level GTK window holding a WebKit web view: the shell's Window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/launch_context.hpp"
#include "core/platform/command_service.hpp"
#include "core/platform/window.hpp"

namespace pelko {

class WebWindow;

// What a window reports back to the shell that owns it.
class WebWindowHost {
 public:
  virtual ~WebWindowHost() = default;
  virtual void on_close_request(WebWindow& window) = 0;
  // A new document starts loading: its callbacks and listeners are gone.
  virtual void on_page_load_started(WebWindow& window) = 0;
  virtual void on_page_command(WebWindow& window, const CommandOrigin& origin,
                               const std::string& command, const nlohmann::json& args,
                               CommandReply reply) = 0;
  // A WebDriver session closed the page it was driving.
  virtual void on_automation_closed(WebWindow& window) = 0;
  // False while the host keeps the window hidden after a summons.
  virtual bool may_be_shown(const WebWindow& window) const = 0;
};

// Hands an address to the default browser.
using OutsideOpener = std::function<void(const std::string& url)>;

struct WebWindowOptions {
  // The page's origin: the only one the main frame may show, and the only one
  // whose top-frame pages may use the microphone and camera.
  std::string app_origin;
  bool controlled_by_automation = false;
  OutsideOpener open_outside;
};

class WebWindow final : public Window {
 public:
  // Builds the window hidden and starts loading url. nullptr on failure.
  static std::unique_ptr<WebWindow> create(WebKitWebContext* context,
                                           const WindowDefinition& definition,
                                           const std::string& url, WebWindowOptions options,
                                           WebWindowHost& host);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const override { return definition_.label; }

  Status set_decorations(bool on) override;
  Status set_always_on_top(bool on) override;
  Status set_visible_on_all_workspaces(bool on) override;
  Status set_focusable(bool on) override;
  Status set_ignore_cursor_events(bool on) override;
  Status set_skip_taskbar(bool on) override;
  Status set_fullscreen(bool on) override;
  Status set_shadow(bool on) override;

  Result<std::optional<Monitor>> current_monitor() override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Status set_position(int x, int y) override;
  Status set_size(int width, int height) override;

  Status unminimize() override;
  Status show() override;
  Status set_focus() override;
  Status hide() override;
  Result<bool> is_visible() override;

  Status eval_script(const std::string& script) override;

  // Read operations the page's "window" service offers besides the above.
  double scale_factor() const;
  // Physical pixels; outer includes no frame because the window has none
  // of its own, but a window manager may add one.
  std::pair<int, int> inner_position() const;
  std::pair<int, int> outer_position() const;
  std::pair<int, int> inner_size() const;
  std::pair<int, int> outer_size() const;
  bool is_fullscreen() const { return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
  bool is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
  bool is_maximized() const { return (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0; }
  bool is_focused() const;
  bool is_decorated() const;
  bool is_resizable() const;
  bool is_always_on_top() const { return always_on_top_; }
  const std::string& title() const { return definition_.title; }
  std::string theme() const;
  Status toggle_maximize();
  std::vector<Monitor> available_monitors() const;
  std::optional<Monitor> monitor_from_point(double x, double y) const;
  std::pair<int, int> cursor_position() const;
  bool ignores_cursor_events() const { return ignore_cursor_; }

  const WindowDefinition& definition() const { return definition_; }
  WebKitWebView* web_view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }
  std::string page_url() const;

 private:
  WebWindow(const WindowDefinition& definition, WebWindowOptions options, WebWindowHost& host);
  void install_user_script();
  void apply_background();
  GdkWindow* realized();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_map(GtkWidget* widget, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                             gpointer self);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_composited_changed(GdkScreen*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);

  WindowDefinition definition_;
  WebWindowOptions options_;
  WebWindowHost& host_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::string secret_;
  bool rgba_ = false;
  bool always_on_top_ = false;
  bool ignore_cursor_ = false;
  GdkWindowState state_ = GdkWindowState(0);
  // Cleared on destruction so replies that arrive late do not touch us.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelko
