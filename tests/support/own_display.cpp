/*
 * Starts a private X server, points DISPLAY at it, and optionally starts a window manager and
 * waits for it to announce itself; the destructor stops both processes and puts DISPLAY back.
 */
#include "own_display.h"

#include <QTest>

OwnDisplay::OwnDisplay(Options options) {
  // The server picks a free display and writes its number once clients can connect.
  _server.start("Xvfb", {"-displayfd", "1", "-screen", "0",
                         QString("%1x%2x24").arg(options.size.width()).arg(options.size.height()), "-nolisten", "tcp"});
  QByteArray number;
  // Output is gathered until the newline that ends the display number. A server that exits early
  // ends the wait, and without a newline the object stays not ready with DISPLAY untouched.
  if (!QTest::qWaitFor([&] {
        number += _server.readAllStandardOutput();
        return number.contains('\n') || _server.state() == QProcess::NotRunning;
      }, 10000) || !number.contains('\n'))
    return;
  _name = ":" + QString::fromLatin1(number.trimmed());
  _hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
  _previous = qgetenv("DISPLAY");
  qputenv("DISPLAY", _name.toUtf8());
  if (!options.windowManager) {
    _ready = true;
    return;
  }
  _windowManager.start("openbox", {});
  // Readiness waits for the root window's _NET_SUPPORTING_WM_CHECK property, which a running
  // window manager sets.
  _ready = QTest::qWaitFor([&] {
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
    return xprop.waitForFinished(3000) && xprop.readAllStandardOutput().contains("window id");
  }, 5000);
}

OwnDisplay::~OwnDisplay() {
  for (QProcess* p : {&_windowManager, &_server}) {
    if (p->state() == QProcess::NotRunning) continue;
    p->terminate();
    if (!p->waitForFinished(3000)) p->kill();
    p->waitForFinished(1000);
  }
  // An empty name means DISPLAY was never changed, so it is left alone.
  if (_name.isEmpty()) return;
  if (_hadDisplay)
    qputenv("DISPLAY", _previous);
  else
    qunsetenv("DISPLAY");
}
