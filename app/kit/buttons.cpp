#include "kit/buttons.h"

#include <QPainter>

#include "kit/qb_text.h"

namespace {

QBTextStyle buttonLabelStyle(const QBTheme& t, qreal size, QColor color) {
  return t.textStyles.bodyStrong.withSize(size).withSpacing(-0.07).withHeight(1.0).withColor(color);
}

// The hover or press tint a button's overlay animates to.
QColor buttonTint(const QBTheme& t, bool pressed) { return pressed ? t.buttons.pressTint : t.buttons.hoverTint; }

// Fill, border and highlight of a QuorbiButton-like box; content is drawn by the caller.
void paintButtonBody(QPainter& p, const QRectF& box, const QuorbiButtonStyle& s, QColor highlight) {
  qbPaintShadows(p, box, s.radius, s.shadows, s.shadowOpacity);
  const QPainterPath shape = qbRoundedRect(box, s.radius);
  if (s.gradient) {
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, s.gradientTop);
    g.setColorAt(1, s.gradientBottom);
    p.fillPath(shape, g);
  } else if (s.fill.alpha() > 0) {
    p.fillPath(shape, s.fill);
  }
  if (s.overlay) p.fillPath(shape, s.overlayColor);
  const qreal border = s.borderWidth > 0 && s.borderColor.alpha() > 0 ? s.borderWidth : 0;
  if (border > 0) {
    const qreal h = border / 2;
    p.setPen(QPen(s.borderColor, border));
    p.setBrush(Qt::NoBrush);
    p.drawPath(qbRoundedRect(box.adjusted(h, h, -h, -h), s.radius - h));
  }
  if (s.highlightOpacity > 0) {
    // 1 px top edge just inside the border, following the corner radius.
    const qreal in = border + 0.5;
    p.save();
    p.setClipRect(QRectF(box.left(), box.top(), box.width(), s.radius));
    p.setPen(QPen(qbWithOpacity(highlight, s.highlightOpacity), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(qbRoundedRect(box.adjusted(in, in, -in, -in), std::max<qreal>(0, s.radius - in)));
    p.restore();
  }
}

const QBButtonKindLook& kindLook(const QBButtonLooks& looks, QuorbiButtonKind kind, bool ghost) {
  if (ghost) return looks.ghost;
  if (kind == QuorbiButtonKind::primary) return looks.primary;
  return kind == QuorbiButtonKind::danger ? looks.danger : looks.secondary;
}

// The press value follows the press; the tint appears at once and then blends between hover
// and press.
void followPress(QBControl* b, QBAnimated<qreal>& press, QBAnimated<QColor>& overlay, const QBTheme& t) {
  press.setTarget(b->pressed() ? 1.0 : 0.0, 100);
  const QColor tint = buttonTint(t, b->pressed());
  if (!(b->hovered() || b->pressed())) overlay.jumpTo(tint);
  else overlay.setTarget(tint, 120);
  b->refresh();
}

}  // namespace

QuorbiButtonSize quorbiButtonSize(bool large, bool small) {
  if (large) return {48, 22, 15, 22};
  if (small) return {32, 12, 13, 16};
  return {40, 16, 14, 18};
}

QuorbiButtonStyle resolveQuorbiButtonStyle(const QBTheme& t, QuorbiButtonKind kind, bool ghost, QuorbiButtonState st,
                                           bool iconButton) {
  const QBButtonLooks& looks = t.buttons;
  const QBButtonKindLook& k = kindLook(looks, kind, ghost);
  const qreal v = std::clamp(st.v, 0.0, 1.0);
  QuorbiButtonStyle s;
  s.content = st.hovered ? k.hoverContent : k.content;
  s.gradient = k.gradientTop.isValid();
  s.gradientTop = k.gradientTop;
  s.gradientBottom = k.gradientBottom;
  s.fill = st.hovered ? k.hoverFill : k.fill;
  s.borderWidth = k.flat ? 0 : looks.borderWidth;
  s.borderColor = st.hovered ? k.hoverBorder : k.border;
  if (!k.flat) {
    if (looks.solidShadow) {
      const qreal o = iconButton ? 2 - v : 3 - 2 * v;
      s.shadows = {{*looks.solidShadow, {o, o}, 0, 0}};
    } else {
      // Icon buttons keep the resting glow.
      s.shadows = st.hovered && !iconButton ? k.hoverGlow : k.glow;
      s.shadowOpacity = 1 - v;
    }
  }
  s.highlightOpacity = k.highlightOpacity * (1 - v);
  if (k.tinted && (st.hovered || st.pressed)) {
    s.overlay = true;
    s.overlayColor = buttonTint(t, st.pressed);
  }
  s.sink = v * looks.sink;
  return s;
}

// ---- QuorbiButton

QuorbiButton::QuorbiButton(Params params, QWidget* parent) : QBControl(parent), _params(std::move(params)) {
  setOnClick(_params.onPressed);
  _overlay.jumpTo(QBTheme::of(parent).buttons.hoverTint);
  _press.setOwner(this, [this] { refresh(); });
  _overlay.setOwner(this, [this] { refresh(); });
  const auto size = quorbiButtonSize(_params.large, _params.small);
  setFixedHeight(static_cast<int>(size.height));
  setSizePolicy(_params.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QuorbiButton::setParams(Params params) {
  const bool sized = params.large != _params.large || params.small != _params.small || params.expand != _params.expand;
  _params = std::move(params);
  setOnClick(_params.onPressed);
  if (sized) {
    setFixedHeight(static_cast<int>(quorbiButtonSize(_params.large, _params.small).height));
    setSizePolicy(_params.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  updateGeometry();
  refresh();
}

QSize QuorbiButton::sizeHint() const {
  const auto size = quorbiButtonSize(_params.large, _params.small);
  qreal w = 2 * size.padding;
  if (!_params.icon.isEmpty()) w += size.iconSize;
  if (!_params.label.isEmpty()) {
    if (!_params.icon.isEmpty()) w += 8;
    w += QBText::width(buttonLabelStyle(drawTheme(), size.labelSize, drawTheme().ink), _params.label, this);
  }
  return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(size.height));
}

QSize QuorbiButton::minimumSizeHint() const {
  if (!_params.expand) return sizeHint();
  const auto size = quorbiButtonSize(_params.large, _params.small);
  return QSize(static_cast<int>(2 * size.padding + size.iconSize), static_cast<int>(size.height));
}

// Room for the widest glow, the hovered one, so that none is cut flat.
qreal QuorbiButton::outsideReach() const {
  const QBTheme& t = drawTheme();
  const QBButtonLooks& looks = t.buttons;
  const QBButtonKindLook& k = kindLook(looks, _params.kind, _params.ghost);
  return std::max({qreal(40), qbShadowReach(k.glow), qbShadowReach(k.hoverGlow)});
}

void QuorbiButton::onStateChanged() { followPress(this, _press, _overlay, drawTheme()); }

void QuorbiButton::paintControl(QPainter& p, const QRectF& area) {
  const QBTheme& t = drawTheme();
  QuorbiButtonStyle s = resolveQuorbiButtonStyle(t, _params.kind, _params.ghost, {hovered(), pressed(), _press.value()});
  if (s.overlay) s.overlayColor = _overlay.value();
  const QRectF box = area.translated(0, s.sink);
  paintButtonBody(p, box, s, t.buttons.highlight);

  const auto size = quorbiButtonSize(_params.large, _params.small);
  const QBTextStyle label = buttonLabelStyle(t, size.labelSize, s.content);
  const QRectF inner = box.adjusted(size.padding, 0, -size.padding, 0);
  const bool hasIcon = !_params.icon.isEmpty(), hasLabel = !_params.label.isEmpty();
  const qreal iconW = hasIcon ? size.iconSize : 0;
  const qreal gap = hasIcon && hasLabel ? 8 : 0;
  const qreal labelMax = std::max<qreal>(0, inner.width() - iconW - gap);
  const qreal labelW = hasLabel ? std::min(labelMax, QBText::width(label, _params.label, p.device())) : 0;
  const qreal rowW = iconW + gap + labelW;
  qreal x = inner.left() + (inner.width() - rowW) / 2;
  if (hasIcon) {
    qbPaintIcon(p, QRectF(x, box.top(), iconW, box.height()), _params.icon, size.iconSize, s.content);
    x += iconW + gap;
  }
  if (hasLabel) {
    QBTextOptions o;
    o.align = Qt::AlignLeft | Qt::AlignVCenter;
    QBText::draw(p, QRectF(x, box.top(), labelW + 0.5, box.height()), label, _params.label, o);
  }
}

// ---- QuorbiIconButton

QuorbiIconButton::QuorbiIconButton(QuorbiButtonKind kind, QString icon, QString tooltip, std::function<void()> onPressed,
                                   QWidget* parent)
    : QBControl(parent), _kind(kind), _icon(std::move(icon)) {
  setOnClick(std::move(onPressed));
  _overlay.jumpTo(QBTheme::of(parent).buttons.hoverTint);
  setFixedSize(40, 40);
  setTooltip(tooltip, 400);
  _press.setOwner(this, [this] { refresh(); });
  _overlay.setOwner(this, [this] { refresh(); });
}

void QuorbiIconButton::onStateChanged() { followPress(this, _press, _overlay, drawTheme()); }

void QuorbiIconButton::paintControl(QPainter& p, const QRectF& area) {
  const QBTheme& t = drawTheme();
  QuorbiButtonStyle s = resolveQuorbiButtonStyle(t, _kind, false, {hovered(), pressed(), _press.value()}, true);
  if (s.overlay) s.overlayColor = _overlay.value();
  const QRectF box = area.translated(0, s.sink);
  paintButtonBody(p, box, s, t.buttons.highlight);
  qbPaintIcon(p, box, _icon, 18, s.content);
}

// ---- SmallPanelButton

SmallPanelButton::SmallPanelButton(QString label, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent), _label(std::move(label)) {
  setOnClick(std::move(onTap));
  setFixedSize(64, 30);
  _scale.setOwner(this, [this] { refresh(); });
}

void SmallPanelButton::setLabel(const QString& label) {
  if (label == _label) return;
  _label = label;
  refresh();
}

void SmallPanelButton::onStateChanged() {
  _scale.setTarget(pressed() ? 0.97 : hovered() ? 1.015 : 1.0, 100, qbEaseOutCurve());
  refresh();
}

void SmallPanelButton::paintControl(QPainter& p, const QRectF& area) {
  const QBTheme& t = drawTheme();
  const qreal k = _scale.value();
  p.save();
  p.translate(area.center());
  p.scale(k, k);
  p.translate(-area.center());
  const QRectF& box = area;
  QColor fill = t.surfaceAlt;
  const QColor shade = qbWithOpacity(t.controls.smallButtonShade, fill.alphaF());
  if (pressed()) fill = qbLerpColor(fill, shade, 0.10);
  else if (hovered()) fill = qbLerpColor(fill, shade, 0.04);
  const QPainterPath shape = qbRoundedRect(box, 8);
  p.fillPath(shape, fill);
  const qreal bw = t.isQuorbi() ? 1.5 : 1;
  const QColor bc = t.isQuorbi() ? t.ink : hovered() ? t.controls.smallButtonHoverOutline : QColor();
  if (bc.isValid() && bc.alpha() > 0) {
    p.setPen(QPen(bc, bw));
    p.setBrush(Qt::NoBrush);
    p.drawPath(qbRoundedRect(box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), 8 - bw / 2));
  }
  const QBTextStyle label = QBTextStyle::plain(t.textStyles.body.family, 12, 800, 1.0, t.ink);
  QBTextOptions o;
  o.align = Qt::AlignCenter;
  QBText::draw(p, box, label, _label, o);
  p.restore();
}

// ---- WindowControlButton

WindowControlButton::WindowControlButton(QString icon, QString tooltip, std::function<void()> onTap, bool isClose,
                                         QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _isClose(isClose) {
  setOnClick(std::move(onTap));
  _bg.jumpTo(background(QBTheme::of(parent), isClose, false));
  setFixedSize(44, 28);
  setToolTip(tooltip);
  setTracksPress(false);
  _bg.setOwner(this, [this] { refresh(); });
}

QColor WindowControlButton::background(const QBTheme& t, bool isClose, bool hovered) {
  if (!hovered) return qbWithOpacity(t.controls.windowControlHover, 0);
  return isClose ? t.controls.windowCloseHover : t.controls.windowControlHover;
}

QColor WindowControlButton::iconColor(const QBTheme& t, bool isClose, bool hovered) {
  return isClose && hovered ? t.controls.windowCloseIcon : t.controls.windowControlIcon;
}

void WindowControlButton::onStateChanged() {
  _bg.setTarget(background(drawTheme(), _isClose, hovered()), 120);
  refresh();
}

void WindowControlButton::paintControl(QPainter& p, const QRectF& box) {
  const QColor bg = _bg.value();
  if (bg.alpha() > 0) p.fillPath(qbRoundedRect(box, 6), bg);
  qbPaintIcon(p, box, _icon, _isClose ? 16 : 14, iconColor(drawTheme(), _isClose, hovered()));
}
