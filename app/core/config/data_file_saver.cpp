#include "core/config/data_file_saver.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/statvfs.h>
#endif

#include "core/base/diagnostics.h"

namespace {

// What tells one version of a file from another; empty for a missing file.
QByteArray stampOf(const QString& path) {
#ifdef Q_OS_UNIX
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return QByteArray::number(qint64(st.st_ino)) + ':' + QByteArray::number(qint64(st.st_size)) + ':' +
         QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
#else
  const QFileInfo info(path);
  if (!info.exists()) return {};
  return QByteArray::number(info.size()) + ':' + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
#endif
}

// Whether the file's disk takes writes and has room for `bytes` (and a block to spare).
bool mayTakeWrite(const QString& path, qsizetype bytes) {
#ifdef Q_OS_UNIX
  struct statvfs fs {};
  if (::statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &fs) != 0) return true;
  if (fs.f_flag & ST_RDONLY) return false;
  return quint64(fs.f_bavail) * quint64(fs.f_frsize) >= quint64(bytes) + 2 * quint64(fs.f_bsize);
#else
  Q_UNUSED(path);
  Q_UNUSED(bytes);
  return true;
#endif
}

}  // namespace

DataFileSaver& DataFileSaver::instance() {
  static DataFileSaver saver;
  return saver;
}

bool DataFileSaver::_drop(const QString& path) {
  return std::erase_if(_held, [&](const Held& h) { return h.write.path == path; }) > 0;
}

DataFileResult DataFileSaver::save(Write write, QObject* context, std::function<void()> saved) {
  _drop(write.path);
  auto written = writeDataFile(write.path, write.bytes, write.check);
  if (written) {
    if (!_holds(write.what)) _succeeded(write.what);
    return written;
  }
  if (written.error().interrupted) return written;  // the process counts as gone
  _failed(write.what, written.error());
  QByteArray stamp = stampOf(write.path);
  _held.push_back({std::move(write), std::move(stamp), context, context != nullptr, std::move(saved)});
  if (!_retryTimer.isActive()) {
    _retryTimer.setInterval(kRetryMs);
    connect(&_retryTimer, &QTimer::timeout, this, &DataFileSaver::retry, Qt::UniqueConnection);
    // A last try as the program ends.
    if (QCoreApplication* app = QCoreApplication::instance())
      connect(app, &QCoreApplication::aboutToQuit, this, &DataFileSaver::_lastTry, Qt::UniqueConnection);
    _retryTimer.start();
  }
  return written;
}

DataFileResult DataFileSaver::remove(const QString& path, const QString& what) {
  _drop(path);
  auto removed = removeDataFile(path);
  if (!removed) qbLog(QStringLiteral("[files] ") + removed.error().message);
  else if (!_holds(what))
    _succeeded(what);
  if (_held.empty()) _retryTimer.stop();
  return removed;
}

bool DataFileSaver::_holds(const QString& what) const {
  return std::any_of(_held.begin(), _held.end(), [&](const Held& h) { return h.write.what == what; });
}

std::optional<QByteArray> DataFileSaver::held(const QString& path) const {
  for (const Held& h : _held)
    if (h.write.path == path) return h.write.bytes;
  return std::nullopt;
}

void DataFileSaver::retry() {
  // Run once the list is settled: a callback may save again.
  std::vector<Held> done;
  for (auto it = _held.begin(); it != _held.end();) {
    if (it->stamp != stampOf(it->write.path)) {
      qbLog(QStringLiteral("[files] %1 was changed by another writer; the write held for it is dropped").arg(it->write.path));
      it = _held.erase(it);
      continue;
    }
    if (!mayTakeWrite(it->write.path, it->write.bytes.size()) || !writeDataFile(it->write.path, it->write.bytes, it->write.check)) {
      ++it;
      continue;
    }
    const QString what = it->write.what;
    if (it->saved) done.push_back(std::move(*it));
    it = _held.erase(it);
    if (!_holds(what)) _succeeded(what);
  }
  if (_held.empty()) _retryTimer.stop();
  for (Held& h : done)
    if (!h.hasContext || h.context) h.saved();
}

void DataFileSaver::_lastTry() {
  retry();
  _retryTimer.stop();  // the event loop is ending
}

void DataFileSaver::_failed(const QString& what, const DataFileError& error) {
  if (_failing.contains(what)) return;
  _failing.insert(what);
  qbLog(QStringLiteral("[files] could not save %1 (%2); kept to save again").arg(what, error.message));
  if (_untold.isEmpty()) {
    _untoldReason = error.reason;
    QMetaObject::invokeMethod(this, &DataFileSaver::_tell, Qt::QueuedConnection);
  }
  _untold << what;
}

void DataFileSaver::_succeeded(const QString& what) {
  if (!_failing.remove(what)) return;
  qbLog(QStringLiteral("[files] %1 saved after all").arg(what));
}

void DataFileSaver::_tell() {
  if (_untold.isEmpty()) return;
  QString whats = _untold.first();
  for (qsizetype i = 1; i < _untold.size(); ++i)
    whats += (i + 1 == _untold.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + _untold[i];
  _untold.clear();
  Q_EMIT problem(QStringLiteral("Could not save %1: %2. Trying again.").arg(whats, _untoldReason));
}
