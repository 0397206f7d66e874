#pragma once
// Lets the other window process of the pair bring this process's window up: a user-only local
// socket named after the pid that answers the line "show".

#include <QLocalServer>
#include <QObject>
#include <functional>

class WindowShowListener : public QObject {
  Q_OBJECT
 public:
  static constexpr qsizetype kMaxLineBytes = 4096;

  // The socket of the process with that id, in the user's runtime folder.
  static QString socketName(qint64 pid);

  // `onShow` runs for every "show" line; by default it brings the home window forward.
  explicit WindowShowListener(std::function<void()> onShow = {}, QObject* parent = nullptr);

  // Listens under `name` (this process's socket when empty); false when that fails.
  bool listen(const QString& name = {});
  QString fullServerName() const { return _server.fullServerName(); }

 private:
  void _serve(class QLocalSocket* socket);

  std::function<void()> _onShow;
  QLocalServer _server;
};

// Starts this process's listener once; later calls do nothing.
void startWindowShowListener();
