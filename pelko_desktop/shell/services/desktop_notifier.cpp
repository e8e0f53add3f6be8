/*
 * Sends a desktop notification over the session bus without waiting for the server's answer.
 * notify() gets the bus synchronously and starts the call; on_notified() receives the outcome
 * later from the main loop and reports a failure as a diagnostic line.
 */
#include "shell/services/desktop_notifier.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace pelko {

namespace {

// Carries its own copy of the callback, so a late reply does not need the notifier to be alive.
struct Call {
  DesktopNotifier::Diagnostics diagnostics;
};

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the Call allocated in notify(), freeing it on success and failure alike.
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  if (error) {
    call->diagnostics(std::string("[Pelko] Desktop notification not shown: ") + error->message);
    g_error_free(error);
  }
}

}  // namespace

void DesktopNotifier::notify(std::string_view title, std::string_view body) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    diagnostics_(std::string("[Pelko] Desktop notification not shown: ") +
                 (error ? error->message : "no session bus"));
    if (error) g_error_free(error);
    return;
  }
  const std::string summary(title);
  const std::string text(body);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The message consumes both empty builders. 0 replaces no earlier notification, -1 leaves the
  // expiry to the server, and 5000 is the reply time-out in milliseconds.
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", "Pelko", 0u, "pelko", summary.c_str(),
                                       text.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_notified,
                         new Call{diagnostics_});
  g_object_unref(bus);
}

}  // namespace pelko
