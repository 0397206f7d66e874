#pragma once
// The counters of focus work: of one finished phase, of a day (the daily-focus rows of the
// backend) or summed over days. Shared by the engine and the study-with-me service.

#include <QDate>
#include <QLatin1Char>
#include <QString>

#include "core/base/saturating.h"

struct FocusCounts {
  qint64 seconds = 0;  // focused seconds
  qint64 studyBlocks = 0;
  qint64 breaks = 0;
  qint64 warnings = 0;
  qint64 recoveries = 0;

  bool anyAboveZero() const {
    return seconds > 0 || studyBlocks > 0 || breaks > 0 || warnings > 0 || recoveries > 0;
  }
  // Each counter stops at the ends of its range.
  FocusCounts operator+(const FocusCounts& o) const {
    return {saturatingAdd(seconds, o.seconds), saturatingAdd(studyBlocks, o.studyBlocks),
            saturatingAdd(breaks, o.breaks), saturatingAdd(warnings, o.warnings),
            saturatingAdd(recoveries, o.recoveries)};
  }
  FocusCounts& operator+=(const FocusCounts& o) { return *this = *this + o; }
  bool operator==(const FocusCounts&) const = default;
};

// The key of a local calendar date in the daily file and the backend: "2026-03-07".
inline QString dayKey(const QDate& date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}
