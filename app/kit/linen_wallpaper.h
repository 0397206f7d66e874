#pragma once
// The painted landscape behind the linen looks: hills, ground bands, and a sun or a moon,
// sweeping from one scene to the other when `dark` changes.

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QTransform>
#include <QWidget>
#include <memory>

#include "kit/qb_animation.h"

enum class SweepDirection { rest, toDark, toLight };

struct LinenWallpaperPalette {
  QColor sky, sunCore, sunMid, sunEdge, farHillTop, farHillBottom;
  qreal farHillOpacity = 1.0;
  QColor nearHills, groundTop, groundBottom, bandUpper, bandLower;

  // The two shared resting palettes.
  static const std::shared_ptr<const LinenWallpaperPalette>& dark();
  static const std::shared_ptr<const LinenWallpaperPalette>& light();
  static LinenWallpaperPalette lerp(const LinenWallpaperPalette& a, const LinenWallpaperPalette& b, qreal t);
  bool operator==(const LinenWallpaperPalette&) const = default;
};

class QBLinenWallpaperPainter {
 public:
  std::shared_ptr<const LinenWallpaperPalette> palette;
  SweepDirection direction = SweepDirection::rest;
  qreal eased = 1, raw = 1;
  bool dark = false;

  // Builds the painter of a state (the palette: shared at rest, blended during a sweep).
  static QBLinenWallpaperPainter forState(SweepDirection direction, qreal eased, qreal raw, bool dark);

  // The 1000 × 600 design space fitted to cover `size`, centred.
  static QTransform designTransform(QSizeF size);
  struct Body {
    bool moon;
    QPointF centre;
    qreal radius;
    bool operator==(const Body&) const = default;
  };
  // Sun and moon in drawing order.
  static QList<Body> bodies(SweepDirection direction, qreal t, bool dark);
  static QPointF bezier(QPointF p0, QPointF p1, QPointF p2, qreal t);

  void paint(QPainter& p, QSizeF size) const;
  bool shouldRepaint(const QBLinenWallpaperPainter& old) const;
};

class QBLinenWallpaper : public QWidget {
 public:
  explicit QBLinenWallpaper(bool dark, qint64 durationMs = 1800, QWidget* parent = nullptr);
  // Sweeps to the other scene, or shows it at once when `sweep` is false.
  void setDark(bool dark, bool sweep = true);
  void setDuration(qint64 ms) { _duration = ms; }
  bool dark() const { return _dark; }
  SweepDirection direction() const { return _direction; }
  const QBLinenWallpaperPainter& currentPainter() const { return _painter; }
  quint64 repaintRequests() const { return _repaints; }
  // How often the scene itself was drawn (a repaint at rest copies it).
  quint64 sceneRenders() const { return _sceneRenders; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _tick();
  bool _dark;
  qint64 _duration;
  SweepDirection _direction = SweepDirection::rest;
  QBAnimated<qreal> _sweep{1};
  QBLinenWallpaperPainter _painter;
  quint64 _repaints = 0, _sceneRenders = 0;
  QPixmap _rest;
};
