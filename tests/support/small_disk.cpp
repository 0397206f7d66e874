/*
 * Gives a test a fixed-size tmpfs mounted over a folder. available() enters a private mount
 * namespace once per process and keeps the outcome; the constructor mounts only when that
 * succeeded. _remount serves both the first mount and later read-only switches, adding MS_REMOUNT
 * once _mounted is set. fill() and makeRoom() work through one filler file inside the mount.
 */
#include "small_disk.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

bool SmallDisk::available(QString* why) {
  // The static lambda runs once, so unshare happens only on the first call and its message answers
  // every later one.
  static const QString problem = []() -> QString {
    if (::unshare(CLONE_NEWNS) != 0)
      return QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Mounts made here stay here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return QStringLiteral("mounts cannot be made private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
  }();
  if (why) *why = problem;
  return problem.isEmpty();
}

SmallDisk::SmallDisk(QString folder, qint64 bytes) : _folder(std::move(folder)), _bytes(bytes) {
  if (!available()) return;
  QDir().mkpath(_folder);
  _filler = _folder + QStringLiteral("/.filler");
  _mounted = _remount(false);
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH detaches the mount even while files in it are still open.
  if (_mounted) ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
}

bool SmallDisk::_remount(bool readOnly) {
  const QByteArray options = "size=" + QByteArray::number(_bytes) + ",mode=0755";
  // For example, setReadOnly(true) after mounting gives MS_RDONLY | MS_REMOUNT with the same size
  // option.
  const unsigned long flags = (readOnly ? MS_RDONLY : 0) | (_mounted ? MS_REMOUNT : 0);
  return ::mount("qb-small-disk", QFile::encodeName(_folder).constData(), "tmpfs", flags, options.constData()) == 0;
}

void SmallDisk::fill() {
  const int fd = ::open(QFile::encodeName(_filler).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Write sizes go 4096, 2048, …, 1, and each size is written until a write falls short, so the
  // last few free bytes are taken too.
  const QByteArray block(4096, 'x');
  // Whole blocks, then the bytes that still fit.
  for (qsizetype size = block.size(); size > 0; size /= 2)
    while (::write(fd, block.constData(), size_t(size)) == size) {
    }
  ::close(fd);
}

void SmallDisk::makeRoom() { QFile::remove(_filler); }

void SmallDisk::setReadOnly(bool readOnly) { _remount(readOnly); }
