#pragma once
// Painting a widget's own change straight into its window: a glow's step or a clock's second
// costs the widget's drawing alone, over a copy of what its window last painted under it,
// instead of a repaint of every layer under it.

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <vector>

class QPainter;

// A layer spanning much of its window that draws in a small part of it: what is painted in
// place under it leaves it out where it draws nothing. `self` is the layer's widget.
class QBSparseLayer {
 public:
  explicit QBSparseLayer(QWidget* self);
  virtual ~QBSparseLayer();
  QBSparseLayer(const QBSparseLayer&) = delete;
  QBSparseLayer& operator=(const QBSparseLayer&) = delete;
  // Where it draws, in its own coordinates.
  virtual QRegion drawnRegion() const = 0;

 private:
  QWidget* _self;
};

// Kept by a widget that paints in place. Its paint event calls keep() before drawing; a change
// of its drawing alone goes through repaint().
class QBInPlace {
 public:
  // `draw` paints `region` of the widget (its coordinates) with the painter as its paint event
  // sets it up; what it draws there must be all the widget draws there.
  QBInPlace(QWidget* widget, std::function<void(QPainter&, const QRegion&)> draw);
  ~QBInPlace();
  QBInPlace(const QBInPlace&) = delete;
  QBInPlace& operator=(const QBInPlace&) = delete;

  // Keeps a copy of what the window painted under `area` (the widget's coordinates; empty:
  // the whole widget), taken at each paint into the window's backing store. Off: nothing kept.
  void setKeeping(bool on, const QRect& area = {});
  bool keeping() const { return _keeping; }
  // The start of the widget's paint: copies what lies under `region` in the painter's device
  // when that is the window's backing store.
  void keep(const QPainter& p, const QRegion& region);
  // Forgets the copy (the widget was hidden).
  void forget() { _valid = QRegion(); }

  // Paints `region` (the widget's coordinates) of the widget, and what lies above it there,
  // into the window's backing store at the next turn of the event loop over the copy, and
  // shows it; the paints asked for in one turn share one paint of the store and one flush.
  // False when that cannot be done (no copy of all of it yet, the window not exposed): the
  // caller updates instead. If it can no longer be done when its turn comes, it updates.
  bool repaint(const QRegion& region);
  // How many in-place paints were made.
  quint64 frames() const { return _frames; }

 private:
  friend class QBInPlaceFrames;
  bool _ready(const QRegion& region) const;
  QRect _keptArea() const { return _area.isEmpty() ? _widget->rect() : _area; }
  void _paint(QPainter& p, const QRegion& region, const std::vector<QWidget*>& above);
  QWidget* _widget;
  std::function<void(QPainter&, const QRegion&)> _draw;
  bool _keeping = false;
  QRect _area;          // what is kept, the widget's coordinates
  QImage _copy;         // device pixels under _area, where _valid says
  QRegion _valid;       // the widget's coordinates
  QPoint _at;           // _area's corner in the backing store's pixels
  quint64 _frames = 0;
};
