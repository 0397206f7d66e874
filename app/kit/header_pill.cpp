/*
 * Draws a rounded header pill with an icon and label that, when active, grows to 1.06 scale and
 * breathes a glow. The glow follows an endless linear pulse between 0 and 1, cut into six steps;
 * each step's drawing is cached in its own sprite, and the pulse callback repaints only when the
 * step shown changes. All sprites are dropped together when a hash of the look, label and scale
 * changes.
 */
#include "kit/header_pill.h"

#include <QPainter>

#include "kit/qb_text.h"

// ---- QBHeaderPill

QBHeaderPill::QBHeaderPill(QString icon, QString label, bool active, std::function<void()> onTap, QString tooltip,
                           QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _label(std::move(label)), _active(active) {
  setOnClick(std::move(onTap));
  setFixedHeight(26);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // A tooltip is set only on a pill that can be tapped.
  if (hasOnClick() && !tooltip.isEmpty()) setToolTip(tooltip);
  _scale.jumpTo(active ? 1.06 : 1.0);
  _scale.setOwner(this, [this] { refresh(); });
  // A step of the glow changes nothing but the pill: painted over a copy of what lies under it.
  setRepaintsInPlace(true);
  _pulse.setOwner(this, [this] {
    // _paintedGlow holds the step last drawn, so pulse ticks within one step cost no repaint.
    if (_active && _glowStep() != _paintedGlow) refreshInPlace();
  });
  _pulse.setTickFrames(kGlowSteps);
  _pulseTo(1);
}

QBHeaderPill::~QBHeaderPill() { _pulse.jumpTo(0); }

// Maps the pulse 0..1 to a step 0..kGlowSteps, e.g. 0.47 × 5 = 2.35 gives step 2.
int QBHeaderPill::_glowStep() const { return static_cast<int>(std::lround(_pulse.value() * kGlowSteps)); }

void QBHeaderPill::_pulseTo(qreal target) {
  // Each 2.4 s leg, on finishing, starts the leg back: targets alternate 1, 0, 1, so the pulse
  // never stops.
  _pulse.continueTo(target, 2400, QEasingCurve(QEasingCurve::Linear), [this, target] { _pulseTo(1 - target); });
}

void QBHeaderPill::setActive(bool active) {
  if (_active == active) return;
  _active = active;
  _scale.animateTo(active ? 1.06 : 1.0, 200);
  // The label's weight, and so the hint's width, changes with the active state.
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

QBHeaderPill::Colors QBHeaderPill::colors(const QBTheme& t, bool active, bool hovered) {
  if (active) return {t.controls.selectedFill, t.controls.selectedOutline, t.controls.onSelected};
  if (hovered) return {t.surfaceAlt, t.borderStrong, t.inkSoft};
  return {t.surface, t.border, t.inkSoft};
}

QSize QBHeaderPill::sizeHint() const {
  const QBTextStyle label = drawTheme().textStyles.caption.withSize(12).withHeight(1.0).withWeight(_active ? 700 : 600);
  // Left pad 10, icon 12, gap 6, label, right pad 10: a label 40 wide gives 78; _paintFace places
  // the text at the same 28.
  const qreal w = 10 + 12 + 6 + QBText::width(label, _label, this) + 10;
  return QSize(static_cast<int>(std::ceil(w)), 26);
}

void QBHeaderPill::paintControl(QPainter& p, const QRectF& area) {
  const QBTheme& t = drawTheme();
  const Colors c = colors(t, _active, hovered() && hasOnClick());
  const qreal k = _scale.value();
  // The glow breathes in a few steps; the pill at each is drawn once and then copied.
  const int step = _active ? _glowStep() : 0;
  if (_active) _paintedGlow = step;
  QtPrivate::QHashCombine combine;
  size_t key = qHash(_label);
  for (size_t v : {qHash(_icon), qHash(_active), qHash(k), qHash(area.width()), qHash(area.height()),
                   qHash(int(t.mode)), qHash(c.fill.rgba()), qHash(c.outline.rgba()), qHash(c.content.rgba()),
                   qHash(t.controls.selectedFill.rgba()), qHash(t.ink.rgba()), qHash(t.outline())})
    key = combine(key, v);
  if (key != _facesKey) {
    for (QBSprite& face : _faces) face.clear();
    _facesKey = key;
  }
  const qreal reach = outsideReach();
  // The sprite's area is widened by outsideReach so the glow and the 1.06 scale fit outside the
  // pill's box.
  _faces[size_t(step)].paint(p, area.adjusted(-reach, -reach, reach, reach), [&](QPainter& f) { _paintFace(f, area, step); });
}

void QBHeaderPill::_paintFace(QPainter& p, const QRectF& area, int step) {
  const QBTheme& t = drawTheme();
  const Colors c = colors(t, _active, hovered() && hasOnClick());
  const qreal k = _scale.value();
  p.save();
  p.translate(area.center());
  p.scale(k, k);
  p.translate(-area.center());
  const qreal r = area.height() / 2;
  if (_active) {
    // One cached shadow per spread, drawn at the step's opacity.
    const qreal pv = qreal(step) / kGlowSteps;
    const QColor glow = t.controls.selectedFill;
    // Spread rounds to a quarter: step 0 gives -0.5, step 1 (pv 0.2) gives -0.25, step 5 gives
    // 0.5.
    const qreal spread = std::round((pv - 0.5) * 4) / 4;
    // A colour at 0.3 drawn at an opacity of 0.5 to 1 gives a glow of 0.15 at step 0 up to 0.3 at
    // step 5.
    qbPaintShadow(p, area, r, {qbWithOpacity(glow, 0.3), {0, 0}, 10, spread}, (0.15 + 0.15 * pv) / 0.3);
    if (t.controls.activePillShadow.alpha() > 0)
      p.fillPath(qbRoundedRect(area.translated(t.controls.activePillShadowOffset), r), t.controls.activePillShadow);
  }
  p.fillPath(qbRoundedRect(area, r), c.fill);
  qbStrokeRoundedBox(p, area, r, t.outline(), c.outline);
  const QBTextStyle label =
      t.textStyles.caption.withSize(12).withHeight(1.0).withWeight(_active ? 700 : 600).withColor(c.content);
  const QRectF inner = area.adjusted(10, 0, -10, 0);
  qbPaintIcon(p, QRectF(inner.left(), area.top(), 12, area.height()), _icon, 12, c.content);
  QBText::draw(p, QRectF(inner.left() + 18, area.top(), inner.width() - 18, area.height()), label, _label);
  p.restore();
}
