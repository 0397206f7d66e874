#pragma once
// A temporary data folder: points the per-user data location at a fresh folder and
// initialises StoragePaths there. Restores everything on destruction.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempHome {
 public:
  TempHome();
  ~TempHome();

  QString root() const { return _dir.path(); }
  // The folder StoragePaths chooses under this home.
  QString dataFolder() const;
  // Initialises StoragePaths under this home (after files were placed, if any).
  void initStorage();

  static void writeFile(const QString& path, const QByteArray& bytes);
  static QByteArray readFile(const QString& path);

 private:
  QTemporaryDir _dir;
  QByteArray _oldXdg, _oldAppData, _oldCwd;
  bool _hadXdg = false, _hadAppData = false;
};

// While it lives, the data folder is a plain file, so every write into it fails (also as root).
class BrokenDataFolder {
 public:
  BrokenDataFolder();
  ~BrokenDataFolder();

 private:
  QString _folder;
};
