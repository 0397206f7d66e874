/*
 * Listens on a local socket named after this process's pid and calls the show action, which
 * defaults to bringing the home window forward, for each received line that trims to "show".
 * startWindowShowListener makes at most one listener, parented to the application object.
 */
#include "platform/window_show_listener.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>

#include "core/base/diagnostics.h"
#include "platform/own_window.h"

QString WindowShowListener::socketName(qint64 pid) {
  static const QString folder = [] {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
  }();
  // For pid 1234 this gives "<runtime or temp folder>/quorbi-focus-1234"; the folder is computed
  // once.
  return folder + QStringLiteral("/quorbi-focus-") + QString::number(pid);
}

WindowShowListener::WindowShowListener(std::function<void()> onShow, QObject* parent)
    : QObject(parent), _onShow(std::move(onShow)) {
  if (!_onShow) _onShow = [] { bringWindowForward(homeWindow()); };
  // Only the same user may connect to the socket.
  _server.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = _server.nextPendingConnection()) _serve(socket);
  });
}

bool WindowShowListener::listen(const QString& name) {
  const QString target = name.isEmpty() ? socketName(QCoreApplication::applicationPid()) : name;
  // A socket file left by a dead process that had our pid.
  QLocalServer::removeServer(target);
  if (_server.listen(target)) return true;
  qbLog(QStringLiteral("[window-show] listen failed: ") + _server.errorString());
  return false;
}

void WindowShowListener::_serve(QLocalSocket* socket) {
  auto pending = std::make_shared<QByteArray>();
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  // Carriage return and newline both end a line, so "show\r\n" leaves an empty line that matches
  // nothing. Trailing bytes without an ending stay pending; for example "sh" then "ow\nx" fires
  // once and keeps "x". At end of stream a leftover "show" still counts.
  auto consume = [this, socket, pending](bool final) {
    pending->append(socket->readAll());
    qsizetype start = 0;
    for (qsizetype i = 0; i < pending->size(); ++i) {
      const char c = pending->at(i);
      if (c != '\n' && c != '\r') continue;
      if (pending->mid(start, i - start).trimmed() == "show") _onShow();
      start = i + 1;
    }
    pending->remove(0, start);
    if (final && pending->trimmed() == "show") _onShow();
    if (final) pending->clear();
    // An unterminated line longer than kMaxLineBytes aborts the connection.
    if (pending->size() > kMaxLineBytes) socket->abort();
  };
  connect(socket, &QLocalSocket::readyRead, this, [consume] { consume(false); });
  connect(socket, &QLocalSocket::readChannelFinished, this, [consume] { consume(true); });
  // Bytes that arrived before the connect calls raise no further readyRead, so they are read here.
  if (socket->bytesAvailable() > 0) consume(false);
}

void startWindowShowListener() {
  static WindowShowListener* listener = nullptr;
  // Later calls do nothing, even when listen failed; without an application object nothing is
  // created.
  if (listener || !QCoreApplication::instance()) return;
  listener = new WindowShowListener({}, QCoreApplication::instance());
  listener->listen();
}
