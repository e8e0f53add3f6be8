#include <gdk/gdkx.h>
// Xlib's Status macro would shadow ours.
#undef Status

#include "shell/app/web_window.hpp"

#include <cmath>

#include "core/origin.hpp"
#include "core/navigation_policy.hpp"
#include "shell/app/render_acceleration.hpp"
#include "shell/app/script_interface.hpp"

namespace pelko {

namespace {

Monitor to_monitor(GdkMonitor* monitor) {
  GdkRectangle g{};
  gdk_monitor_get_geometry(monitor, &g);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model ? model : "", g.x * scale,      g.y * scale,
                 g.width * scale,    g.height * scale, static_cast<double>(scale)};
}

// Holds a reply and the JS context its value is built in until the command
// answers, which may be long after the signal handler returned.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The page's script unwraps {ok, json} / {ok, bytes} / {ok: false, error},
  // where error is the JSON text of {kind, message}.
  void send(const CommandResult<CommandValue>& result) {
    JSCValue* envelope = jsc_value_new_object(context_, nullptr, nullptr);
    JSCValue* ok = jsc_value_new_boolean(context_, result.has_value());
    jsc_value_object_set_property(envelope, "ok", ok);
    g_object_unref(ok);
    JSCValue* payload = nullptr;
    if (!result) {
      const std::string text = rejection_json(result.error())
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      payload = jsc_value_new_string(context_, text.c_str());
    } else if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*result)) {
      // Typed arrays do not survive the trip to the web process (they arrive
      // as plain objects), so bytes travel as Base64 and the page's script
      // turns them back into a Uint8Array.
      gchar* encoded = g_base64_encode(bytes->data(), bytes->size());
      JSCValue* text = jsc_value_new_string(context_, encoded);
      g_free(encoded);
      jsc_value_object_set_property(envelope, "bytes", text);
      g_object_unref(text);
    } else {
      // JSON travels as text the page parses: an object handed over as a
      // JSC value loses its key order on the way to the web process.
      const std::string text = std::get<CommandJson>(*result).dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace);
      JSCValue* json_text = jsc_value_new_string(context_, text.c_str());
      jsc_value_object_set_property(envelope, "json", json_text);
      g_object_unref(json_text);
    }
    if (payload) {
      jsc_value_object_set_property(envelope, result.has_value() ? "value" : "error", payload);
      g_object_unref(payload);
    }
    webkit_script_message_reply_return_value(reply_, envelope);
    g_object_unref(envelope);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace

WebWindow::WebWindow(const WindowDefinition& definition, WebWindowOptions options,
                     WebWindowHost& host)
    : definition_(definition), options_(std::move(options)), host_(host) {}

std::unique_ptr<WebWindow> WebWindow::create(WebKitWebContext* context,
                                             const WindowDefinition& definition,
                                             const std::string& url, WebWindowOptions options,
                                             WebWindowHost& host) {
  std::unique_ptr<WebWindow> self(new WebWindow(definition, std::move(options), host));
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return nullptr;
  self->window_ = GTK_WINDOW(widget);
  GtkWindow* w = self->window_;
  g_object_ref_sink(w);

  gtk_window_set_title(w, definition.title.c_str());
  gtk_window_set_resizable(w, definition.resizable);
  gtk_window_set_decorated(w, definition.decorations);
  gtk_window_set_keep_above(w, definition.always_on_top);
  gtk_window_set_keep_below(w, definition.always_on_bottom);
  self->always_on_top_ = definition.always_on_top;
  if (definition.visible_on_all_workspaces) gtk_window_stick(w);
  gtk_window_set_skip_taskbar_hint(w, definition.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, definition.skip_taskbar);
  gtk_window_set_accept_focus(w, definition.focusable);
  gtk_window_set_focus_on_map(w, definition.focus && definition.focusable);
  gtk_window_set_deletable(w, definition.closable);
  if (definition.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(definition.min_width);
  hints.min_height = static_cast<int>(definition.min_height);
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  const int width = static_cast<int>(definition.width),
            height = static_cast<int>(definition.height);
  gtk_window_set_default_size(w, width, height);
  // A window that is not resizable takes its size from its size request.
  if (!definition.resizable) gtk_widget_set_size_request(widget, width, height);

  if (definition.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    // Without a compositor an alpha visual only shows black where the page
    // is transparent; an ordinary visual lets the opaque backdrop show.
    GdkVisual* visual =
        gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
    if (visual) {
      gtk_widget_set_visual(widget, visual);
      gtk_widget_set_app_paintable(widget, TRUE);
      self->rgba_ = true;
    }
    g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), self.get());
  }

  self->content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(
      self->content_, kMessageHandlerName, nullptr);
  g_signal_connect(self->content_, "script-message-with-reply-received::pelko",
                   G_CALLBACK(on_message), self.get());
  self->install_user_script();

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, definition.javascript);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (!gpu_render_node_present()) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
#ifdef PELKO_AUTOMATION
  // A driven host usually runs on a virtual display with no sound card:
  // WebKit's mock microphone and camera stand in, so voice input can be
  // exercised end to end.
  if (self->options_.controlled_by_automation) {
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }
#endif

  self->view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                   self->content_, "settings", settings, "is-controlled-by-automation",
                   self->options_.controlled_by_automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (!self->view_) return nullptr;
  self->apply_background();
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(self->view_));
  gtk_widget_show(GTK_WIDGET(self->view_));

  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), self.get());
  g_signal_connect_after(w, "map", G_CALLBACK(on_map), self.get());
  g_signal_connect(w, "window-state-event", G_CALLBACK(on_state), self.get());
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(on_load_changed), self.get());
  g_signal_connect(self->view_, "permission-request", G_CALLBACK(on_permission), self.get());
  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  // Pages cannot close the window themselves (window.close() of a top-level
  // page is ignored); only a WebDriver session ending does.
  if (self->options_.controlled_by_automation) {
    g_signal_connect(self->view_, "close", G_CALLBACK(on_view_close), self.get());
  }

  // The native window exists from the start, hidden, so its hints and input
  // shape are in place before it is first shown.
  gtk_widget_realize(widget);
  if (definition.visible) gtk_widget_show(widget);
  webkit_web_view_load_uri(self->view_, url.c_str());
  return self;
}

WebWindow::~WebWindow() {
  *alive_ = false;
  if (window_) {
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(GTK_WIDGET(window_)), this);
    g_signal_handlers_disconnect_by_data(window_, this);
  }
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (window_) {
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
  }
}

void WebWindow::install_user_script() {
  secret_ = new_page_secret();
  const std::string source = user_script_source(secret_, definition_.label);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_remove_all_scripts(content_);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
}

void WebWindow::apply_background() {
  if (!view_) return;
  // Without a compositor transparent pixels come out black (or garbage), so
  // the page gets an opaque backdrop and the bar stays readable.
  const bool see_through = definition_.transparent && rgba_ &&
                           gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_)));
  GdkRGBA color = see_through ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{0.035, 0.035, 0.043, 1.0};
  webkit_web_view_set_background_color(view_, &color);
}

GdkWindow* WebWindow::realized() {
  if (!gtk_widget_get_realized(GTK_WIDGET(window_))) gtk_widget_realize(GTK_WIDGET(window_));
  return gtk_widget_get_window(GTK_WIDGET(window_));
}

std::string WebWindow::page_url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

Status WebWindow::set_decorations(bool on) {
  gtk_window_set_decorated(window_, on);
  return {};
}

Status WebWindow::set_always_on_top(bool on) {
  gtk_window_set_keep_above(window_, on);
  always_on_top_ = on;
  return {};
}

Status WebWindow::set_visible_on_all_workspaces(bool on) {
  if (on) {
    gtk_window_stick(window_);
  } else {
    gtk_window_unstick(window_);
  }
  return {};
}

Status WebWindow::set_focusable(bool on) {
  gtk_window_set_accept_focus(window_, on);
  return {};
}

Status WebWindow::set_ignore_cursor_events(bool on) {
  // An empty input shape lets every click fall through to the windows below;
  // no shape at all restores normal input.
  if (on) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
  }
  ignore_cursor_ = on;
  return {};
}

Status WebWindow::set_skip_taskbar(bool on) {
  gtk_window_set_skip_taskbar_hint(window_, on);
  gtk_window_set_skip_pager_hint(window_, on);
  return {};
}

Status WebWindow::set_fullscreen(bool on) {
  if (on) {
    gtk_window_fullscreen(window_);
  } else if (is_fullscreen()) {
    gtk_window_unfullscreen(window_);
  }
  return {};
}

Status WebWindow::set_shadow(bool) {
  // An undecorated X11 window draws no shadow of its own.
  return {};
}

Result<std::optional<Monitor>> WebWindow::current_monitor() {
  GdkWindow* gdk = realized();
  if (!gdk) return fail("the window has no native surface");
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(to_monitor(monitor));
}

Result<std::optional<Monitor>> WebWindow::primary_monitor() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(to_monitor(monitor));
}

Status WebWindow::set_position(int x, int y) {
  const double scale = scale_factor();
  const int lx = static_cast<int>(std::lround(x / scale));
  const int ly = static_cast<int>(std::lround(y / scale));
  gtk_window_move(window_, lx, ly);
  // GTK skips a move to the position it last asked for, even when something
  // else has moved the window since; move the native window as well.
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_)))
    gdk_window_move(native, lx, ly);
  return {};
}

Status WebWindow::set_size(int width, int height) {
  if (width <= 0 || height <= 0) return fail("window size must be positive");
  const double scale = scale_factor();
  const int w = static_cast<int>(std::lround(width / scale));
  const int h = static_cast<int>(std::lround(height / scale));
  if (!gtk_window_get_resizable(window_)) gtk_widget_set_size_request(GTK_WIDGET(window_), w, h);
  gtk_window_resize(window_, w, h);
  return {};
}

Status WebWindow::unminimize() {
  gtk_window_deiconify(window_);
  return {};
}

Status WebWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Status WebWindow::set_focus() {
  GdkWindow* gdk = realized();
  // A real server timestamp keeps focus-stealing prevention from ignoring us.
  guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(window_, time);
  return {};
}

Status WebWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Result<bool> WebWindow::is_visible() { return gtk_widget_get_visible(GTK_WIDGET(window_)) != 0; }

Status WebWindow::eval_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

double WebWindow::scale_factor() const {
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

std::pair<int, int> WebWindow::inner_position() const {
  const double s = scale_factor();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  int x = 0, y = 0;
  if (gdk) {
    gdk_window_get_origin(gdk, &x, &y);
  } else {
    gtk_window_get_position(window_, &x, &y);
  }
  return {static_cast<int>(x * s), static_cast<int>(y * s)};
}

std::pair<int, int> WebWindow::outer_position() const {
  const double s = scale_factor();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    return {static_cast<int>(x * s), static_cast<int>(y * s)};
  }
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return {static_cast<int>(frame.x * s), static_cast<int>(frame.y * s)};
}

std::pair<int, int> WebWindow::inner_size() const {
  const double s = scale_factor();
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return {static_cast<int>(w * s), static_cast<int>(h * s)};
}

std::pair<int, int> WebWindow::outer_size() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return inner_size();
  const double s = scale_factor();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return {static_cast<int>(frame.width * s), static_cast<int>(frame.height * s)};
}

bool WebWindow::is_focused() const { return gtk_window_is_active(window_) != 0; }
bool WebWindow::is_decorated() const { return gtk_window_get_decorated(window_) != 0; }
bool WebWindow::is_resizable() const { return gtk_window_get_resizable(window_) != 0; }

std::string WebWindow::theme() const {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? "dark" : "light";
}

Status WebWindow::toggle_maximize() {
  if (!definition_.maximizable) return fail("the window cannot be maximized");
  if (is_maximized()) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
  return {};
}

std::vector<Monitor> WebWindow::available_monitors() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  std::vector<Monitor> out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    out.push_back(to_monitor(gdk_display_get_monitor(display, i)));
  }
  return out;
}

std::optional<Monitor> WebWindow::monitor_from_point(double x, double y) const {
  for (const Monitor& m : available_monitors()) {
    if (x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height) return m;
  }
  return std::nullopt;
}

std::pair<int, int> WebWindow::cursor_position() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  const double s = scale_factor();
  return {static_cast<int>(x * s), static_cast<int>(y * s)};
}

// Whatever maps the window while the host keeps it hidden (the web engine
// raising its toplevel when the page takes focus, for one) is undone, so a
// summons answered late never brings back a bar the user has dismissed.
void WebWindow::on_map(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (!self->host_.may_be_shown(*self)) gtk_widget_hide(widget);
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->host_.on_close_request(*self);
  return TRUE;  // never destroyed by a close request
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<WebWindow*>(data)->state_ = event->new_window_state;
  return FALSE;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
    // Only the main frame reports here. Navigation decisions cannot tell it
    // from a sub-frame, so a document meant for a frame (a sign-in page, a
    // blob) is stopped here before it replaces the app; the app's document
    // stays, with its script interface.
    const char* uri = webkit_web_view_get_uri(view);
    if (!main_frame_may_load(self->options_.app_origin, uri ? uri : "")) {
      webkit_web_view_stop_loading(view);
      return;
    }
  }
  if (event != WEBKIT_LOAD_STARTED) return;
  self->install_user_script();
  self->host_.on_page_load_started(*self);
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  nlohmann::json message;
  if (char* json = jsc_value_to_json(value, 0)) {
    message = nlohmann::json::parse(json, nullptr, false);
    g_free(json);
  }
  auto parsed = parse_page_message(message, self->secret_);
  if (!parsed) {
    // Frames without the secret (sandboxed previews) get a plain refusal.
    webkit_script_message_reply_return_error_message(reply, parsed.error().c_str());
    return TRUE;
  }
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  CommandOrigin origin{self->definition_.label, self->page_url(), true};
  auto sent = std::make_shared<bool>(false);
  self->host_.on_page_command(*self, origin, parsed->cmd, parsed->args,
                              [pending, sent](CommandResult<CommandValue> result) {
                                if (*sent) return;
                                *sent = true;
                                pending->send(result);
                              });
  return TRUE;
}

gboolean WebWindow::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  // WebKit asks only for documents that may use media at all; cross-origin
  // and sandboxed frames are already held back by the permissions policy.
  // Only our own page gets the microphone or camera.
  const bool own_page = same_origin(self->page_url(), self->options_.app_origin);
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && own_page) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* self = static_cast<WebWindow*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  NavigationRequest navigation{
      .url = uri ? uri : "",
      .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .link_clicked = webkit_navigation_action_get_navigation_type(action) ==
                          WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                      webkit_navigation_action_is_user_gesture(action),
  };
  switch (decide_navigation(self->options_.app_origin, navigation)) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::OpenOutside:
      webkit_policy_decision_ignore(decision);
      if (self->options_.open_outside) self->options_.open_outside(navigation.url);
      break;
    case NavigationVerdict::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

void WebWindow::on_view_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  self->host_.on_automation_closed(*self);
}

void WebWindow::on_composited_changed(GdkScreen*, gpointer data) {
  static_cast<WebWindow*>(data)->apply_background();
}

}  // namespace pelko
