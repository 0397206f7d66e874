#pragma once
// The process's own home window, as the platform layers act on it through Qt.

#include <QRect>
#include <QRegion>
#include <QSize>

class QWidget;

// The process's main window, as the app hands it over once its root view sits in it; the
// own-window operations act on it, and its coverage by other windows is followed (X11). Null
// before that and after the window is gone.
void setHomeWindow(QWidget* window);
QWidget* homeWindow();

// Un-minimises (keeping a maximised state), shows, raises and activates the window. Also shows
// a window that was started hidden and never shown.
void bringWindowForward(QWidget* window);

// The window's area with corners rounded by `radius` (ellipses of twice the radius).
QRegion roundedRegion(QSize size, int radius);

// `rect` made to fit `area`: no larger than it, and moved inside it as little as needed.
QRect withinArea(QRect rect, const QRect& area);
