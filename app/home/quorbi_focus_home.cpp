#include "quorbi_focus_home.h"

#include <QLabel>
#include <QVBoxLayout>

#include "data_file.h"
#include "focus_config.h"
#include "storage_paths.h"

QuorbiFocusHome::QuorbiFocusHome(bool isWidget, std::optional<TimerMode> mode, std::optional<qint64> remaining,
                                 std::optional<bool> running, std::optional<qint64> mainPid, QWidget* parent)
    : QWidget(parent), isWidget(isWidget), mode(mode), remaining(remaining), running(running), mainPid(mainPid) {
  const FocusConfig config = ConfigStore(StoragePaths::settingsFile()).read();
  qint64 seconds = remaining.value_or(config.studyMinutes * 60);
  const DataFileRead state = readDataFile(StoragePaths::runtimeStateFile());
  if (state.state == DataFileState::Valid)
    seconds = jsonread::integer(jsonField(state.value, "remaining_seconds"), seconds);
  seconds = std::max<qint64>(0, seconds);

  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xF4, 0xEE, 0xE3));
  pal.setColor(QPalette::WindowText, QColor(0x2B, 0x24, 0x1E));
  setPalette(pal);

  _timer = new QLabel(QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0')), this);
  _timer->setAlignment(Qt::AlignCenter);
  QFont font = _timer->font();
  font.setPointSize(isWidget ? 28 : 64);
  _timer->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(_timer);
}
