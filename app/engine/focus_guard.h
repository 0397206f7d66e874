#pragma once
// Text helpers of the Focus Guard: where off-task time is counted and how a window is named.

#include <QString>

#include "native_platform.h"

// " \u00C2\u00B7 ": the four-character separator between a browser's label and the site.
extern const QString kDistractionSeparator;

QString _distractionKey(const ForegroundInfo& info);
QString _hostFromUrl(const QString& url);
QString _windowTarget(const ForegroundInfo& info);
QString _prettyUrl(const QString& url);
QString _windowLabel(const ForegroundInfo& info);
