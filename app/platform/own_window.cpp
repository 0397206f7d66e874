#include "platform/own_window.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "platform/x11_coverage.h"

namespace {
QPointer<QWidget>& handedWindow() {
  static QPointer<QWidget> window;
  return window;
}
}  // namespace

void setHomeWindow(QWidget* window) {
  handedWindow() = window;
  watchWindowCoverage(window);
}

QWidget* homeWindow() { return handedWindow(); }

void bringWindowForward(QWidget* window) {
  if (!window) return;
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

QRegion roundedRegion(QSize size, int radius) {
  const int w = size.width(), h = size.height();
  if (w <= 0 || h <= 0) return {};
  const int r = std::min({radius, w / 2, h / 2});
  if (r <= 0) return QRegion(0, 0, w, h);
  const int d = 2 * r;
  QRegion region(r, 0, w - d, h);
  region += QRegion(0, r, w, h - d);
  region += QRegion(0, 0, d, d, QRegion::Ellipse);
  region += QRegion(w - d, 0, d, d, QRegion::Ellipse);
  region += QRegion(0, h - d, d, d, QRegion::Ellipse);
  region += QRegion(w - d, h - d, d, d, QRegion::Ellipse);
  return region;
}

QRect withinArea(QRect rect, const QRect& area) {
  if (area.isEmpty()) return rect;
  rect.setSize(rect.size().boundedTo(area.size()));
  rect.moveLeft(std::clamp(rect.left(), area.left(), area.left() + area.width() - rect.width()));
  rect.moveTop(std::clamp(rect.top(), area.top(), area.top() + area.height() - rect.height()));
  return rect;
}
