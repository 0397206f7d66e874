#pragma once

#include <QWidget>
#include <optional>

#include "timer_mode.h"

class QLabel;

// The home view of the main and widget windows.
class QuorbiFocusHome : public QWidget {
  Q_OBJECT
 public:
  QuorbiFocusHome(bool isWidget, std::optional<TimerMode> mode, std::optional<qint64> remaining,
                  std::optional<bool> running, std::optional<qint64> mainPid, QWidget* parent = nullptr);

  const bool isWidget;
  const std::optional<TimerMode> mode;
  const std::optional<qint64> remaining;
  const std::optional<bool> running;
  const std::optional<qint64> mainPid;

 private:
  QLabel* _timer = nullptr;
};
