#include "platform/native_files.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/config/data_file.h"
#include "native/native_platform.h"
#include "platform/own_window.h"

namespace fs = std::filesystem;

std::optional<std::string> resolveExistingFile(const std::string& path) {
  const auto first = path.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return std::nullopt;
  const auto last = path.find_last_not_of(" \t\r\n\f\v");
  const fs::path text(path.substr(first, last - first + 1));

  std::vector<fs::path> candidates{text};
  if (!text.is_absolute()) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) candidates.push_back(cwd / text);
    const fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (!ec) {
      candidates.push_back(exe.parent_path() / text);
      candidates.push_back(exe.parent_path() / "assets" / text);
    }
  }
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return std::nullopt;
}

QStringList dialogNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    if (const qsizetype open = description.lastIndexOf(QStringLiteral(" (")); open > 0 && description.endsWith(QLatin1Char(')')))
      description.truncate(open);
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns)
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
    result << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return result;
}

namespace {

void pickFile(const char* filter, std::function<void(std::optional<std::string>)> done) {
  if (!done) return;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    if (QCoreApplication::instance())
      QTimer::singleShot(0, QCoreApplication::instance(), [done] { done(std::nullopt); });
    else
      done(std::nullopt);
    return;
  }
  auto* dialog = new QFileDialog(homeWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilters(dialogNameFilters(QString::fromLatin1(filter)));
  auto delivered = std::make_shared<bool>(false);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, delivered](const QString& file) {
    if (*delivered) return;
    *delivered = true;
    done(file.isEmpty() ? std::nullopt : std::optional<std::string>(toStdString(file)));
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [done, delivered](int) {
    if (*delivered) return;
    *delivered = true;
    done(std::nullopt);
  });
  dialog->open();
}

}  // namespace

void pickImageFile(std::function<void(std::optional<std::string>)> done) { pickFile(kImageFileFilter, std::move(done)); }

void pickAudioFile(std::function<void(std::optional<std::string>)> done) { pickFile(kAudioFileFilter, std::move(done)); }
