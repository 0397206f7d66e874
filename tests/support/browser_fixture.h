#pragma once
// What the browser tests share: a page served on 127.0.0.1, a real Chromium showing it, and the
// small address-bar window. Each runs in a session of its own (private-session.sh).

#include <signal.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace browsertest {

inline QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The session's accessibility setting, as programs read it when they start.
inline bool accessibilityIsOn() {
  const QDBusMessage reply = QDBusConnection::sessionBus().call(
      QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get")
      << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled"));
  return !reply.arguments().isEmpty() && reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
}

inline void activate(quint64 window) { run("xdotool", {"windowactivate", "--sync", QString::number(window)}); }

// Answers every request with one small page.
class PageServer {
 public:
  PageServer() {
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = _server.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
          if (!s->readAll().contains("\r\n\r\n")) return;
          const QByteArray body = "<!doctype html><title>Probe page</title><h1>Probe page</h1>";
          s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body);
          s->disconnectFromHost();
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  quint16 port() const { return _server.serverPort(); }
  // The address as Chromium's address bar shows it: no scheme.
  QString shown(const QString& path) const { return QString("127.0.0.1:%1%2").arg(port()).arg(path); }
  QString url(const QString& path) const { return "http://" + shown(path); }

 private:
  QTcpServer _server;
};

// A child in a process group of its own, ended with all its helpers.
class GroupProcess {
 public:
  GroupProcess() {
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.setProcessChannelMode(QProcess::MergedChannels);
  }
  ~GroupProcess() { stop(); }
  void stop() {
    if (process.state() == QProcess::NotRunning) return;
    const pid_t group = pid_t(process.processId());
    ::kill(-group, SIGCONT);
    ::kill(-group, SIGTERM);
    if (!process.waitForFinished(5000)) {
      ::kill(-group, SIGKILL);
      process.waitForFinished(3000);
    }
  }
  qint64 pid() const { return process.processId(); }
  QProcess process;
};

// Chromium as a user starts it, with the tree of its own window on (the flag); accessibility
// itself comes from the session's setting.
class Chromium : public GroupProcess {
 public:
  bool start(const QString& url) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("ACCESSIBILITY_ENABLED");
    env.remove("GNOME_ACCESSIBILITY");
    process.setProcessEnvironment(env);
    process.start("chromium", {"--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                               "--disable-component-update", "--disable-sync", "--force-renderer-accessibility",
                               "--window-size=900,700", "--user-data-dir=" + _profile.path(), url});
    return process.waitForStarted(10000);
  }
  // The browser window once it shows the page's title.
  quint64 window(const QString& title) {
    quint64 id = 0;
    (void)QTest::qWaitFor(
        [&] {
          const QStringList ids =
              run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid()), "--name", title})
                  .split('\n', Qt::SkipEmptyParts);
          if (!ids.isEmpty()) id = ids.last().toULongLong();
          return id != 0;
        },
        30000);
    return id;
  }

 private:
  QTemporaryDir _profile;
};

// The small window with address-bar fields (tests/host/linux/address_bar_window.cpp).
class AddressBarWindow : public GroupProcess {
 public:
  quint64 start(const QStringList& args) {
    process.start(qEnvironmentVariable("QB_ADDRESS_BAR_WINDOW"), args);
    if (!process.waitForStarted(5000)) return 0;
    (void)QTest::qWaitFor([&] { return (_out += process.readAll()).contains('\n'); }, 10000);
    const auto m = QRegularExpression("window (\\d+)").match(QString::fromUtf8(_out));
    return m.hasMatch() ? m.captured(1).toULongLong() : 0;
  }
  void send(const QString& line) {
    _out.clear();
    process.write((line + "\n").toUtf8());
    (void)QTest::qWaitFor([&] { return (_out += process.readAll()).contains("done"); }, 5000);
  }

 private:
  QByteArray _out;
};

}  // namespace browsertest
