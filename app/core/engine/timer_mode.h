/*
 * Names the two timer phases and converts between each mode and its stored text, so a name written
 * by timerModeName reads back through timerModeFromName.
 */
#pragma once

#include <QString>
#include <optional>

enum class TimerMode { study, focusBreak };

inline QString timerModeName(TimerMode mode) {
  return mode == TimerMode::study ? QStringLiteral("study") : QStringLiteral("focusBreak");
}

// "TimerMode." followed by the name.
inline QString timerModePrintable(TimerMode mode) { return QStringLiteral("TimerMode.") + timerModeName(mode); }

// Any other text, case variants included, gives nothing.
inline std::optional<TimerMode> timerModeFromName(const QString& name) {
  if (name == QLatin1String("study")) return TimerMode::study;
  if (name == QLatin1String("focusBreak")) return TimerMode::focusBreak;
  return std::nullopt;
}
