#pragma once
// Diagnostic lines to the debug output, with the caller's bracketed prefix. A line repeated
// within a second is dropped, so a failing loop cannot flood the output.

#include <QString>

void qbLog(const QString& line);
