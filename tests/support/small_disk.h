#pragma once
// A small disk of the test's own: a tmpfs of a few hundred KiB mounted over a folder, in a
// mount namespace that this test process enters once (it needs root, as the tests run here
// and in CI). The test fills it, makes room on it and turns it read-only; the programs it
// starts afterwards see the same disk.

#include <QString>

class SmallDisk {
 public:
  // Whether a mount namespace could be had; `why` tells why not.
  static bool available(QString* why = nullptr);

  // Mounts a tmpfs of `bytes` over `folder` (created when missing).
  SmallDisk(QString folder, qint64 bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return _mounted; }
  const QString& folder() const { return _folder; }
  // A filler file takes every block that is left.
  void fill();
  // The filler goes.
  void makeRoom();
  void setReadOnly(bool readOnly);

 private:
  bool _remount(bool readOnly);
  QString _folder, _filler;
  qint64 _bytes;
  bool _mounted = false;
};
