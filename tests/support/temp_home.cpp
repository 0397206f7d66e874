/*
 * Redirects the per-user data location for one test. The constructor records XDG_DATA_HOME,
 * APPDATA and the working folder, points XDG_DATA_HOME into a temporary folder, removes APPDATA
 * and moves into a fresh working folder, then resets StoragePaths so that it chooses its folder
 * again. The destructor restores each of them. BrokenDataFolder swaps the chosen base folder for a
 * plain file and puts the real folder back afterwards.
 */
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/config/storage_paths.h"

TempHome::TempHome() {
  // These two names form the last two parts of the path that dataFolder() returns.
  QCoreApplication::setOrganizationName(QStringLiteral("QuorbiFocus"));
  QCoreApplication::setApplicationName(QStringLiteral("QuorbiFocus"));
  // The flags keep unset apart from set to empty, so the destructor restores the exact former
  // state.
  _hadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  _oldXdg = qgetenv("XDG_DATA_HOME");
  _hadAppData = qEnvironmentVariableIsSet("APPDATA");
  _oldAppData = qgetenv("APPDATA");
  _oldCwd = QDir::currentPath().toUtf8();
  qputenv("XDG_DATA_HOME", QFile::encodeName(_dir.path() + "/xdg"));
  qunsetenv("APPDATA");
  QDir().mkpath(_dir.path() + "/cwd");
  QDir::setCurrent(_dir.path() + "/cwd");
  StoragePaths::resetForTests();
}

TempHome::~TempHome() {
  // The reset comes first, so no path chosen under the temporary home outlives it.
  StoragePaths::resetForTests();
  QDir::setCurrent(QString::fromUtf8(_oldCwd));
  if (_hadXdg) qputenv("XDG_DATA_HOME", _oldXdg); else qunsetenv("XDG_DATA_HOME");
  if (_hadAppData) qputenv("APPDATA", _oldAppData); else qunsetenv("APPDATA");
}

QString TempHome::dataFolder() const { return _dir.path() + "/xdg/QuorbiFocus/QuorbiFocus"; }

void TempHome::initStorage() { StoragePaths::ensureInitialized(); }

void TempHome::writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

QByteArray TempHome::readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

BrokenDataFolder::BrokenDataFolder() : _folder(StoragePaths::baseFolder()) {
  // The real folder is moved aside, not deleted, so that the destructor can bring it back; it has
  // to exist already.
  EXPECT_TRUE(QDir().rename(_folder, _folder + ".away"));
  TempHome::writeFile(_folder, "not a folder");
}

BrokenDataFolder::~BrokenDataFolder() {
  // The plain file has to go before the folder can be renamed back to its name.
  QFile::remove(_folder);
  QDir().rename(_folder + ".away", _folder);
}
