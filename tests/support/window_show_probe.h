#pragma once
// Whether a window process of this program is up: its window-show socket takes a connection.

#include <QLocalSocket>

#include "platform/window_show_listener.h"

// A file of the socket's name alone may be left by a killed process that had the same pid.
inline bool windowShowListening(qint64 pid) {
  QLocalSocket socket;
  socket.connectToServer(WindowShowListener::socketName(pid));
  const bool up = socket.waitForConnected(200);
  socket.abort();
  return up;
}
