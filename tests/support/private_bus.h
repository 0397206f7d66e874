#pragma once
// A D-Bus session bus of the test's own, on which no service starts unless the test starts it
// (the configuration of private-bus.sh with no service folders). The test can kill the daemon,
// and start a real credential service on it: gnome-keyring with a login keyring of its own.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() const { return _daemon.state() == QProcess::Running && !_address.isEmpty(); }
  // For DBUS_SESSION_BUS_ADDRESS.
  const QString& address() const { return _address; }
  // The daemon ends at once, as one that crashes.
  void kill();
  // Whether a connection on the bus owns `name`.
  bool owned(const QString& name) const;

  // gnome-keyring's Secret Service on this bus, its login keyring created unlocked in a folder
  // of its own; false (with `why`) when it cannot be had.
  bool startKeyring(QString* why);
  // The secret stored under these attributes (secret-tool), empty when there is none.
  QByteArray lookUpSecret(const QStringList& attributes) const;

 private:
  QProcessEnvironment _environment() const;
  QTemporaryDir _dir;
  QProcess _daemon;
  QString _address;
  std::unique_ptr<QProcess> _keyring;
};
