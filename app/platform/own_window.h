#pragma once
// The process's own home window, as the platform layers act on it through Qt.

#include <QRegion>
#include <QSize>

class QWidget;

// The top-level window holding the app's root view; else the first plain top-level window;
// null when the process has none (or no widget application runs).
QWidget* homeWindow();

// Un-minimises (keeping a maximised state), shows, raises and activates the window. Also shows
// a window that was started hidden and never shown.
void bringWindowForward(QWidget* window);

// The window's area with corners rounded by `radius` (ellipses of twice the radius).
QRegion roundedRegion(QSize size, int radius);
