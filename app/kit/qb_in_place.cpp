#include "kit/qb_in_place.h"

#include "kit/qb_paint.h"

#include <QApplication>
#include <QBackingStore>
#include <QGraphicsEffect>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QWindow>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// The in-place painters by widget: a widget above one painted in place is drawn by its own.
QHash<const QWidget*, QBInPlace*>& painters() {
  static QHash<const QWidget*, QBInPlace*> all;
  return all;
}

// The sparse layers by widget.
QHash<const QWidget*, const QBSparseLayer*>& sparseLayers() {
  static QHash<const QWidget*, const QBSparseLayer*> all;
  return all;
}

// The part of `w` its ancestors leave in view, in its coordinates.
QRect unclipped(const QWidget* w) {
  QRect r = w->rect();
  QPoint offset;  // w's corner in the current ancestor's coordinates
  for (const QWidget* a = w; !a->isWindow() && a->parentWidget(); a = a->parentWidget()) {
    offset += a->pos();
    r &= a->parentWidget()->rect().translated(-offset);
  }
  return r;
}

// The widgets stacked above `w` that its window paints over `area` (window coordinates), in
// the order it paints them, each one that paints in place; false when another lies there. A
// control whose halo draws it and that holds no widgets draws nothing of its own: left out.
bool widgetsAbove(const QWidget* w, const QRegion& area, std::vector<QWidget*>& above) {
  const QWidget* window = w->window();
  for (const QWidget* level = w; level != window; level = level->parentWidget()) {
    const QWidget* previous = nullptr;
    bool after = false;
    for (QObject* o : level->parentWidget()->children()) {
      auto* s = qobject_cast<QWidget*>(o);
      if (!s) continue;
      const QWidget* before = std::exchange(previous, s);
      if (s == level) {
        after = true;
        continue;
      }
      if (!after || s->isWindow() || !s->isVisible()) continue;
      const QPoint at = s->mapTo(window, QPoint());
      if (!area.intersects(QRect(at, s->size()))) continue;
      if (const QBSparseLayer* layer = sparseLayers().value(s); layer && !area.intersects(layer->drawnRegion().translated(at)))
        continue;
      // Only what draws itself in place is drawn over the copy; anything else (a dimming layer,
      // a label) is left to a repaint of the window.
      if (painters().contains(s)) {
        if (s->graphicsEffect() || s->findChild<QWidget*>()) return false;
        above.push_back(s);
        continue;
      }
      const auto* halo = dynamic_cast<const QBHalo*>(before);
      if (!halo || halo->owner() != s || s->findChild<QWidget*>()) return false;
    }
  }
  return true;
}

}  // namespace

// The paints asked for in one turn of the event loop: those of one window in one paint of its
// backing store and one flush.
class QBInPlaceFrames {
 public:
  static void add(QBInPlace* painter, const QRegion& region) {
    auto& all = pending();
    for (auto& [p, r] : all)
      if (p == painter) {
        r += region;
        return;
      }
    all.emplace_back(painter, region);
    if (all.size() == 1) QMetaObject::invokeMethod(qApp, &QBInPlaceFrames::run, Qt::QueuedConnection);
  }

  static void forget(const QBInPlace* painter) {
    auto& all = pending();
    for (auto& entry : all)
      if (entry.first == painter) entry.first = nullptr;
  }

 private:
  using Requests = std::vector<std::pair<QBInPlace*, QRegion>>;
  static Requests& pending() {
    static Requests requests;
    return requests;
  }

  struct Paint {
    QBInPlace* painter;
    QRegion region;
    std::vector<QWidget*> above;
  };

  static void run() {
    Requests requests = std::exchange(pending(), {});
    while (!requests.empty()) {
      QWidget* window = requests.front().first ? requests.front().first->_widget->window() : nullptr;
      QRegion all;
      std::vector<Paint> paints;
      for (auto it = requests.begin(); it != requests.end();) {
        QBInPlace* painter = it->first;
        if (painter && painter->_widget->window() != window) {
          ++it;
          continue;
        }
        if (painter) {
          QWidget* w = painter->_widget;
          Paint paint{painter, it->second & unclipped(w), {}};
          const QPoint at = w->mapTo(window, QPoint());
          if (painter->_ready(paint.region) && widgetsAbove(w, paint.region.translated(at), paint.above)) {
            all += paint.region.translated(at);
            paints.push_back(std::move(paint));
          } else {
            w->update(it->second);
          }
        }
        it = requests.erase(it);
      }
      if (all.isEmpty()) continue;
      QBackingStore* store = window->backingStore();
      store->beginPaint(all);
      {
        QPainter p(store->paintDevice());
        for (const Paint& paint : paints) paint.painter->_paint(p, paint.region, paint.above);
      }
      store->endPaint();
      store->flush(all, window->windowHandle());
    }
  }
};

QBSparseLayer::QBSparseLayer(QWidget* self) : _self(self) { sparseLayers().insert(self, this); }

QBSparseLayer::~QBSparseLayer() { sparseLayers().remove(_self); }

QBInPlace::QBInPlace(QWidget* widget, std::function<void(QPainter&, const QRegion&)> draw)
    : _widget(widget), _draw(std::move(draw)) {
  painters().insert(widget, this);
}

QBInPlace::~QBInPlace() {
  painters().remove(_widget);
  QBInPlaceFrames::forget(this);
}

void QBInPlace::setKeeping(bool on, const QRect& area) {
  _keeping = on;
  if (on && area == _area) return;
  _area = area;
  _copy = QImage();
  _valid = QRegion();
}

void QBInPlace::keep(const QPainter& p, const QRegion& region) {
  if (!_keeping) return;
  // Only a paint into the window's own backing store has what lies under the widget in its device.
  QBackingStore* store = _widget->window()->backingStore();
  const QPaintEngine* engine = p.paintEngine();
  if (!store || !engine || engine->paintDevice() != store->paintDevice()) return;
  const QPaintDevice* device = engine->paintDevice();
  const QTransform t = p.deviceTransform();
  const qreal dpr = t.m11();
  const QRect area = _keptArea();
  const QPointF corner = t.map(QPointF(area.topLeft()));
  if (device->devType() != QInternal::Image || t.type() > QTransform::TxScale || t.m22() != dpr ||
      dpr != std::round(dpr) || dpr < 1 || corner != QPointF(corner.toPoint()) ||
      static_cast<const QImage*>(device)->depth() != 32) {
    _valid = QRegion();
    return;
  }
  const QImage& image = *static_cast<const QImage*>(device);
  const int k = static_cast<int>(dpr);
  const QPoint at = corner.toPoint();
  const QSize size = area.size() * k;
  if (_copy.size() != size || _copy.format() != image.format() || _at != at) {
    _copy = QImage(size, image.format());
    _copy.setDevicePixelRatio(dpr);
    _valid = QRegion();
    _at = at;
  }
  const QRect inImage = image.rect().translated(-at);
  for (const QRect& r : region) {
    const QRect logical = r & area;
    const QRect whole((logical.topLeft() - area.topLeft()) * k, logical.size() * k);
    const QRect px = whole & inImage;
    if (px.isEmpty()) continue;
    for (int y = px.top(); y <= px.bottom(); ++y)
      std::memcpy(_copy.scanLine(y) + px.left() * 4, image.constScanLine(y + at.y()) + (px.left() + at.x()) * 4,
                  size_t(px.width()) * 4);
    if (px == whole) _valid += logical;
  }
}

bool QBInPlace::_ready(const QRegion& region) const {
  if (!_keeping || !_widget->isVisible() || !(region - _valid).isEmpty()) return false;
  const QWidget* window = _widget->window();
  const QWindow* handle = window->windowHandle();
  if (!handle || !handle->isExposed() || !window->backingStore()) return false;
  const qreal dpr = _copy.devicePixelRatio();
  const QRect area = _keptArea();
  if (window->devicePixelRatioF() != dpr || (_widget->mapTo(window, area.topLeft())) * int(dpr) != _at) return false;
  for (const QWidget* w = _widget; w && !w->isWindow(); w = w->parentWidget())
    if (w->graphicsEffect() && w->graphicsEffect()->isEnabled()) return false;
  return true;
}

bool QBInPlace::repaint(const QRegion& region) {
  if (region.isEmpty()) return true;
  if (!_ready(region & unclipped(_widget))) return false;
  QBInPlaceFrames::add(this, region);
  return true;
}

void QBInPlace::_paint(QPainter& p, const QRegion& region, const std::vector<QWidget*>& above) {
  QWidget* window = _widget->window();
  const QPoint at = _widget->mapTo(window, QPoint());
  const QRect area = _keptArea();
  p.save();
  p.translate(at);
  p.setClipRegion(region);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPointF(area.topLeft()), _copy);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  _draw(p, region);
  p.restore();
  const QRegion inWindow = region.translated(at);
  for (QWidget* w : above) {
    const QPoint wAt = w->mapTo(window, QPoint());
    const QRegion source = inWindow.translated(-wAt) & w->rect();
    if (source.isEmpty()) continue;
    // What its paint event would draw, its own copy kept on the way.
    QBInPlace* own = painters().value(w);
    p.save();
    p.translate(wAt);
    p.setClipRegion(source);
    own->keep(p, source);
    own->_draw(p, source);
    p.restore();
  }
  ++_frames;
}
