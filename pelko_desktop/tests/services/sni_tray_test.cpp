/*
 * Tests SniTray over a real D-Bus session, with a small Watcher playing the desktop's side and a
 * third connection acting as the client that reads properties and sends clicks. Everything runs on
 * one thread, so replies, registrations and callbacks happen only while pump iterates the GLib
 * main loop. The fixture collects log lines, chosen menu ids and icon events from the tray's
 * callbacks. The order in which Watcher and tray are created decides whether a test covers the
 * normal start or a tray host that appears late.
 */
#include "shell/services/sni_tray.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

namespace pelko {
namespace {

constexpr const char* kNoTray = "[Pelko] No system tray is available; use the hotkey to open Pelko";

// Runs the main loop until done() holds or the limit passes, and returns the final state of
// done(). The inner loop empties the queue without blocking, then a 2 ms sleep keeps the wait from
// using a full core.
template <class Done>
bool pump(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
  return done();
}

void settle() {
  // The condition never holds, so this always handles events for the full 200 ms.
  pump([] { return false; }, std::chrono::milliseconds(200));
}

std::string bus_address() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr ? address : "";
}

// Opens a private connection instead of the process-wide shared one, so each caller gets its own
// bus name and can close its connection without affecting the others. The caller owns the result.
GDBusConnection* connect() {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      bus_address().c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_NE(connection, nullptr) << (error ? error->message : "");
  g_clear_error(&error);
  return connection;
}

// Stands in for the desktop's tray host: owns the watcher name and records
// the items that register.
class Watcher {
 public:
  Watcher() : connection_(connect()) {
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' "
        "direction='in'/></method>"
        "</interface></node>";
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    // Static because GDBus keeps using the table after registration, beyond the end of this
    // constructor.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
          const gchar* service = nullptr;
          // "&s" borrows the string from params without copying it; emplace_back then makes the
          // copy that is kept.
          g_variant_get(params, "(&s)", &service);
          static_cast<Watcher*>(self)->items.emplace_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The object is exported before the name is requested, so whoever reacts to the name appearing
    // already finds the method there.
    registration_ =
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                          node_->interfaces[0], &vtable, this, nullptr, nullptr);
    own_ = g_bus_own_name_on_connection(
        connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<Watcher*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    // Name ownership is granted asynchronously. Waiting here means that a tray created after the
    // constructor finds the watcher in place.
    EXPECT_TRUE(pump([this] { return owned_; }));
  }
  ~Watcher() {
    // The name and the object are given up while the connection is still open; closing comes after
    // that. The final settle lets callbacks that are already queued run before the next test.
    g_bus_unown_name(own_);
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node_);
    settle();
  }
  std::vector<std::string> items;

 private:
  GDBusConnection* connection_;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  guint own_ = 0;
  bool owned_ = false;
};

// A 2x1 icon: an opaque red pixel, then R=1 G=2 B=3 A=4.
std::vector<std::uint8_t> icon_png() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
  guint8* px = gdk_pixbuf_get_pixels(pixbuf);
  const guint8 values[8] = {255, 0, 0, 255, 1, 2, 3, 4};
  std::copy(values, values + 8, px);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  std::vector<std::uint8_t> png(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

class SniTrayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus_address().empty()) << "needs a D-Bus session"; }

  TrayIconOptions options() {
    TrayIconOptions s;
    s.id = "main";
    s.icon_png = icon_png();
    s.tooltip = "Pelko";
    // The middle entry has neither id nor label and is expected to come out as the separator in
    // the menu layout.
    s.menu = {{"settings", "Settings"}, {"", "", true, true}, {"quit", "Quit Pelko"}};
    s.on_menu = [this](const std::string& id) { menu_ids.push_back(id); };
    s.on_icon_event = [this](const TrayIconEvent& e) { icon_events.push_back(e); };
    return s;
  }

  // The address can be replaced so that a test can point the tray at a bus that does not exist.
  SniTray make_tray(std::string address = bus_address()) {
    return SniTray([this](std::string_view line) { lines.emplace_back(line); }, "Pelko",
                   std::move(address));
  }

  // Calls the item from another connection without blocking the loop that
  // has to answer.
  GVariant* call(SniTray& tray, const char* path, const char* interface, const char* method,
                 GVariant* params) {
    struct Pending {
      GVariant* reply = nullptr;
      bool done = false;
    } pending;
    g_dbus_connection_call(
        client, tray.bus_name().c_str(), path, interface, method, params, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          GError* error = nullptr;
          p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (error != nullptr) ADD_FAILURE() << error->message;
          g_clear_error(&error);
          p->done = true;
        },
        &pending);
    pump([&] { return pending.done; });
    return pending.reply;
  }

  // Returns the value taken out of the variant that Properties.Get wraps it in, or null after a
  // failed call. The caller owns it; printed releases it.
  GVariant* property(SniTray& tray, const char* path, const char* interface, const char* name) {
    GVariant* reply = call(tray, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", interface, name));
    if (reply == nullptr) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  // Consumes its argument, so property() can be passed in directly. Type annotations are on, which
  // is why the expected texts contain "uint32 3" and "objectpath".
  std::string printed(GVariant* value) {
    if (value == nullptr) return "<none>";
    gchar* text = g_variant_print(value, TRUE);
    std::string out(text);
    g_free(text);
    g_variant_unref(value);
    return out;
  }

  // Not a gtest hook: a test that uses call or property has to run it first. TearDown accepts a
  // client that was never opened.
  void SetUpClient() { client = connect(); }
  void TearDown() override {
    if (client != nullptr) {
      g_dbus_connection_close_sync(client, nullptr, nullptr);
      g_object_unref(client);
    }
  }

  GDBusConnection* client = nullptr;
  std::vector<std::string> lines;
  std::vector<std::string> menu_ids;
  std::vector<TrayIconEvent> icon_events;
};

TEST_F(SniTrayTest, RegistersWithTheWatcherAndServesItemAndMenu) {
  // The watcher exists before the tray, so registration succeeds directly and no line about a
  // missing tray may be logged. It is also destroyed after the tray, since locals go in reverse
  // order.
  Watcher watcher;
  SetUpClient();
  SniTray tray = make_tray();
  ASSERT_TRUE(tray.create_tray(options()).has_value());
  ASSERT_TRUE(pump([&] { return tray.registered(); }));
  ASSERT_EQ(watcher.items, std::vector<std::string>{tray.bus_name()});
  EXPECT_TRUE(
      tray.bus_name().starts_with("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-"));
  EXPECT_TRUE(lines.empty());

  const char* item = "org.kde.StatusNotifierItem";
  EXPECT_EQ(printed(property(tray, "/StatusNotifierItem", item, "Title")), "'Pelko'");
  EXPECT_EQ(printed(property(tray, "/StatusNotifierItem", item, "Id")), "'main'");
  EXPECT_EQ(printed(property(tray, "/StatusNotifierItem", item, "ToolTip")),
            "('', @a(iiay) [], 'Pelko', '')");
  EXPECT_EQ(printed(property(tray, "/StatusNotifierItem", item, "Menu")), "objectpath '/MenuBar'");
  EXPECT_EQ(printed(property(tray, "/StatusNotifierItem", item, "ItemIsMenu")), "false");
  EXPECT_EQ(printed(property(tray, "/StatusNotifierItem", item, "Status")), "'Active'");
  // ARGB in network byte order.
  EXPECT_EQ(printed(property(tray, "/StatusNotifierItem", item, "IconPixmap")),
            "[(2, 1, [byte 0xff, 0xff, 0x00, 0x00, 0x04, 0x01, 0x02, 0x03])]");
  EXPECT_EQ(printed(property(tray, "/MenuBar", "com.canonical.dbusmenu", "Version")), "uint32 3");

  // Asks for the root (id 0) with unlimited depth (-1) and no property filter. The reply holds a
  // revision and the root node, whose third member is the list of children, hence the indexes 1
  // and 2 below.
  GVariant* layout = call(tray, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr);
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  ASSERT_EQ(g_variant_n_children(children), 3u);
  std::vector<std::string> shown;
  std::int32_t quit_id = -1;
  for (gsize i = 0; i < 3; ++i) {
    GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
    std::int32_t id = 0;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
    const gchar* label = nullptr;
    const gchar* type = nullptr;
    // "&s" points into props, so label and type may be read only until props is released at the
    // end of this pass.
    if (g_variant_lookup(props, "label", "&s", &label)) shown.emplace_back(label);
    if (g_variant_lookup(props, "type", "&s", &type))
      shown.emplace_back(std::string("<") + type + ">");
    if (label != nullptr && std::string(label) == "Quit Pelko") quit_id = id;
    g_variant_unref(props);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Settings", "<separator>", "Quit Pelko"}));

  // The id comes from the layout reply because the tray assigns it; the test knows the entry only
  // by its label.
  g_variant_unref(call(tray, "/MenuBar", "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", quit_id, "clicked", g_variant_new_int32(0), 0u)));
  // Hovering is not choosing.
  g_variant_unref(call(tray, "/MenuBar", "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", quit_id, "hovered", g_variant_new_int32(0), 0u)));
  // One entry proves both halves: the click arrived as the id "quit" and the hover added nothing.
  EXPECT_EQ(menu_ids, std::vector<std::string>{"quit"});

  g_variant_unref(
      call(tray, "/StatusNotifierItem", item, "Activate", g_variant_new("(ii)", 10, 10)));
  ASSERT_EQ(icon_events.size(), 1u);
  EXPECT_EQ(icon_events[0].kind, TrayIconEvent::Kind::Click);
  EXPECT_EQ(icon_events[0].button, MouseButton::Left);
  EXPECT_EQ(icon_events[0].state, MouseButtonState::Up);
}

TEST_F(SniTrayTest, WithoutAWatcherReportsOnceAndRegistersWhenOneAppears) {
  SniTray tray = make_tray();
  ASSERT_TRUE(tray.create_tray(options()).has_value());
  // Registration is tried in the background, so the notice shows up only once the loop has run.
  ASSERT_TRUE(pump([&] { return !lines.empty(); }));
  EXPECT_EQ(lines, std::vector<std::string>{kNoTray});
  EXPECT_FALSE(tray.registered());

  Watcher watcher;
  ASSERT_TRUE(pump([&] { return tray.registered(); }));
  EXPECT_EQ(watcher.items, std::vector<std::string>{tray.bus_name()});
  // The count is still one, so the late registration logged nothing further.
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(SniTrayTest, WithoutABusKeepsRunning) {
  SniTray tray = make_tray("unix:path=/nonexistent/pelko-test-bus");
  ASSERT_TRUE(tray.create_tray(options()).has_value());
  // There is no pump before this check: with an unreachable bus the notice must already be logged
  // when create_tray returns, and the call still counts as a success.
  EXPECT_EQ(lines, std::vector<std::string>{kNoTray});
}

TEST_F(SniTrayTest, UndecodableIconIsAnError) {
  SniTray tray = make_tray();
  TrayIconOptions s = options();
  // Begins like a PNG but breaks off inside the signature, so decoding has to fail.
  s.icon_png = {0x89, 'P', 'N', 'G', 0, 1, 2};
  auto status = tray.create_tray(std::move(s));
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().starts_with("The tray icon image could not be decoded"))
      << status.error();
}

}  // namespace
}  // namespace pelko
