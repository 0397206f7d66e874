/*
 * Keeps each line's last shown time in a static table, timed by a clock started on the first call;
 * past 256 lines the table empties whole.
 */
#include "core/base/diagnostics.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>

void qbLog(const QString& line) {
  static QHash<QString, qint64> lastShown;
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  const qint64 now = clock.elapsed();
  auto it = lastShown.find(line);
  if (it != lastShown.end() && now - *it < 1000) return;
  if (lastShown.size() > 256) lastShown.clear();
  lastShown.insert(line, now);
  qDebug().noquote() << line;
}
