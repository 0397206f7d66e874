#include "core/backend/session_bus.h"

#include <gio/gio.h>

#include "core/base/diagnostics.h"

namespace {

void busClosed(GDBusConnection*, gboolean, GError*, gpointer) {
  static bool told = false;
  if (told) return;
  told = true;
  qbLog(QStringLiteral("[bus] the session bus has gone: the keyring, now playing and the browser address are "
                       "unavailable until the program starts again"));
}

}  // namespace

void keepRunningWhenTheSessionBusEnds() {
  GError* error = nullptr;
  // The connection the keyring library uses: GIO has one per process and bus.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // Kept, so its end is seen, and GIO gives no new connection that would end the process.
  static GDBusConnection* kept = nullptr;
  if (bus == kept) {
    g_object_unref(bus);
    return;
  }
  if (kept) g_object_unref(kept);
  kept = bus;
  g_signal_connect(bus, "closed", G_CALLBACK(busClosed), nullptr);
}
