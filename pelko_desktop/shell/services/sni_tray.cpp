/*
 * Shows the application's icon and menu in the desktop's tray by serving two D-Bus objects, one
 * for the icon and one for the menu. create_tray() decodes the icon, connects, publishes both
 * objects, then requests a bus name and watches for the tray watcher; once both are there,
 * try_register() announces the item. After that the tray host reads property() and calls method(),
 * which turns clicks into the callbacks in TrayIconOptions. One State is the user data of all
 * these GDBus callbacks, so the destructor has to stop them before State is freed.
 */
#include "shell/services/sni_tray.hpp"

#include <atomic>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

namespace pelko {
namespace {

// Registration passes only the bus name, so the tray looks for the item at this conventional path;
// another path would not be found.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Hosts learn this path from the item's Menu property, so the registered object and that property
// must both use this constant.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kNoTrayLine =
    "[Pelko] No system tray is available; use the hotkey to open Pelko";

// GDBus checks incoming calls against this XML before they reach method(), which is why the
// handlers there can unpack parameters with fixed format strings. A property or method added here
// also needs a branch in property() or method(), and a changed signature needs a matching format
// string.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>
)XML";

// Keeps bus names apart when one process creates several trays: the first gets the suffix 1, the
// next 2, after the same process id.
std::atomic<int> g_item_counter{0};

// dbusmenu treats "_" as a mnemonic marker; a literal one is written twice.
std::string menu_label(const std::string& text) {
  // "my_file" becomes "my__file", which the host shows with a single underscore. Going byte by
  // byte does not harm UTF-8, because no multi-byte sequence contains the byte for "_".
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// ARGB32 in network byte order, as IconPixmap wants it.
Result<GVariant*> icon_pixmaps(const std::vector<std::uint8_t>& png) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // A failed write skips the close, so `ok` is true only when the whole image was accepted and
  // finished.
  const bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
  // The loader owns this pixbuf, so the loader must stay alive until the pixels have been copied
  // out below.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // Covers two cases: the loader reported an error, or it finished without producing an image, in
  // which case `error` is null and the text is "no image".
  if (pixbuf == nullptr) {
    std::string message = error != nullptr ? error->message : "no image";
    g_clear_error(&error);
    // A loader has to be closed before its last reference is dropped. With `ok` true that has
    // already happened.
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return fail("The tray icon image could not be decoded: " + message);
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<guint8> argb;
  argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows can be padded, so the row offset uses the stride and not width times channels. With 3
      // channels and a stride of 12, pixel x=1, y=2 starts at byte 2*12 + 1*3 = 27.
      const guint8* px =
          src + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels;
      // Alpha moves from last to first: the RGBA bytes 10 20 30 80 become 80 10 20 30. A 3-channel
      // image has no px[3] of its own, so its pixels are written as opaque.
      argb.push_back(channels == 4 ? px[3] : 0xff);
      argb.push_back(px[0]);
      argb.push_back(px[1]);
      argb.push_back(px[2]);
    }
  }
  g_object_unref(loader);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // The property is a list of sizes; a single entry is offered and scaling is left to the host.
  // The pixel bytes are copied into the variant, so `argb` may go out of scope.
  g_variant_builder_add(
      &builder, "(ii@ay)", width, height,
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  // Sinking the floating reference gives the caller a real one to keep. A floating variant would
  // be consumed by the first reply that used it.
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

}  // namespace

// Everything the callbacks need, kept on the heap behind a pointer so that its address stays fixed
// while GDBus holds it as user data. Null pointers and zero ids mean "not acquired yet", which
// lets the destructor clean up after a create_tray() that stopped at any step.
struct SniTray::State {
  Diagnostics diagnostics;
  std::string title;
  std::string bus_address;
  std::string bus_name;

  // Set once the icon has decoded and never cleared, so a later failure or a missing bus still
  // uses up the single create_tray() call. An undecodable icon leaves it false, and the caller may
  // try again.
  bool created = false;
  TrayIconOptions icon;
  // Owned reference, built once and shared by every IconPixmap reply.
  GVariant* pixmaps = nullptr;

  GDBusNodeInfo* node = nullptr;
  GDBusConnection* connection = nullptr;
  GCancellable* cancellable = nullptr;
  guint item_registration = 0;
  guint menu_registration = 0;
  guint own_id = 0;
  guint watch_id = 0;
  bool name_acquired = false;
  bool watcher_present = false;
  // True only between the watcher's acceptance and its disappearance from the bus.
  bool registered = false;
  // Shared by the "no tray" line and the "cannot own the name" line, so at most one of them is
  // reported in the life of this object.
  bool reported_no_tray = false;

  void diagnose(std::string_view line) {
    if (diagnostics) diagnostics(line);
  }
  void report_no_tray() {
    if (reported_no_tray) return;
    reported_no_tray = true;
    diagnose(kNoTrayLine);
  }

  // Menu ids: 0 is the root, menu entry i is i + 1.
  const TrayMenuItem* item(gint32 id) const {
    // With three entries, ids 1 to 3 give menu[0] to menu[2], while 0, 4 and negative ids give
    // null. The lower bound is tested first because a negative id cast to size_t would turn into a
    // huge number.
    if (id < 1 || static_cast<std::size_t>(id) > icon.menu.size()) return nullptr;
    return &icon.menu[static_cast<std::size_t>(id - 1)];
  }
  bool known(gint32 id) const { return id == 0 || item(id) != nullptr; }

  // Builds the property dictionary of one menu node as a floating variant, which the caller must
  // sink or place into another variant. The root has only "children-display", a separator has
  // "type" and "visible", and an ordinary entry has "label", "enabled" and "visible". An unknown
  // id gives an empty dictionary, so callers check known() first.
  GVariant* item_properties(gint32 id, GVariant* names) const {
    auto wanted = [names](const char* name) {
      // No names, or an empty list of names, asks for all properties.
      if (names == nullptr || g_variant_n_children(names) == 0) return true;
      const gchar** list = g_variant_get_strv(names, nullptr);
      bool found = g_strv_contains(list, name);
      // Only the array is ours; the strings in it belong to `names`, so g_free is right and
      // g_strfreev would be wrong.
      g_free(list);
      return found;
    };
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
      if (wanted("children-display"))
        g_variant_builder_add(&builder, "{sv}", "children-display",
                              g_variant_new_string("submenu"));
    } else if (const TrayMenuItem* entry = item(id)) {
      if (entry->separator) {
        if (wanted("type"))
          g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
      } else {
        if (wanted("label"))
          g_variant_builder_add(&builder, "{sv}", "label",
                                g_variant_new_string(menu_label(entry->text).c_str()));
        if (wanted("enabled"))
          g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(entry->enabled));
      }
      if (wanted("visible"))
        g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&builder);
  }

  // Returns a node as (id, properties, children), floating. Only the root has children, so the
  // recursion is at most one level deep whatever depth is asked for. Depth 0 gives the bare root,
  // 1 adds the entries, and -1, meaning no limit, also adds them because it is not zero.
  GVariant* layout(gint32 id, gint32 depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0) {
      for (std::size_t i = 0; i < icon.menu.size(); ++i)
        g_variant_builder_add(&children, "v", layout(static_cast<gint32>(i + 1), depth - 1, names));
    }
    return g_variant_new("(i@a{sv}av)", id, item_properties(id, names), &children);
  }

  // Runs the menu callback for a click. Separators and disabled entries are ignored even if the
  // host sends a click for them, and so are other event types, such as hovering.
  void menu_event(gint32 id, const char* event_id) {
    const TrayMenuItem* entry = item(id);
    if (entry == nullptr || entry->separator || !entry->enabled) return;
    if (g_strcmp0(event_id, "clicked") != 0) return;
    // The callback and the id are copied before the call, so that neither lives inside `icon`
    // while the handler runs. A handler that tears down the tray would otherwise destroy the
    // function being executed.
    auto handler = icon.on_menu;
    const std::string menu_id = entry->id;
    if (handler) handler(menu_id);
  }

  // Copies the callback first for the same reason as menu_event().
  void icon_event(TrayIconEvent event) {
    auto handler = icon.on_icon_event;
    if (handler) handler(event);
  }

  static void method(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer data);
  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                            const gchar* property, GError** error, gpointer data);
  static const GDBusInterfaceVTable vtable;

  // Announces the item once our name is owned and a watcher is present. The two events can come in
  // either order, so both handlers call this and the earlier one simply returns. Without the name,
  // the watcher would be told about an address nobody answers on.
  void try_register() {
    if (!name_acquired || !watcher_present || registered) return;
    g_dbus_connection_call(
        connection, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
        "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply != nullptr) {
            g_variant_unref(reply);
            static_cast<State*>(data)->registered = true;
            return;
          }
          // After a cancel, this callback runs when State may already be freed, so `data` must not
          // be touched for that error. Other errors mean that the watcher refused or did not
          // answer; `registered` then stays false, and a watcher that reappears triggers a new
          // attempt.
          if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            auto* self = static_cast<State*>(data);
            self->diagnose(std::string("[Pelko] The system tray did not accept the icon: ") +
                           error->message);
          }
          g_error_free(error);
        },
        this);
  }
};

// Serves the calls of both interfaces; `data` is the State given at registration. Whichever branch
// handles a call has to answer the invocation exactly once, or the host waits until its time-out.
void SniTray::State::method(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                            const gchar* method, GVariant* parameters,
                            GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (g_strcmp0(interface, "org.kde.StatusNotifierItem") == 0) {
    // Answer first: the handlers may end the process.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    using Kind = TrayIconEvent::Kind;
    // The host sends finished clicks without separate press and release, so each one is reported
    // as a button going up.
    if (g_strcmp0(method, "Activate") == 0)
      state->icon_event({Kind::Click, MouseButton::Left, MouseButtonState::Up});
    else if (g_strcmp0(method, "SecondaryActivate") == 0)
      state->icon_event({Kind::Click, MouseButton::Middle, MouseButtonState::Up});
    else if (g_strcmp0(method, "ContextMenu") == 0)
      state->icon_event({Kind::Click, MouseButton::Right, MouseButtonState::Up});
    return;  // Scroll has no meaning here
  }

  if (g_strcmp0(method, "GetLayout") == 0) {
    gint32 parent = 0;
    gint32 depth = -1;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    // An unknown parent gets an error, not an empty layout; `names` is released on this path as
    // well.
    if (!state->known(parent)) {
      g_variant_unref(names);
      return g_dbus_method_invocation_return_error(
          invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "Unknown menu item %d", parent);
    }
    GVariant* layout = state->layout(parent, depth, names);
    g_variant_unref(names);
    // The revision stays at 1 because the menu is set once in create_tray() and does not change
    // afterwards. A menu that could change would need a rising revision and a LayoutUpdated
    // signal, or hosts would keep showing the old one.
    return g_dbus_method_invocation_return_value(invocation,
                                                 g_variant_new("(u@(ia{sv}av))", 1u, layout));
  }
  if (g_strcmp0(method, "GetGroupProperties") == 0) {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    gsize count = 0;
    const gint32* list =
        static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
    // Copied into a vector because the list may have to be filled in below, and the array belongs
    // to `ids`.
    std::vector<gint32> wanted(list, list + count);
    // An empty list asks for every node: with three entries it becomes 0, 1, 2, 3, root included.
    if (wanted.empty())
      for (gint32 id = 0; id <= static_cast<gint32>(state->icon.menu.size()); ++id)
        wanted.push_back(id);
    // Unknown ids are left out of the reply without an error, so the host can get fewer results
    // than it asked for.
    for (gint32 id : wanted)
      if (state->known(id))
        g_variant_builder_add(&builder, "(i@a{sv})", id, state->item_properties(id, names));
    g_variant_unref(ids);
    g_variant_unref(names);
    return g_dbus_method_invocation_return_value(invocation,
                                                 g_variant_new("(a(ia{sv}))", &builder));
  }
  if (g_strcmp0(method, "GetProperty") == 0) {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    // Builds the full dictionary of the node and looks the name up in it, so the rules in
    // item_properties() apply here too: asking a separator for "label" ends in the error below.
    // The floating result is sunk because it is released by hand afterwards.
    GVariant* props =
        state->known(id) ? g_variant_ref_sink(state->item_properties(id, nullptr)) : nullptr;
    GVariant* value = props != nullptr ? g_variant_lookup_value(props, name, nullptr) : nullptr;
    if (props != nullptr) g_variant_unref(props);
    if (value == nullptr)
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                   G_DBUS_ERROR_INVALID_ARGS,
                                                   "Menu item %d has no property %s", id, name);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }
  if (g_strcmp0(method, "Event") == 0) {
    gint32 id = 0;
    const gchar* event_id = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
    if (!state->known(id))
      return g_dbus_method_invocation_return_error(
          invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "Unknown menu item %d", id);
    // Copied because the string lies inside `parameters`, which belong to the invocation, and
    // answering gives our reference to that away. The answer goes out before menu_event() since
    // the handler may end the process.
    const std::string event(event_id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return state->menu_event(id, event.c_str());
  }
  if (g_strcmp0(method, "EventGroup") == 0) {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    std::vector<std::pair<gint32, std::string>> valid;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* event_id = nullptr;
    // Splits the batch before anything runs. With three entries, a click on 1 and one on 9 puts 1
    // into `valid` and returns 9 in the error list, and the reply is sent before the handler for 1
    // is called.
    while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
      if (state->known(id))
        valid.emplace_back(id, event_id);
      else
        g_variant_builder_add(&errors, "i", id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (const auto& [item_id, name] : valid) state->menu_event(item_id, name.c_str());
    return;
  }
  // FALSE tells the host that the layout it already has is still current.
  if (g_strcmp0(method, "AboutToShow") == 0)
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  if (g_strcmp0(method, "AboutToShowGroup") == 0) {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai)", &ids);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id))
      if (!state->known(id)) g_variant_builder_add(&errors, "i", id);
    g_variant_iter_free(ids);
    // GVariant accepts a null builder as an empty array when the element type is known, so no menu
    // is listed as needing an update; unknown ids go into the second array.
    return g_dbus_method_invocation_return_value(invocation,
                                                 g_variant_new("(aiai)", nullptr, &errors));
  }
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                        "Unknown method %s", method);
}

// Answers property reads for both interfaces, so equal names such as "Status" are told apart by
// the interface first. GDBus takes over the returned reference, whether it is floating or not.
GVariant* SniTray::State::property(GDBusConnection*, const gchar*, const gchar*,
                                   const gchar* interface, const gchar* property, GError** error,
                                   gpointer data) {
  auto* state = static_cast<State*>(data);
  const std::string name(property);
  if (g_strcmp0(interface, "com.canonical.dbusmenu") == 0) {
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  } else {
    const TrayIconOptions& icon = state->icon;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(icon.id.c_str());
    if (name == "Title") return g_variant_new_string(state->title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    // When true, hosts open the menu on a left click and do not send Activate.
    if (name == "ItemIsMenu") return g_variant_new_boolean(icon.menu_on_left_click);
    // The extra reference is needed because GDBus drops one after each read; without it, the
    // shared image would be freed while State still points to it. It cannot be null here, as the
    // objects are published only after decoding.
    if (name == "IconPixmap") return g_variant_ref(state->pixmaps);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
      return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName")
      return g_variant_new_string("");
    // The fields are icon name, icon images, title and text. The tooltip goes into the title, and
    // the rest stays empty.
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "",
                           g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           icon.tooltip.c_str(), "");
  }
  // GDBus expects an error to be set whenever null is returned.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "Unknown property %s", property);
  return nullptr;
}

// One table serves both objects. The null third entry is the property setter, which is not needed
// because the XML declares every property read-only.
const GDBusInterfaceVTable SniTray::State::vtable = {
    &SniTray::State::method, &SniTray::State::property, nullptr, {}};

// Only stores the settings and builds the bus name; the bus is not contacted before create_tray().
SniTray::SniTray(Diagnostics diagnostics, std::string title, std::string bus_address)
    : state_(std::make_unique<State>()) {
  state_->diagnostics = std::move(diagnostics);
  state_->title = std::move(title);
  state_->bus_address = std::move(bus_address);
  state_->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                     std::to_string(++g_item_counter);
}

// Callbacks are stopped first: the pending registration is cancelled, then the name watch, the
// name and the objects are given up while the connection still exists. The flush sends queued
// messages, such as answers to menu calls, before our reference goes. The node and pixmaps come
// last because the published objects use them.
SniTray::~SniTray() {
  State& s = *state_;
  if (s.cancellable != nullptr) {
    g_cancellable_cancel(s.cancellable);
    g_object_unref(s.cancellable);
  }
  if (s.watch_id != 0) g_bus_unwatch_name(s.watch_id);
  if (s.own_id != 0) g_bus_unown_name(s.own_id);
  if (s.item_registration != 0)
    g_dbus_connection_unregister_object(s.connection, s.item_registration);
  if (s.menu_registration != 0)
    g_dbus_connection_unregister_object(s.connection, s.menu_registration);
  if (s.connection != nullptr) {
    g_dbus_connection_flush_sync(s.connection, nullptr, nullptr);
    g_object_unref(s.connection);
  }
  if (s.node != nullptr) g_dbus_node_info_unref(s.node);
  if (s.pixmaps != nullptr) g_variant_unref(s.pixmaps);
}

const std::string& SniTray::bus_name() const { return state_->bus_name; }
bool SniTray::registered() const { return state_->registered; }

// Success means that the icon was decoded and, if a bus was reachable, published there. It does
// not mean that a tray shows it, since the name, the watcher and the registration are settled
// later from the main loop; registered() tells about that.
Status SniTray::create_tray(TrayIconOptions options) {
  State& s = *state_;
  if (s.created) return fail("The tray icon already exists");
  auto pixmaps = icon_pixmaps(options.icon_png);
  if (!pixmaps) return std::unexpected(pixmaps.error());
  s.pixmaps = *pixmaps;
  s.icon = std::move(options);
  s.created = true;

  // A desktop without a bus or a tray still runs Pelko; the hotkey remains.
  GError* error = nullptr;
  if (s.bus_address.empty()) {
    s.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  } else {
    // An explicit address gives a connection of our own. The message bus flag makes GDBus
    // introduce itself to the bus, without which no name could be owned.
    s.connection = g_dbus_connection_new_for_address_sync(
        s.bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
  }
  if (s.connection == nullptr) {
    g_clear_error(&error);
    s.report_no_tray();
    return {};
  }
  // Losing the bus must not end the process; the hotkey still works.
  g_dbus_connection_set_exit_on_close(s.connection, FALSE);

  s.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Both objects are published before the name is requested, so a host that sees the name finds
  // them already there.
  s.item_registration = g_dbus_connection_register_object(
      s.connection, kItemPath,
      g_dbus_node_info_lookup_interface(s.node, "org.kde.StatusNotifierItem"), &State::vtable, &s,
      nullptr, &error);
  if (s.item_registration != 0)
    s.menu_registration = g_dbus_connection_register_object(
        s.connection, kMenuPath,
        g_dbus_node_info_lookup_interface(s.node, "com.canonical.dbusmenu"), &State::vtable, &s,
        nullptr, &error);
  // The menu is only attempted after the item succeeded, so this one test catches a failure of
  // either. An item that was already published is withdrawn by the destructor.
  if (s.menu_registration == 0) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return fail("Cannot publish the tray icon on D-Bus: " + message);
  }

  s.cancellable = g_cancellable_new();
  // Without queueing, a name that is already taken leads straight to the second callback instead
  // of an open-ended wait. That callback also runs if the name is lost later, and stays silent
  // then.
  s.own_id = g_bus_own_name_on_connection(
      s.connection, s.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* state = static_cast<State*>(data);
        state->name_acquired = true;
        state->try_register();
      },
      [](GDBusConnection*, const gchar* name, gpointer data) {
        auto* state = static_cast<State*>(data);
        if (state->name_acquired || state->reported_no_tray) return;
        state->reported_no_tray = true;
        state->diagnose(std::string("[Pelko] Cannot own the bus name ") + name +
                        "; the tray icon is not shown");
      },
      &s, nullptr);
  // GDBus runs one of the two callbacks soon after this call, even if nothing changes, so a
  // desktop without a watcher is reported right at the start.
  s.watch_id = g_bus_watch_name_on_connection(
      s.connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* state = static_cast<State*>(data);
        state->watcher_present = true;
        state->try_register();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* state = static_cast<State*>(data);
        state->watcher_present = false;
        // Cleared so that try_register() announces the item again when a restarted tray brings its
        // watcher back.
        state->registered = false;
        state->report_no_tray();
      },
      &s, nullptr);
  return {};
}

}  // namespace pelko
