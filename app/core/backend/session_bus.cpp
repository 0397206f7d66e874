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

void busReady(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // Kept, so its end is seen, and GIO hands out no new connection that would end the process.
  static GDBusConnection* kept = nullptr;
  if (bus == kept) {
    g_object_unref(bus);
    return;
  }
  if (kept) g_object_unref(kept);
  kept = bus;
  g_signal_connect(bus, "closed", G_CALLBACK(busClosed), nullptr);
}

}  // namespace

void keepRunningWhenTheSessionBusEnds() {
  // The connection the keyring library uses: GIO has one per process and bus. Asked without
  // waiting, so a bus that does not answer holds nothing up; it is the keyring's own connection
  // in the making when that asks first.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, busReady, nullptr);
}
