/*
 * Runs a private dbus-daemon for one test. The constructor has private-bus.sh write a
 * configuration into the temporary folder, with QB_BUS_SERVICES set to none, then starts the
 * daemon with that file and reads the bus address from the daemon's first output line. Later calls
 * reach the bus through that address: owned() asks the bus itself through dbus-send, and
 * lookUpSecret() and the keyring both get it as DBUS_SESSION_BUS_ADDRESS. Any failed step in the
 * constructor leaves the address empty, so running() reports false.
 */
#include "private_bus.h"

#include <QDir>
#include <QTest>
#include <csignal>

PrivateBus::PrivateBus() {
  QProcess config;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QB_BUS_SERVICES", "none");
  config.setProcessEnvironment(env);
  config.start("bash", {qEnvironmentVariable("QB_SOURCE_DIR") + "/tests/support/private-bus.sh", "--config", _dir.path()});
  // The script prints the configuration file's path on standard output; a timeout or a nonzero
  // exit leaves the bus unstarted.
  if (!config.waitForFinished(10000) || config.exitCode() != 0) return;
  const QString file = QString::fromUtf8(config.readAllStandardOutput()).trimmed();
  // --print-address=1 makes the daemon write its address to standard output, which is read below;
  // --nofork keeps the daemon as this QProcess, so kill() reaches the daemon itself.
  _daemon.start("dbus-daemon", {"--config-file=" + file, "--nofork", "--print-address=1"});
  if (!_daemon.waitForStarted(5000)) return;
  // The loop waits in 5 s steps until a whole line is buffered, and stops early when a wait passes
  // with no output.
  while (!_daemon.canReadLine() && _daemon.waitForReadyRead(5000)) {
  }
  _address = QString::fromUtf8(_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  if (_keyring) {
    _keyring->kill();
    _keyring->waitForFinished(3000);
  }
  kill();
}

void PrivateBus::kill() {
  // A test that already killed the daemon leaves this call, from the destructor, with nothing to
  // do.
  if (_daemon.state() == QProcess::NotRunning) return;
  ::kill(pid_t(_daemon.processId()), SIGKILL);
  _daemon.waitForFinished(3000);
}

QProcessEnvironment PrivateBus::_environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", _address);
  return env;
}

bool PrivateBus::owned(const QString& name) const {
  QProcess ask;
  ask.start("dbus-send", {"--bus=" + _address, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.NameHasOwner", "string:" + name});
  // A timeout, a failed call or a "boolean false" reply all count as not owned.
  return ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true");
}

bool PrivateBus::startKeyring(QString* why) {
  if (!running()) {
    *why = "no bus";
    return false;
  }
  QProcessEnvironment env = _environment();
  const QString home = _dir.path() + "/keyring-home";
  // The XDG base directory rules expect the runtime folder to be accessible by its owner only
  // (mode 0700).
  QDir().mkpath(home + "/runtime");
  QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  env.insert("HOME", home);
  env.insert("XDG_DATA_HOME", home + "/data");
  env.insert("XDG_RUNTIME_DIR", home + "/runtime");
  _keyring = std::make_unique<QProcess>();
  _keyring->setProcessEnvironment(env);
  _keyring->setProcessChannelMode(QProcess::MergedChannels);
  // --unlock reads the login keyring's password from standard input and creates the keyring.
  _keyring->start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
  if (!_keyring->waitForStarted(5000)) {
    *why = "gnome-keyring-daemon cannot be started (Debian package gnome-keyring)";
    return false;
  }
  // Closing the channel after the password gives the daemon end of input.
  _keyring->write("test-keyring-password");
  _keyring->closeWriteChannel();
  // owned() is polled with the event loop running for up to 10 s; on failure, the daemon's merged
  // output becomes the reason.
  if (!QTest::qWaitFor([&] { return owned("org.freedesktop.secrets"); }, 10000)) {
    *why = "gnome-keyring did not come onto the bus: " + QString::fromUtf8(_keyring->readAll());
    return false;
  }
  return true;
}

QByteArray PrivateBus::lookUpSecret(const QStringList& attributes) const {
  QProcess look;
  look.setProcessEnvironment(_environment());
  look.start("secret-tool", QStringList{"lookup"} + attributes);
  // A nonzero exit or a timeout gives an empty result, the same as no secret.
  if (!look.waitForFinished(10000) || look.exitCode() != 0) return {};
  return look.readAllStandardOutput();
}
