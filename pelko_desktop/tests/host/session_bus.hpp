/*
 * Lets a test play both sides of a tray without the desktop's own bus: a dbus-daemon listens on a
 * socket inside the test's temporary home, and a watcher connected to it can own the tray name.
 * Items that register are recorded on the watcher's own main loop thread, while the test thread
 * polls for them and makes blocking calls back to them over the same connection. The recorded list
 * is what the two threads share, under one mutex. The bus has to be up before a watcher connects,
 * and a serving watcher has to exist before the program whose icon it should receive. The menu
 * reader builds on those calls to turn an item's menu into ids that can be clicked.
 */
#pragma once
// A private session bus and a stand-in tray host (StatusNotifierWatcher) that
// records the items registering with it and can click them.
#include <gio/gio.h>

#include <mutex>
#include <thread>

#include "host_harness.hpp"

namespace pelko::test {

class PrivateBus {
 public:
  explicit PrivateBus(const TempHome& home)
      : socket_(home.root() / "bus"),
        daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                 "--address=unix:path=" + socket_.string()},
                home.environment(), home.root() / "dbus-stderr.txt") {
    // The wait also ends when the daemon exits, so a failed start does not use up the ten seconds;
    // ok() then tells the two outcomes apart.
    wait_until([&] { return fs::exists(socket_) || !daemon_.running(); }, std::chrono::seconds(10));
  }
  bool ok() { return daemon_.running() && fs::exists(socket_); }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  // Declared before daemon_ because members are initialised in this order and the daemon's
  // arguments are built from the path.
  fs::path socket_;
  Child daemon_;
};

// A D-Bus reply or the error text.
struct Reply {
  // An owned reference that Reply does not release itself: item_property and menu_entries unref it
  // once they have unpacked it. Null means the call failed and error holds the text.
  GVariant* value = nullptr;
  std::string error;
  explicit operator bool() const { return value != nullptr; }
};

class TrayWatcher {
 public:
  // Owns org.kde.StatusNotifierWatcher on the bus when `serve` is true; in
  // either case gives the test a connection to call items with.
  TrayWatcher(const std::string& address, bool serve) : context_(g_main_context_new()) {
    // GDBus delivers an object's method calls to the context that is thread-default when the
    // object is registered. Pushing context_ around the setup sends them to thread_ rather than to
    // the test's thread.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // Calls that arrive before the thread below runs wait in context_ until its loop picks them
    // up.
    if (connection_ && serve) serve_watcher();
    g_main_context_pop_thread_default(context_);
    if (error) {
      error_ = error->message;
      g_error_free(error);
    }
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~TrayWatcher() {
    g_main_loop_quit(loop_);
    // Joined before anything is released, so no handler can still be using the connection or the
    // item list.
    thread_.join();
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    if (connection_) g_object_unref(connection_);
    if (node_) g_dbus_node_info_unref(node_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  // The thread and the registered object both hold this address, so the object must not be copied.
  TrayWatcher(const TrayWatcher&) = delete;
  TrayWatcher& operator=(const TrayWatcher&) = delete;

  const std::string& error() const { return error_; }

  // The bus name of the first item that registered, once one has.
  std::optional<std::string> wait_for_item(
      std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::optional<std::string> item;
    wait_until(
        [&] {
          // Taken afresh on each poll, which leaves the handler free to add an item in between. If
          // the limit passes, the result is empty.
          std::lock_guard lock(mutex_);
          if (!items_.empty()) item = items_.front();
          return item.has_value();
        },
        limit);
    return item;
  }

  // Blocks the calling thread for up to five seconds. A floating parameters value, as
  // g_variant_new returns, is consumed by the call, so callers do not unref it.
  Reply call(const std::string& destination, const std::string& path, const std::string& interface,
             const std::string& method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_sync(
        connection_, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(),
        parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    Reply reply{value, ""};
    if (error) {
      reply.error = error->message;
      g_error_free(error);
    }
    return reply;
  }

  // A property of the item, unwrapped from its variant.
  GVariant* item_property(const std::string& item, const std::string& name) {
    Reply r = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
    if (!r) return nullptr;
    GVariant* inner = nullptr;
    // Unpacking "v" gives a new reference, so inner outlives the reply released next and the
    // caller has to unref it.
    g_variant_get(r.value, "(v)", &inner);
    g_variant_unref(r.value);
    return inner;
  }

 private:
  static constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)XML";

  void serve_watcher() {
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<TrayWatcher*>(data);
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            // "&s" borrows the text from parameters, so it is copied into the list and never freed
            // here. From sender ":1.7", the service "/some/path" is stored as ":1.7", while
            // "org.example.Item" is stored unchanged.
            g_variant_get(parameters, "(&s)", &service);
            std::lock_guard lock(self->mutex_);
            // A service given as an object path lives on the sender's connection.
            self->items_.push_back(service[0] == '/' ? std::string(sender) : std::string(service));
          }
          // Both declared methods get an empty reply, but a registering host is not recorded.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
           GError**, gpointer data) -> GVariant* {
          auto* self = static_cast<TrayWatcher*>(data);
          if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
            return g_variant_new_boolean(TRUE);
          if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          // Reached for the remaining declared property, the list of registered items.
          std::lock_guard lock(self->mutex_);
          GVariantBuilder b;
          g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
          for (const auto& item : self->items_) g_variant_builder_add(&b, "s", item.c_str());
          return g_variant_builder_end(&b);
        },
        nullptr,
        {}};
    registration_ =
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                          node_->interfaces[0], &vtable, this, nullptr, nullptr);
    // Owned before the host starts, so it finds a tray at once.
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* DO_NOT_QUEUE */), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned)
      g_variant_unref(owned);
    else
      error_ = "could not own org.kde.StatusNotifierWatcher";
  }

  GMainContext* context_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  // Zero means nothing is registered, so the destructor skips unregistering.
  guint registration_ = 0;
  std::string error_;
  // Guards items_, which the loop thread fills and the test thread reads.
  std::mutex mutex_;
  std::vector<std::string> items_;
};

// The tray menu as the tray host reads it: labels by item id, in order
// ("" for a separator).
inline std::vector<std::pair<int, std::string>> menu_entries(TrayWatcher& bus,
                                                             const std::string& item,
                                                             std::string& menu_path) {
  // Empty when either the Menu property or the layout cannot be read. menu_path is set as soon as
  // the property is known, since clicks are sent to that path.
  std::vector<std::pair<int, std::string>> out;
  GVariant* path = bus.item_property(item, "Menu");
  if (!path) return out;
  menu_path = g_variant_get_string(path, nullptr);
  g_variant_unref(path);
  Reply layout = bus.call(item, menu_path, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!layout) return out;
  guint revision = 0;
  GVariant* root = nullptr;
  g_variant_get(layout.value, "(u@(ia{sv}av))", &revision, &root);
  // The root is a triple of id, properties and children, so index 2 is the children. Only this top
  // level is listed; submenus are not walked.
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    // Stays "" when the entry has no label, as with a separator: entries 1 "Settings", 2 without a
    // label and 3 "Quit Pelko" give (1, "Settings"), (2, ""), (3, "Quit Pelko"). The looked-up
    // text belongs to props, so it is copied into out before props is released.
    const gchar* label = "";
    g_variant_lookup(props, "label", "&s", &label);
    out.emplace_back(id, label);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout.value);
  return out;
}

}  // namespace pelko::test
