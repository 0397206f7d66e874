#include "kit/kit_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSet>

int loadKitFonts() {
  static QSet<QString> loaded;
  QStringList roots;
  const QString env = qEnvironmentVariable("QB_ASSETS_DIR");
  if (!env.isEmpty()) roots << env;
  const QString app = QCoreApplication::applicationDirPath();
  roots << app + QStringLiteral("/assets") << app + QStringLiteral("/../assets") << app + QStringLiteral("/../../assets");
  const QString build = qEnvironmentVariable("QB_BUILD_DIR");
  if (!build.isEmpty()) roots << build + QStringLiteral("/assets");
  for (const QString& root : roots) {
    const QDir dir(root + QStringLiteral("/fonts"));
    if (!dir.exists()) continue;
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files);
    for (const QFileInfo& f : files) {
      if (loaded.contains(f.fileName())) continue;
      if (QFontDatabase::addApplicationFont(f.absoluteFilePath()) >= 0) loaded.insert(f.fileName());
    }
    if (!files.isEmpty()) break;
  }
  return static_cast<int>(loaded.size());
}
