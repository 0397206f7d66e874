/*
 * Implements the kit's layered controls: cards and panels painting shadows, frosted or solid fills
 * and outlines, plus a transient message, a header pill, a slim progress bar, and fades and
 * tooltips that appear and vanish over other widgets. Most derive from QBControl and paint in
 * paintControl with the current theme's colours, caching what stays the same between frames in
 * sprites, images or a backdrop blur keyed by a hash of their inputs. Timing runs through
 * QBAnimated values and QBAnimationClock schedules that refresh the owning widget. Fades work
 * through QGraphicsOpacityEffect, and QBFade finds a running fade among a widget's children so
 * that a new one starts from the current opacity.
 */
#include "kit/panels.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCache>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "kit/qb_text.h"

namespace {

// The antialiased rounded path is flattened into a polygon and then an integer region usable as a
// widget mask, so the corners become short straight steps.
QRegion roundedRegion(const QRect& r, qreal radius) {
  return QRegion(qbRoundedRect(QRectF(r), radius).toFillPolygon().toPolygon());
}

}  // namespace

// ---- QBModalPanel

QBModalPanel::QBModalPanel(QWidget* child, std::optional<qreal> width, std::optional<qreal> height,
                           std::optional<qreal> borderWidth, QWidget* parent)
    : QBControl(parent), _borderWidth(borderWidth) {
  // Rounded to whole pixels; an unset width or height is left to layout.
  if (width) setFixedWidth(static_cast<int>(std::lround(*width)));
  if (height) setFixedHeight(static_cast<int>(std::lround(*height)));
  setChild(child);
}

void QBModalPanel::setBorderWidth(std::optional<qreal> borderWidth) {
  // An equal value skips the repaint.
  if (borderWidth == _borderWidth) return;
  _borderWidth = borderWidth;
  refresh();
}

qreal QBModalPanel::outsideReach() const { return qbShadowReach(drawTheme().shadowLarge); }

void QBModalPanel::resizeEvent(QResizeEvent*) {
  // The child is cut to the panel's kRadius corners.
  if (child()) child()->setMask(roundedRegion(child()->rect(), kRadius));
}

void QBModalPanel::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  qbPaintShadows(p, box, kRadius, t.shadowLarge);
  p.fillPath(qbRoundedRect(box, kRadius), t.background);
  qbStrokeRoundedBox(p, box, kRadius, outlineWidth(t, _borderWidth), t.border);
}

// ---- QBModalCloseButton

QBModalCloseButton::QBModalCloseButton(QString tooltip, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent) {
  setOnClick(std::move(onTap));
  // A 28 × 28 side with corner radius 14, half the side, makes the button round.
  setFixedSize(28, 28);
  setToolTip(tooltip);
  setTracksPress(false);
  _hover.setOwner(this, [this] { refresh(); });
}

void QBModalCloseButton::onStateChanged() {
  // The hover blend animates over 120 ms.
  _hover.setTarget(hovered() ? 1.0 : 0.0, 120);
  refresh();
}

void QBModalCloseButton::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const qreal h = _hover.value();
  // In the quorbi look a copy shifted by (2, 2) in ink sits beneath the button as a hard shadow.
  if (t.isQuorbi()) p.fillPath(qbRoundedRect(box.translated(2, 2), 14), t.ink);
  p.fillPath(qbRoundedRect(box, 14), qbLerpColor(fill(t, false), fill(t, true), h));
  qbStrokeRoundedBox(p, box, 14, t.outline(), t.border);
  qbPaintIcon(p, box, QString::fromLatin1(qbicon::close), 14, qbLerpColor(t.inkSoft, t.ink, h));
}

// ---- QBFrost

QBFrost::QBFrost(QWidget* child, qreal frostOpacity, qreal solidOpacity, qreal shadowOpacity, qreal width,
                 qreal height, QWidget* parent)
    : QBControl(parent) {
  // Fixed at the rounded width and height; setOpacities clamps the three opacities and repaints.
  setFixedSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
  setOpacities(frostOpacity, solidOpacity, shadowOpacity);
  setChild(child);
}

void QBFrost::resizeEvent(QResizeEvent*) {
  // The quorbi look clips the child to the outline.
  if (!child()) return;
  if (drawTheme().isQuorbi()) child()->setMask(roundedRegion(child()->rect(), kRadius));
  else child()->clearMask();
}

// Each opacity is clamped to 0..1, so 1.4 becomes 1 and −0.2 becomes 0.
void QBFrost::setOpacities(qreal frostOpacity, qreal solidOpacity, qreal shadowOpacity) {
  _frost = std::clamp(frostOpacity, 0.0, 1.0);
  _solid = std::clamp(solidOpacity, 0.0, 1.0);
  _shadow = std::clamp(shadowOpacity, 0.0, 1.0);
  refresh();
}

// Two paths by look: the quorbi look draws a solid card into a cached sprite, any other look
// paints a blurred shadow and a frosted face over the backdrop blur. The shadow strength is the
// stored opacity times the look's shadowGain, capped at 1: 0.6 with a gain of 2 gives 1.2, capped
// to 1.
void QBFrost::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBFrostLook& f = t.frost;
  const QPainterPath shape = qbRoundedRect(box, kRadius);
  const qreal shadow = std::min(1.0, _shadow * f.shadowGain);
  QtPrivate::QHashCombine combine;
  if (t.isQuorbi()) {
    // A solid card: a hard offset shadow and the outline, no blur.
    const QColor shadowColor = qbWithOpacity(f.shadow.color, shadow), fill = qbWithOpacity(f.fill, _solid);
    const QColor outline = qbWithOpacity(f.outline, f.outlineOpacity * _solid);
    const QRectF cast = box.translated(f.shadow.offset);
    size_t key = qHash(box.width());
    for (size_t v : {qHash(box.height()), qHash(shadowColor.rgba()), qHash(fill.rgba()), qHash(outline.rgba()),
                     qHash(f.outlineWidth), qHash(cast.x() - box.x()), qHash(cast.y() - box.y())})
      key = combine(key, v);
    // A changed key drops the cached card so the sprite draws it again; the key holds the size and
    // the shadow's offset from the box, not the box's position.
    if (key != _cardKey) {
      _card.clear();
      _cardKey = key;
    }
    // The sprite covers the box and the shifted shadow box together.
    _card.paint(p, box.united(cast), [&](QPainter& c) {
      // Shadows at 0.0001 or weaker are skipped as invisible.
      if (shadow > 0.0001) c.fillPath(qbRoundedRect(cast, kRadius), shadowColor);
      if (_solid > 0) c.fillPath(shape, fill);
      qbStrokeRoundedBox(c, box, kRadius, f.outlineWidth, outline);
    });
    return;
  }
  if (shadow > 0.0001) {
    // One cached image at the colour's full strength, drawn with the fading opacity.
    QBBoxShadow s = f.shadow;
    s.color.setAlpha(255);
    qbPaintShadow(p, box, kRadius, s, shadow);
  }
  const QColor fill = qbWithOpacity(f.fill, _frost);
  const QColor outline = qbWithOpacity(f.outline, f.outlineOpacity * _frost);
  auto paintFace = [&](QPainter& c) {
    // A fully transparent frost draws no face.
    if (_frost <= 0) return;
    c.fillPath(shape, fill);
    qbStrokeRoundedBox(c, box, kRadius, f.outlineWidth, outline);
  };
  // The blur reuses its face while the fill, outline colour and outline width stay the same.
  const size_t faceKey = combine(combine(qHash(fill.rgba()), qHash(outline.rgba())), qHash(f.outlineWidth));
  // The blur strength scales with the frost opacity, so a frost of 0 asks for a sigma of 0.
  _blur.paint(p, box, kRadius, f.blurSigma * _frost, paintFace, faceKey);
}

// ---- Scroll bar

void qbStyleScrollBar(QScrollBar* bar, const QBTheme& t) {
  // One style sheet covers both orientations: for a vertical bar the thickness is its width and
  // the handle's least length its height, and the reverse for a horizontal one; the arrow buttons
  // are collapsed to 0 and the pages left transparent.
  const QBScrollBarLook& s = t.scrollBar;
  const QColor h = s.handle;
  // The same slim handle across or along: the bar's thickness and the handle's least length.
  QString sheet;
  // Each QString::arg call replaces the lowest remaining placeholder, so %1 and %2 come from the
  // two-string call and %3 to %11 follow in order; %10 appears twice, in the handle's min length
  // and in zeroing the arrow buttons, and both are filled.
  for (const auto& [name, across, along] : {std::tuple{"vertical", "width", "height"}, std::tuple{"horizontal", "height", "width"}})
    sheet += QStringLiteral("QScrollBar:%1 { background: transparent; %2: %3px; margin: %4px; }"
                            "QScrollBar::handle:%1 { background: rgba(%5, %6, %7, %8); border-radius: %9px; "
                            "min-%10: %11px; }"
                            "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { %10: 0; %2: 0; }"
                            "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: transparent; }")
                 .arg(QLatin1String(name), QLatin1String(across))
                 .arg(s.width)
                 .arg(s.margin)
                 .arg(h.red())
                 .arg(h.green())
                 .arg(h.blue())
                 .arg(h.alpha())
                 .arg(s.handleRadius)
                 .arg(QLatin1String(along))
                 .arg(s.minHandleLength);
  bar->setStyleSheet(sheet);
}

// Both bars of the area get the same sheet.
void qbStyleScrollBars(QAbstractScrollArea* area, const QBTheme& t) {
  qbStyleScrollBar(area->verticalScrollBar(), t);
  qbStyleScrollBar(area->horizontalScrollBar(), t);
}

// ---- QBFade

QBFade::QBFade(QWidget* target, bool in, qint64 durationMs, std::function<void()> done)
    : QObject(target), _target(target) {
  // An opacity effect already on the target, such as one left by a fade still running, gives the
  // starting opacity, so reversing a fade halfway starts where it stands instead of jumping to 0
  // or 1.
  qreal from = in ? 0 : 1;
  if (auto* shown = qobject_cast<QGraphicsOpacityEffect*>(target->graphicsEffect())) from = shown->opacity();
  // An earlier fade on the target is deleted here, before setGraphicsEffect replaces its effect.
  delete of(target);
  _effect = new QGraphicsOpacityEffect(target);
  target->setGraphicsEffect(_effect);  // deletes an effect left by a replaced fade
  // Each step of the value is written to the effect while the effect exists.
  _value.setOwner(this, [this] {
    if (_effect) _effect->setOpacity(_value.value());
  });
  _value.jumpTo(from);
  _effect->setOpacity(from);
  // On completion a fade-in removes its effect, if the target still carries it, which QWidget
  // deletes, leaving the widget drawn without an effect at full opacity; a fade-out keeps its
  // effect at 0. The fade then deletes itself later and calls done.
  _value.animateTo(in ? 1 : 0, durationMs, qbKitCurve(), [this, in, done = std::move(done)] {
    if (in && _effect && _target->graphicsEffect() == _effect) _target->setGraphicsEffect(nullptr);
    deleteLater();
    if (done) done();
  });
}

// Scans only the target's direct children; a fade whose effect pointer is null is not returned.
QBFade* QBFade::of(const QWidget* target) {
  for (QObject* child : target->children())
    if (auto* fade = dynamic_cast<QBFade*>(child); fade && fade->_effect) return fade;
  return nullptr;
}

// The fade is parented to the target, so it goes with the widget or by its own deleteLater and the
// pointer need not be kept.
void QBFade::run(QWidget* target, bool in, qint64 durationMs, std::function<void()> done) {
  new QBFade(target, in, durationMs, std::move(done));
}

// Removing the effect leaves the widget at full opacity; the fade is deleted at once rather than
// later.
void QBFade::stop(QWidget* target) {
  QBFade* fade = of(target);
  if (!fade) return;
  if (fade->_effect && target->graphicsEffect() == fade->_effect) target->setGraphicsEffect(nullptr);
  delete fade;
}

// A widget without a fade reports full opacity, 1.
qreal QBFade::opacityOf(const QWidget* target) {
  const QBFade* fade = of(target);
  return fade ? fade->_value.value() : 1.0;
}

namespace {

// A still picture of a grabbed widget that lets the pointer and focus pass through and paints no
// background of its own, so only the picture shows.
class FadingPicture : public QWidget {
 public:
  FadingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), _picture(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(QPointF(0, 0), _picture); }

 private:
  QPixmap _picture;
};

}  // namespace

// Leaves in place of `source` a picture of it that fades from `from` to 0, then hides and deletes
// itself and calls `gone`; the source is left as it is. The picture sits at the source's position
// mapped into `parent`, just under `below` when one is given.
void qbFadeAway(QWidget* source, QWidget* parent, QWidget* below, qreal from, qint64 durationMs,
                std::function<void()> gone) {
  auto* picture = new FadingPicture(source->grab(), parent);
  picture->setGeometry(QRect(source->mapTo(parent, QPoint()), source->size()));
  if (below) picture->stackUnder(below);
  // QBFade reads this effect's opacity as its starting point, so the fade begins at `from` rather
  // than at 1.
  auto* effect = new QGraphicsOpacityEffect(picture);
  effect->setOpacity(from);
  picture->setGraphicsEffect(effect);
  picture->show();
  QBFade::run(picture, false, durationMs, [picture, gone = std::move(gone)] {
    picture->hide();
    picture->deleteLater();
    if (gone) gone();
  });
}

// ---- FrostedPanel

FrostedPanel::FrostedPanel(QWidget* child, Params params, QWidget* parent) : QBControl(parent), _params(params) {
  if (_params.width) setFixedWidth(static_cast<int>(std::lround(*_params.width)));
  if (_params.height) setFixedHeight(static_cast<int>(std::lround(*_params.height)));
  setChild(child);
}

FrostedPanelStyle FrostedPanel::resolve(const QBTheme& t, const Params& pr) {
  const QBFrostedPanelLook& look = t.frostedPanel;
  FrostedPanelStyle s;
  const qreal op = std::clamp(pr.opacity, 0.0, 1.0);
  QColor fill = look.fill;
  if (pr.fillOpacity) fill.setAlpha(qbAlpha(std::clamp(*pr.fillOpacity, 0.0, 1.0)));
  s.fill = qbScaleAlpha(fill, op);
  s.outline = qbScaleAlpha(look.outline, op);
  s.outlineWidth = look.outlineWidth;
  s.radius = pr.radius ? *pr.radius : look.radius;
  if (look.solidShadow) {
    QBBoxShadow sh = *look.solidShadow;
    sh.color = qbWithOpacity(sh.color, look.solidShadowOpacity * op);
    s.shadows = {sh};
    s.blurSigma = 0;
  } else {
    for (QBBoxShadow sh : pr.mediumShadow ? t.shadowMedium : t.shadowLarge) {
      sh.color = qbScaleAlpha(sh.color, op);
      s.shadows.append(sh);
    }
    s.blurSigma = pr.blurSigma * op;
  }
  return s;
}

namespace {

// The part of a frosted panel that does not depend on what lies behind it: its shadows cut to
// the outline, the fill and the outline, drawn once per size and style.
const QImage& frostedOverlay(QSizeF size, const FrostedPanelStyle& s, qreal dpr) {
  // Shared by all panels and limited to 32 MiB of image bytes; the key holds the size, colours,
  // outline, radius, device pixel ratio and every shadow, so panels that match share one image.
  static QCache<QString, QImage> cache(32 * 1024 * 1024);
  QString key = QStringLiteral("%1,%2,%3,%4,%5,%6,%7").arg(size.width()).arg(size.height()).arg(s.fill.rgba())
                    .arg(s.outline.rgba()).arg(s.outlineWidth).arg(s.radius).arg(dpr);
  for (const auto& sh : s.shadows)
    key += QStringLiteral(";%1,%2,%3,%4,%5").arg(sh.color.rgba()).arg(sh.offset.x()).arg(sh.offset.y())
               .arg(sh.blurRadius).arg(sh.spreadRadius);
  if (QImage* hit = cache.object(key)) return *hit;
  // The pixel size rounds up: 100.5 × 40 at ratio 1.5 gives 151 × 60.
  const QSize px(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)));
  auto* img = new QImage(px, QImage::Format_ARGB32_Premultiplied);
  img->setDevicePixelRatio(dpr);
  img->fill(Qt::transparent);
  {
    QPainter p(img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(), size);
    // The shadows and fill are clipped to the rounded outline; clipping is turned off before the
    // stroke so the outline itself is not cut.
    p.setClipPath(qbRoundedRect(box, s.radius));
    qbPaintShadows(p, box, s.radius, s.shadows);
    p.fillPath(qbRoundedRect(box, s.radius), s.fill);
    p.setClipping(false);
    qbStrokeRoundedBox(p, box, s.radius, s.outlineWidth, s.outline);
  }
  // The cost is the image's byte size, at least 1.
  const qsizetype cost = std::max<qsizetype>(1, img->sizeInBytes());
  cache.insert(key, img, cost);
  // QCache deletes an object whose cost exceeds its whole limit instead of keeping it, so this
  // lookup can fail; a shared empty image is returned then, and drawing it draws nothing.
  if (QImage* e = cache.object(key)) return *e;
  static QImage oversized;
  oversized = QImage();
  return oversized;
}

}  // namespace

// The blurred backdrop goes first when a blur is given, then the cached overlay on top at the
// device's pixel ratio, or 1 without a device.
void FrostedPanel::paintPanel(QPainter& p, const QRectF& box, const FrostedPanelStyle& s, QBBackdropBlur* blur) {
  if (blur) blur->paint(p, box, s.radius, s.blurSigma);
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  p.drawImage(box.topLeft(), frostedOverlay(box.size(), s, dpr));
}

void FrostedPanel::paintControl(QPainter& p, const QRectF& box) {
  paintPanel(p, box, resolve(drawTheme(), _params), &_blur);
}

// ---- QBToast

QBToast::QBToast(QString message, QBTheme::ThemeData theme, qint64 durationMs, std::function<void()> onDone,
                 QWidget* overlay)
    : QBControl(overlay), _message(std::move(message)), _theme(std::move(theme)), _duration(durationMs),
      _onDone(std::move(onDone)) {
  // Mouse events pass through. The toast keeps its own theme data and watches its overlay for
  // resizes and every object in the application for paints beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setThemeOverride(_theme.theme());
  _fade.setOwner(this, [this] { _repaintSelf(); });
  if (overlay) overlay->installEventFilter(this);
  // Paints of what lies under the toast tell its blurred backdrop to be captured again.
  qApp->installEventFilter(this);
  _place();
}

// The application-wide filter is removed together with the toast.
QBToast::~QBToast() { qApp->removeEventFilter(this); }

// The theme data is rebuilt from the parent's current mode, the blur capture is dropped, and the
// toast is placed again, since its size depends on the look's padding and text.
void QBToast::onLookChanged() {
  _theme = QBTheme::buildThemeData(QBTheme::of(parentWidget()).mode);
  setThemeOverride(_theme.theme());
  _blur.invalidate();
  _place();
  QBControl::onLookChanged();
}

// Whether this pass covers the whole toast is decided before painting. A whole repaint clears both
// flags; a partial one after a change beneath asks, on the next turn of the event loop, for a
// repaint marked as the toast's own.
void QBToast::paintEvent(QPaintEvent* e) {
  const bool whole = e->rect().contains(rect());
  QBControl::paintEvent(e);
  if (whole) {
    _ownFrame = _underChanged = false;
  } else if (_underChanged) {
    // The blur spreads a change over all of it: all of it shows the new capture, in a pass
    // asked for after this one (an update asked for while painting would come twice).
    _underChanged = false;
    QTimer::singleShot(0, this, [this] { _repaintSelf(); });
  }
}

void QBToast::_repaintSelf() {
  // _ownFrame marks the coming repaint as caused by the toast, so the paints it causes beneath are
  // not taken for outside changes in _paintUnderMe.
  _ownFrame = true;
  refresh();
}

// Whether `painted` drew something in the same window under the toast that the toast did not
// cause itself.
bool QBToast::_paintUnderMe(QWidget* painted, const QRect& area) const {
  // Without a blur there is nothing to capture again; paints made while the toast paints itself,
  // paints of the toast or its children, and paints while it is hidden do not count.
  if (!_blurs || _painting || painted == this || isAncestorOf(painted) || isHidden()) return false;
  QWidget* top = window();
  if (painted->window() != top) return false;
  // Both rectangles are compared in the window's coordinates.
  const QRect mine(mapTo(top, QPoint()), size());
  const QRect drawn(painted->mapTo(top, area.topLeft()), area.size());
  if (!drawn.intersects(mine)) return false;
  // The toast's own repaint repaints what lies under it, inside it only.
  return !(_ownFrame && mine.contains(drawn));
}

// Text is measured wrapped, without a line limit or eliding, within the max width less both
// paddings, then the paddings are added back and rounded up: text of 200.3 × 17 with paddings 16
// and 10 gives 233 × 37.
QSize QBToast::sizeHint() const {
  const QBToastLook& look = drawTheme().toast;
  QBTextOptions o;
  o.wrap = true;
  o.maxLines = 0;
  o.elide = false;
  const qreal padX = 2 * look.paddingX, padY = 2 * look.paddingY;
  const QSizeF s = QBText::measure(look.text, _message, _maxWidth() - padX, o, this);
  return QSize(static_cast<int>(std::ceil(s.width() + padX)), static_cast<int>(std::ceil(s.height() + padY)));
}

bool QBToast::_narrow() const {
  // A narrow window (the compact one) keeps the toast inside it with slimmer margins.
  return parentWidget() && parentWidget()->width() < kMaxWidth + 2 * drawTheme().toast.left;
}

// The parent's width less two margins, kept between 80 and kMaxWidth: a 100-pixel parent with
// margins of 12 gives 76, raised to 80.
int QBToast::_maxWidth() const {
  if (!parentWidget()) return kMaxWidth;
  const int margin = _narrow() ? kNarrowMargin : static_cast<int>(drawTheme().toast.left);
  return std::clamp(parentWidget()->width() - 2 * margin, 80, kMaxWidth);
}

// Anchored at the parent's bottom-left by the look's margins, or by kNarrowMargin in a narrow
// window; the height follows sizeHint.
void QBToast::_place() {
  if (!parentWidget()) return;
  const QBToastLook& look = drawTheme().toast;
  const QSize s = sizeHint();
  const bool narrow = _narrow();
  const int left = narrow ? kNarrowMargin : static_cast<int>(look.left);
  const int bottom = narrow ? kNarrowMargin : static_cast<int>(look.bottom);
  setGeometry(left, parentWidget()->height() - bottom - s.height(), s.width(), s.height());
}

bool QBToast::eventFilter(QObject* watched, QEvent* event) {
  // A parent resize places the toast again; returning false lets every event go on to its target.
  if (watched == parentWidget() && event->type() == QEvent::Resize) _place();
  if (event->type() == QEvent::Paint && watched->isWidgetType() &&
      _paintUnderMe(static_cast<QWidget*>(watched), static_cast<QPaintEvent*>(event)->rect())) {
    // The toast paints over it later in this pass, with a new capture.
    _blur.invalidate();
    _underChanged = true;
  }
  return false;
}

// Only the first show fades in and schedules the fade-out, _duration ms later.
void QBToast::showEvent(QShowEvent*) {
  if (_started) return;
  _started = true;
  _fade.animateTo(1, 180);
  QBAnimationClock::current().schedule(_duration, this, [this] { _fadeOut(); });
}

// A hidden toast does not fade out; _done lets onDone run at most once.
void QBToast::_fadeOut() {
  if (isHidden()) return;
  _fade.animateTo(0, 320, qbKitCurve(), [this] {
    if (_done || isHidden()) return;
    _done = true;
    if (_onDone) _onDone();
  });
}

void QBToast::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBToastLook& look = t.toast;
  // The panel and the text are both drawn at the fade's opacity.
  p.setOpacity(_fade.value());
  FrostedPanel::Params params;
  params.radius = look.radius;
  params.blurSigma = look.blurSigma;
  params.mediumShadow = true;
  params.fillOpacity = look.fillOpacity;
  const FrostedPanelStyle style = FrostedPanel::resolve(t, params);
  // Recorded for _paintUnderMe: without a blur, changes beneath need no new capture.
  _blurs = style.blurSigma > 0.0001;
  // _painting brackets the panel's drawing so paint events seen meanwhile are ignored by
  // _paintUnderMe.
  _painting = true;
  FrostedPanel::paintPanel(p, box, style, &_blur);
  _painting = false;
  QBTextOptions o;
  o.wrap = true;
  o.maxLines = 0;
  o.elide = false;
  o.align = Qt::AlignLeft | Qt::AlignVCenter;
  QBText::draw(p, box.adjusted(look.paddingX, look.paddingY, -look.paddingX, -look.paddingY), look.text, _message, o);
}

// ---- QBHeaderPill

QBHeaderPill::QBHeaderPill(QString icon, QString label, bool active, std::function<void()> onTap, QString tooltip,
                           QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _label(std::move(label)), _active(active) {
  setOnClick(std::move(onTap));
  // Fixed height 26; the width follows sizeHint.
  setFixedHeight(26);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (hasOnClick() && !tooltip.isEmpty()) setToolTip(tooltip);
  // An active pill starts at scale 1.06 without animating.
  _scale.jumpTo(active ? 1.06 : 1.0);
  _scale.setOwner(this, [this] { refresh(); });
  // A step of the glow changes nothing but the pill: painted over a copy of what lies under it.
  setRepaintsInPlace(true);
  // The pulse always runs, but repaints only an active pill and only when it reaches another of
  // the kGlowSteps steps, so a 2400 ms leg causes a handful of repaints instead of one per tick.
  _pulse.setOwner(this, [this] {
    if (_active && _glowStep() != _paintedGlow) refreshInPlace();
  });
  _pulse.setTickFrames(kGlowSteps);
  _pulseTo(1);
}

// jumpTo stops the running pulse, so its completion callback does not call _pulseTo again.
QBHeaderPill::~QBHeaderPill() { _pulse.jumpTo(0); }

// The pulse's 0..1 maps to steps 0..kGlowSteps, rounded: with 8 steps a pulse of 0.3 gives step 2.
int QBHeaderPill::_glowStep() const { return static_cast<int>(std::lround(_pulse.value() * kGlowSteps)); }

// Runs linearly to `target` over 2400 ms, then back towards the other end, 1, 0, 1 and so on
// without end.
void QBHeaderPill::_pulseTo(qreal target) {
  _pulse.continueTo(target, 2400, QEasingCurve(QEasingCurve::Linear), [this, target] { _pulseTo(1 - target); });
}

// The scale animates to 1.06 or 1 over 200 ms; updateGeometry because the label's weight, and so
// the width, changes with the active state.
void QBHeaderPill::setActive(bool active) {
  if (_active == active) return;
  _active = active;
  _scale.animateTo(active ? 1.06 : 1.0, 200);
  updateGeometry();
  refresh();
}

void QBHeaderPill::setContent(QString icon, QString label) {
  if (icon == _icon && label == _label) return;
  _icon = std::move(icon);
  _label = std::move(label);
  updateGeometry();
  refresh();
}

// Active takes precedence over hover.
QBHeaderPill::Colors QBHeaderPill::colors(const QBTheme& t, bool active, bool hovered) {
  if (active) return {t.controls.selectedFill, t.controls.selectedOutline, t.controls.onSelected};
  if (hovered) return {t.surfaceAlt, t.borderStrong, t.inkSoft};
  return {t.surface, t.border, t.inkSoft};
}

// 10 padding, a 12 icon, a 6 gap, the label and 10 padding: a 40-pixel label gives 78.
QSize QBHeaderPill::sizeHint() const {
  const QBTextStyle label = drawTheme().textStyles.caption.withSize(12).withHeight(1.0).withWeight(_active ? 700 : 600);
  const qreal w = 10 + 12 + 6 + QBText::width(label, _label, this) + 10;
  return QSize(static_cast<int>(std::ceil(w)), 26);
}

void QBHeaderPill::paintControl(QPainter& p, const QRectF& area) {
  const QBTheme& t = drawTheme();
  const Colors c = colors(t, _active, hovered() && hasOnClick());
  const qreal k = _scale.value();
  // The glow breathes in a few steps; the pill at each is drawn once and then copied.
  const int step = _active ? _glowStep() : 0;
  // Records the step drawn, so the pulse callback repaints only when a new step comes.
  if (_active) _paintedGlow = step;
  QtPrivate::QHashCombine combine;
  // Every input of the face goes into the key; a change clears all the cached steps, and each
  // step's face is drawn again on its first use.
  size_t key = qHash(_label);
  for (size_t v : {qHash(_icon), qHash(_active), qHash(k), qHash(area.width()), qHash(area.height()),
                   qHash(int(t.mode)), qHash(c.fill.rgba()), qHash(c.outline.rgba()), qHash(c.content.rgba()),
                   qHash(t.controls.selectedFill.rgba()), qHash(t.ink.rgba()), qHash(t.outline())})
    key = combine(key, v);
  if (key != _facesKey) {
    for (QBSprite& face : _faces) face.clear();
    _facesKey = key;
  }
  // The sprite's area grows by the reach on every side so the glow beyond the pill is cached too.
  const qreal reach = outsideReach();
  _faces[size_t(step)].paint(p, area.adjusted(-reach, -reach, reach, reach), [&](QPainter& f) { _paintFace(f, area, step); });
}

void QBHeaderPill::_paintFace(QPainter& p, const QRectF& area, int step) {
  const QBTheme& t = drawTheme();
  const Colors c = colors(t, _active, hovered() && hasOnClick());
  const qreal k = _scale.value();
  p.save();
  // Scales about the pill's centre.
  p.translate(area.center());
  p.scale(k, k);
  p.translate(-area.center());
  const qreal r = area.height() / 2;
  if (_active) {
    // One cached shadow per spread, drawn at the step's opacity.
    const qreal pv = qreal(step) / kGlowSteps;
    const QColor glow = t.controls.selectedFill;
    // The spread runs from −0.5 to 0.5 in quarters: pv = 0.3 gives round(−0.8) / 4 = −0.25.
    const qreal spread = std::round((pv - 0.5) * 4) / 4;
    // The opacity factor (0.15 + 0.15·pv) / 0.3 runs from 0.5 to 1, so with the colour's 0.3 the
    // glow's alpha goes from 0.15 to 0.3.
    qbPaintShadow(p, area, r, {qbWithOpacity(glow, 0.3), {0, 0}, 10, spread}, (0.15 + 0.15 * pv) / 0.3);
    // The quorbi look adds a hard ink shadow shifted by (1.5, 1.5).
    if (t.isQuorbi()) p.fillPath(qbRoundedRect(area.translated(1.5, 1.5), r), t.ink);
  }
  p.fillPath(qbRoundedRect(area, r), c.fill);
  qbStrokeRoundedBox(p, area, r, t.outline(), c.outline);
  const QBTextStyle label =
      t.textStyles.caption.withSize(12).withHeight(1.0).withWeight(_active ? 700 : 600).withColor(c.content);
  const QRectF inner = area.adjusted(10, 0, -10, 0);
  // The icon sits in a 12-wide slot at the left inset and the label starts 18 further right, after
  // the 6 gap.
  qbPaintIcon(p, QRectF(inner.left(), area.top(), 12, area.height()), _icon, 12, c.content);
  QBText::draw(p, QRectF(inner.left() + 18, area.top(), inner.width() - 18, area.height()), label, _label);
  p.restore();
}

// ---- QBSlimProgress

QBSlimProgress::QBSlimProgress(qreal progress, QWidget* parent) : QBControl(parent), _progress(progress) {
  _shown.setOwner(this, [this] { refresh(); });
  // Its height is the look's (sizeHint); callers place it again when the look changes.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// 200 wide by default; the height is the progress style's bar height.
QSize QBSlimProgress::sizeHint() const { return QSize(200, static_cast<int>(drawTheme().progressStyle.barHeight)); }

// Only the first show schedules the fill; two clock frames later it animates to the clamped
// progress over 1100 ms, unless the bar is hidden by then.
void QBSlimProgress::showEvent(QShowEvent*) {
  if (_scheduled) return;
  _scheduled = true;
  // Two frames after the first one, fill from empty.
  auto& clock = QBAnimationClock::current();
  clock.schedule(QBAnimationClock::kFrameMs, this, [this] {
    QBAnimationClock::current().schedule(QBAnimationClock::kFrameMs, this, [this] {
      if (isHidden()) return;
      _shown.animateTo(std::clamp(_progress, 0.0, 1.0), 1100);
      _settled = true;
    });
  });
}

void QBSlimProgress::setProgress(qreal progress) {
  if (progress == _progress) return;
  _progress = progress;
  if (!_scheduled && !_settled) return;  // not shown yet: the first fill picks it up
  const qreal target = std::clamp(progress, 0.0, 1.0);
  // With width 300, shown 0.500 and target 0.502 the ends are 0.6 px apart; floor(150) equals
  // floor(150.6), so the value jumps without a repaint.
  if (_settled && _shown.progress() >= 1.0 && std::abs(target - _shown.value()) * width() < 1.0) {
    // A clock tick's step of less than a pixel: no animation, and a repaint only once the
    // fill's end reaches another pixel.
    const bool moved = std::floor(_shown.value() * width()) != std::floor(target * width());
    _shown.jumpTo(target);
    if (moved) refresh();
    return;
  }
  // Before the first fill has been scheduled to settle a change uses the long 1100 ms fill;
  // afterwards it moves over 200 ms.
  _shown.animateTo(target, _settled ? 200 : 1100);
}

void QBSlimProgress::paintControl(QPainter& p, const QRectF& area) {
  const QBTheme& t = drawTheme();
  const QBProgressStyle& st = t.progressStyle;
  const QRectF track(area.left(), area.center().y() - st.barHeight / 2, area.width(), st.barHeight);
  const qreal r = st.barHeight / 2;
  const qreal shown = std::clamp(_shown.value(), 0.0, 1.0);
  const QRectF fill(track.left(), track.top(), track.width() * shown, track.height());
  // The glow goes first, under the track, and only when its colour is visible and something is
  // filled.
  if (st.glowColor.alpha() != 0 && fill.width() > 0)
    qbPaintShadowAcross(p, fill, r, {st.glowColor, {0, 0}, st.glowBlur, -2});
  p.fillPath(qbRoundedRect(track, r), t.surfaceSunken);
  if (fill.width() > 0) {
    // The whole ramp spans the filled part, whatever its length.
    QLinearGradient g(fill.topLeft(), fill.topRight());
    // Colours and stops are paired up to the shorter list.
    for (qsizetype i = 0; i < st.colors.size() && i < st.stops.size(); ++i) g.setColorAt(st.stops[i], st.colors[i]);
    p.fillPath(qbRoundedRect(fill, r), g);
  }
  // The quorbi look outlines the track.
  if (t.isQuorbi()) qbStrokeRoundedBox(p, track, r, 2, t.border);
}

// ---- ControllerFade

ControllerFade::ControllerFade(QBAnimationController* controller, QWidget* child, QWidget* parent)
    : QWidget(parent), _controller(controller), _effect(new QGraphicsOpacityEffect(this)) {
  setGraphicsEffect(_effect);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  if (child) l->addWidget(child);
  QSizePolicy sp = sizePolicy();
  // Hidden, the widget keeps its place in the layout, so fading out does not move its neighbours.
  sp.setRetainSizeWhenHidden(true);
  setSizePolicy(sp);
  // Follows every change of the controller; without one the value is 0 and the opacity 1.
  if (controller) connect(controller, &QBAnimationController::valueChanged, this, [this] { _apply(); });
  _apply();
}

qreal ControllerFade::opacityFor(qreal value) {
  // The inverse of the eased value: 0 gives 1 and 1 gives 0, with the input and output clamped.
  return std::clamp(1.0 - qbEaseCurve().valueForProgress(std::clamp(value, 0.0, 1.0)), 0.0, 1.0);
}

void ControllerFade::_apply() {
  _opacity = opacityFor(_controller ? _controller->value() : 0);
  _effect->setOpacity(_opacity);
  // Below 5 % the child is out of the way: pointer events reach what lies behind.
  setVisible(_opacity >= 0.05);
}

// ---- InfoTooltip

namespace {

class InfoTipBox : public QWidget {
 public:
  // `seeThrough`: the screen shows a window's translucent parts as such (a compositing manager
  // runs). Where it does not, they would show black: the window is opaque then, cut to the
  // box, which casts no shadow and hides what lies beneath.
  InfoTipBox(const QString& message, const QBTheme& t, bool seeThrough)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), _seeThrough(seeThrough) {
    if (seeThrough) setAttribute(Qt::WA_TranslucentBackground);
    else setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    _message = message;
    _style = QBTextStyle::plain(t.textStyles.body.family, 12, 500, 1.35, t.controls.tipText);
    _fill = t.controls.tipFill;
    _shadow = t.controls.tipShadow;
    QBTextOptions o;
    o.wrap = true;
    o.maxLines = 0;
    o.elide = false;
    const QSizeF s = QBText::measure(_style, message, 280, o, this);
    // Text measured within 280, plus padding of 12 and 10 on each side and a 16 shadow margin all
    // round: text of 100 × 16 gives a 156 × 68 window.
    resize(static_cast<int>(std::ceil(s.width())) + 24 + 2 * kShadow, static_cast<int>(std::ceil(s.height())) + 20 + 2 * kShadow);
    // The mask cuts the opaque window to the rounded box inside the shadow margin.
    if (!seeThrough) setMask(roundedRegion(rect().adjusted(kShadow, kShadow, -kShadow, -kShadow), 8));
  }
  static constexpr int kShadow = 16;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    if (_seeThrough) {
      qbPaintShadow(p, box, 8, {_shadow, {0, 4}, 12, 0});
      p.fillPath(qbRoundedRect(box, 8), _fill);
    } else {
      p.fillRect(box, QColor(_fill.rgb()));  // the mask rounds it
    }
    QBTextOptions o;
    o.wrap = true;
    o.maxLines = 0;
    o.elide = false;
    o.align = Qt::AlignLeft | Qt::AlignTop;
    QBText::draw(p, box.adjusted(12, 10, -12, -10), _style, _message, o);
  }

 private:
  QString _message;
  QBTextStyle _style;
  QColor _fill, _shadow;
  bool _seeThrough;
};

// Only an X11 screen may lack a compositing manager. There the box's window is see-through
// where the window of its icon is: the platform makes that one so only while one runs.
bool seeThroughWindows(const QWidget* icon) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  return icon->window()->testAttribute(Qt::WA_TranslucentBackground);
}

// Below the icon, centred on it, or above it where the screen has no room below; moved in
// sideways at the screen's edges. The window, shadow margin included, keeps clear of the icon:
// over it, it would take the pointer off the icon, and so hide itself.
QPoint tipPlace(const QWidget* icon, QSize size) {
  // An icon whose top centre is at (500, 300), 14 high, with a 156 × 68 box on a screen whose
  // usable area ends at y 1039, gives at = (422, 315) and room below of 725, so the box stays
  // below.
  const QPoint top = icon->mapToGlobal(QPoint(icon->width() / 2, 0));
  QPoint at(top.x() - size.width() / 2, top.y() + icon->height() + 1);
  const QScreen* screen = QGuiApplication::screenAt(top);
  if (!screen) screen = icon->screen();
  if (!screen) return at;
  const QRect area = screen->availableGeometry();
  const int above = top.y() - 1 - size.height();
  const int roomBelow = area.bottom() + 1 - at.y(), roomAbove = top.y() - 1 - area.top();
  // The box goes above only when it does not fit below and there is more room above; it then sits
  // 1 pixel above the icon, pushed down to the screen's top when needed.
  if (size.height() > roomBelow && roomAbove > roomBelow) at.setY(std::max(above, area.top()));
  // The inner max keeps the clamp's range valid for a box wider than the screen, which then sits
  // at the left edge.
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
  return at;
}

}  // namespace

InfoTooltip::InfoTooltip(QString message, QWidget* parent) : QBControl(parent), _message(std::move(message)) {
  setFixedSize(14, 14);
}

// Both pending clock callbacks are cancelled and the box, a top-level window without a parent, is
// deleted here.
InfoTooltip::~InfoTooltip() {
  if (_pending) QBAnimationClock::current().cancel(_pending);
  if (_hideAt) QBAnimationClock::current().cancel(_hideAt);
  delete _tip.data();
}

// Hovering schedules the box to show after 200 ms if still hovered, placed by tipPlace, and to
// hide 6 s after it shows; leaving cancels a pending show and hides the box. The box is made once
// and then reused.
void InfoTooltip::onStateChanged() {
  setCursor(Qt::WhatsThisCursor);
  auto& clock = QBAnimationClock::current();
  if (hovered()) {
    if (!_pending && !tipShown()) {
      _pending = clock.schedule(200, this, [this] {
        _pending = 0;
        if (!hovered()) return;
        if (!_tip) _tip = new InfoTipBox(_message, drawTheme(), seeThroughWindows(this));
        _tip->move(tipPlace(this, _tip->size()));
        _tip->show();
        _hideAt = QBAnimationClock::current().schedule(6000, this, [this] {
          _hideAt = 0;
          if (_tip) _tip->hide();
        });
      });
    }
  } else {
    if (_pending) clock.cancel(_pending);
    _pending = 0;
    if (_tip) _tip->hide();
  }
  refresh();
}

void InfoTooltip::onLookChanged() {
  // The box is made in a look: a shown one is made again in the new look, in its place.
  if (_tip) {
    const bool shown = _tip->isVisible();
    const QPoint at = _tip->pos();
    delete _tip.data();
    if (shown) {
      _tip = new InfoTipBox(_message, drawTheme(), seeThroughWindows(this));
      _tip->move(at);
      _tip->show();
    }
  }
  QBControl::onLookChanged();
}

void InfoTooltip::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  // The help icon, inked darker while hovered.
  qbPaintIcon(p, box, QString::fromLatin1(qbicon::help), 14, hovered() ? t.ink : t.inkSoft);
}
