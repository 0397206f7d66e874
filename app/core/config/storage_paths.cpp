#include "core/config/storage_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <optional>
#include <stdexcept>

#include "core/base/diagnostics.h"
#include "core/config/data_file.h"

namespace {

std::optional<QString> g_base;

constexpr const char* kFileNames[] = {
    "vizez_avu_settings.json", "vizez_avu_notes.json",       "vizez_avu_totals.json",
    "vizez_avu_daily.json",    "vizez_avu_timer_state.json", "vizez_avu_widget_bounds.json",
};

QString joined(const QString& folder, const QString& name) {
  return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

}  // namespace

void StoragePaths::ensureInitialized() {
  if (g_base) return;
  QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (folder.isEmpty()) folder = ".";
  if (!QDir(folder).exists() && !QDir().mkpath(folder)) folder = ".";
  g_base = folder;
  _migrateLegacy();
}

void StoragePaths::resetForTests() { g_base.reset(); }

QString StoragePaths::baseFolder() {
  if (!g_base)
    throw std::logic_error("StoragePaths used before ensureInitialized() \u2014 call it from main() before runApp.");
  return *g_base;
}

QString StoragePaths::_file(const char* name) { return joined(baseFolder(), QString::fromLatin1(name)); }

QString StoragePaths::settingsFile() { return _file(kFileNames[0]); }
QString StoragePaths::notesFile() { return _file(kFileNames[1]); }
QString StoragePaths::allTimeStatsFile() { return _file(kFileNames[2]); }
QString StoragePaths::dailyFocusFile() { return _file(kFileNames[3]); }
QString StoragePaths::runtimeStateFile() { return _file(kFileNames[4]); }
QString StoragePaths::widgetBoundsFile() { return _file(kFileNames[5]); }
QString StoragePaths::phaseEndJournalFile() { return _file("vizez_avu_phase_end.json"); }

void StoragePaths::recoverStaleTemporaries() {
  QStringList files;
  for (const char* name : kFileNames) files << _file(name);
  files << phaseEndJournalFile();
  for (const QString& file : files)
    if (::recoverStaleTemporaries(file)) qbLog(QStringLiteral("[storage] recovered %1 from an interrupted write").arg(file));
}

void StoragePaths::_migrateLegacy() {
  for (const char* name : kFileNames) copyIfNewer(QString::fromLatin1(name), _file(name));

  const QString roaming = qEnvironmentVariable("APPDATA");
  if (roaming.isEmpty()) return;
  const QString legacy = QDir(roaming).filePath(QStringLiteral("%1/quorbi_focus/QuorbiFocus").arg(kLegacyOrganisation));
  for (const char* name : kFileNames) copyIfNewer(joined(legacy, QString::fromLatin1(name)), _file(name));
}

void StoragePaths::copyIfNewer(const QString& source, const QString& target) {
  const QFileInfo from(source);
  if (!from.exists() || !from.isFile()) return;
  const QFileInfo to(target);
  const QDateTime sourceTime = from.lastModified();
  if (to.exists() && !(sourceTime > to.lastModified())) return;
  if (!QDir().mkpath(to.absolutePath())) return;

  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = in.readAll();
  if (in.error() != QFileDevice::NoError) return;

  if (!replaceFileDurably(target, bytes)) return;
  QFile written(target);
  if (written.open(QIODevice::ReadWrite)) written.setFileTime(sourceTime, QFileDevice::FileModificationTime);
}
