#include "kit/buttons.h"

#include <QPainter>

#include "kit/qb_text.h"

namespace {

constexpr quint32 kPrimary = 0xFFF4D26B;
constexpr quint32 kDanger = 0xFFC25A4A;

QBTextStyle buttonLabelStyle(qreal size, QColor color) {
  QBTextStyle s;
  s.family = QStringLiteral("Nunito");
  s.size = size;
  s.weight = 600;
  s.letterSpacing = -0.07;
  s.height = 1.0;
  s.color = color;
  return s;
}

// Fill, border and highlight of a QuorbiButton-like box; content is drawn by the caller.
void paintButtonBody(QPainter& p, const QRectF& box, const QuorbiButtonStyle& s, qreal overlayOpacity) {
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
  if (s.overlay && overlayOpacity > 0) p.fillPath(shape, s.overlayColor);
  if (s.highlightOpacity > 0) {
    // 1 px top edge following the corner radius.
    p.save();
    p.setClipRect(QRectF(box.left(), box.top(), box.width(), s.radius));
    QPen pen(qbWithOpacity(Qt::white, s.highlightOpacity), 1);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(qbRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), s.radius - 0.5));
    p.restore();
  }
  if (s.borderWidth > 0 && s.borderColor.alpha() > 0) {
    const qreal h = s.borderWidth / 2;
    p.setPen(QPen(s.borderColor, s.borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(qbRoundedRect(box.adjusted(h, h, -h, -h), s.radius - h));
  }
}

}  // namespace

QuorbiButtonKind quorbiButtonKind(QColor color) {
  if (color.rgba() == kPrimary) return QuorbiButtonKind::primary;
  if (color.rgba() == kDanger) return QuorbiButtonKind::danger;
  return QuorbiButtonKind::secondary;
}

QColor quorbiButtonColor(QuorbiButtonKind kind) {
  switch (kind) {
    case QuorbiButtonKind::primary: return QColor::fromRgba(kPrimary);
    case QuorbiButtonKind::danger: return QColor::fromRgba(kDanger);
    case QuorbiButtonKind::secondary: break;
  }
  return QColor::fromRgba(0xDFFFFFFF);
}

QuorbiButtonSize quorbiButtonSize(bool large, bool small) {
  if (large) return {48, 22, 15, 22};
  if (small) return {32, 12, 13, 16};
  return {40, 16, 14, 18};
}

QuorbiButtonStyle resolveQuorbiButtonStyle(const QBTheme& t, QColor color, bool ghost, QuorbiButtonState st,
                                           bool iconButton) {
  QuorbiButtonStyle s;
  const QuorbiButtonKind kind = quorbiButtonKind(color);
  const bool dark = t.isDark(), quorbi = t.isQuorbi();
  const bool primary = kind == QuorbiButtonKind::primary && !ghost;
  const qreal v = std::clamp(st.v, 0.0, 1.0);

  if (ghost) s.content = st.hovered ? t.ink : t.inkSoft;
  else if (primary) s.content = dark ? QColor::fromRgba(0xFFFFEFD3) : t.onAccent;
  else if (kind == QuorbiButtonKind::danger) s.content = Qt::white;
  else s.content = t.ink;

  if (ghost) s.fill = st.hovered ? t.surfaceSunken : QColor(0, 0, 0, 0);
  else if (primary) {
    s.gradient = true;
    s.gradientTop = QColor::fromRgba(dark ? 0xFFFFA940 : 0xFFF7C77A);
    s.gradientBottom = dark ? QColor::fromRgba(0xFFDE7818) : t.accent;
  } else if (kind == QuorbiButtonKind::danger) s.fill = t.danger;
  else s.fill = st.hovered ? t.surfaceAlt : t.surface;

  s.borderWidth = ghost ? 0 : quorbi ? 2 : 1;
  if (ghost) s.borderColor = QColor(0, 0, 0, 0);
  else if (primary) s.borderColor = dark ? QColor(0, 0, 0, 0) : t.accentStrong;
  else if (kind == QuorbiButtonKind::danger) s.borderColor = t.danger;
  else s.borderColor = st.hovered ? t.borderStrong : t.border;

  if (!ghost) {
    if (quorbi) {
      const qreal o = iconButton ? 2 - v : 3 - 2 * v;
      s.shadows = {{t.ink, {o, o}, 0, 0}};
    } else if (primary) {
      const bool glowHover = st.hovered && !iconButton;
      const QColor c1 = dark ? QColor(Qt::black) : QColor::fromRgba(0xFFE89B3F);
      const qreal spread = dark ? (glowHover ? -4 : -6) : (glowHover ? -2 : -4);
      s.shadows.append({qbWithOpacity(c1, glowHover ? 0.75 : 0.55), {0, 6}, glowHover ? 18.0 : 14.0, spread});
      if (glowHover) {
        const QColor c2 = QColor::fromRgba(dark ? 0xFFE89B3F : 0xFFFFC97A);
        s.shadows.append({qbWithOpacity(c2, 0.4), {0, 4}, 28, 2});
      }
      s.shadowOpacity = 1 - v;
    } else if (!t.shadowSmall.isEmpty()) {
      QBBoxShadow first = t.shadowSmall.front();
      first.spreadRadius = 0;
      s.shadows = {first};
      s.shadowOpacity = 1 - v;
    }
  }
  if (primary && !dark) s.highlightOpacity = 0.45 * (1 - v);
  if (primary && (st.hovered || st.pressed)) {
    s.overlay = true;
    s.overlayColor = st.pressed ? QColor(0, 0, 0, qbAlpha(0.06)) : QColor(255, 255, 255, qbAlpha(0.06));
  }
  s.sink = v * (quorbi ? 2 : 1);
  return s;
}

// ---- QuorbiButton

QuorbiButton::QuorbiButton(Params params, QWidget* parent) : QBControl(parent), _params(std::move(params)) {
  _press.setOwner(this, [this] { refresh(); });
  _overlay.setOwner(this, [this] { refresh(); });
  const auto size = quorbiButtonSize(_params.large, _params.small);
  setFixedHeight(static_cast<int>(size.height));
  setSizePolicy(_params.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QuorbiButton::setParams(Params params) {
  const bool sized = params.large != _params.large || params.small != _params.small || params.expand != _params.expand;
  _params = std::move(params);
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
    w += QBText::width(buttonLabelStyle(size.labelSize, Qt::black), _params.label, this);
  }
  return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(size.height));
}

QSize QuorbiButton::minimumSizeHint() const {
  if (!_params.expand) return sizeHint();
  const auto size = quorbiButtonSize(_params.large, _params.small);
  return QSize(static_cast<int>(2 * size.padding + size.iconSize), static_cast<int>(size.height));
}

void QuorbiButton::onTap() {
  if (_params.onPressed) _params.onPressed();
}

void QuorbiButton::onStateChanged() {
  _press.setTarget(pressed() ? 1.0 : 0.0, 100);
  const QColor overlay = pressed() ? QColor(0, 0, 0, qbAlpha(0.06)) : QColor(255, 255, 255, qbAlpha(0.06));
  if (!(hovered() || pressed())) _overlay.jumpTo(overlay);  // appears at once
  else _overlay.setTarget(overlay, 120);
  refresh();
}

void QuorbiButton::paintControl(QPainter& p, const QRectF& area) {
  const QBTheme& t = drawTheme();
  QuorbiButtonStyle s = resolveQuorbiButtonStyle(t, _params.color, _params.ghost, {hovered(), pressed(), _press.value()});
  if (s.overlay) s.overlayColor = _overlay.value();
  const QRectF box = area.translated(0, s.sink);
  paintButtonBody(p, box, s, 1);

  const auto size = quorbiButtonSize(_params.large, _params.small);
  const QBTextStyle label = buttonLabelStyle(size.labelSize, s.content);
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

QuorbiIconButton::QuorbiIconButton(QColor color, QString icon, QString tooltip, std::function<void()> onPressed,
                                   QWidget* parent)
    : QBControl(parent), _color(color), _icon(std::move(icon)), _onPressed(std::move(onPressed)) {
  setFixedSize(40, 40);
  setTooltip(tooltip, 400);
  _press.setOwner(this, [this] { refresh(); });
  _overlay.setOwner(this, [this] { refresh(); });
}

void QuorbiIconButton::onStateChanged() {
  _press.setTarget(pressed() ? 1.0 : 0.0, 100);
  const QColor overlay = pressed() ? QColor(0, 0, 0, qbAlpha(0.06)) : QColor(255, 255, 255, qbAlpha(0.06));
  if (!(hovered() || pressed())) _overlay.jumpTo(overlay);
  else _overlay.setTarget(overlay, 120);
  refresh();
}

void QuorbiIconButton::paintControl(QPainter& p, const QRectF& area) {
  const QBTheme& t = drawTheme();
  QuorbiButtonStyle s = resolveQuorbiButtonStyle(t, _color, false, {hovered(), pressed(), _press.value()}, true);
  if (s.overlay) s.overlayColor = _overlay.value();
  const QRectF box = area.translated(0, s.sink);
  paintButtonBody(p, box, s, 1);
  qbPaintIcon(p, box, _icon, 18, s.content);
}

// ---- SmallPanelButton

SmallPanelButton::SmallPanelButton(QString label, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent), _label(std::move(label)), _onTap(std::move(onTap)) {
  setFixedSize(64, 30);
  _scale.setOwner(this, [this] { refresh(); });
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
  const QRectF box = area.adjusted(0, 0, 0, 0);
  QColor fill = t.surfaceAlt;
  if (pressed()) fill = qbLerpColor(fill, QColor(0, 0, 0, fill.alpha()), 0.10);
  else if (hovered()) fill = qbLerpColor(fill, QColor(0, 0, 0, fill.alpha()), 0.04);
  const QPainterPath shape = qbRoundedRect(box, 8);
  p.fillPath(shape, fill);
  const qreal bw = t.isQuorbi() ? 1.5 : 1;
  const QColor bc = t.isQuorbi() ? t.ink : (hovered() ? qbWithOpacity(Qt::white, 0.7) : QColor(255, 255, 255, 0));
  if (bc.alpha() > 0) {
    p.setPen(QPen(bc, bw));
    p.setBrush(Qt::NoBrush);
    p.drawPath(qbRoundedRect(box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), 8 - bw / 2));
  }
  QBTextStyle label;
  label.family = QStringLiteral("Nunito");
  label.size = 12;
  label.weight = 800;
  label.height = 1.0;
  label.color = t.ink;
  QBTextOptions o;
  o.align = Qt::AlignCenter;
  QBText::draw(p, box, label, _label, o);
  p.restore();
}

// ---- WindowControlButton

WindowControlButton::WindowControlButton(QString icon, QString tooltip, std::function<void()> onTap, bool isClose,
                                         QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _onTap(std::move(onTap)), _isClose(isClose) {
  setFixedSize(44, 28);
  setToolTip(tooltip);
  setTracksPress(false);
  _bg.setOwner(this, [this] { refresh(); });
}

QColor WindowControlButton::background(bool isClose, bool hovered) {
  if (!hovered) return QColor(255, 255, 255, 0);
  return isClose ? QColor::fromRgba(0xFFE5484D) : qbWithOpacity(Qt::white, 0.18);
}

QColor WindowControlButton::iconColor(bool isClose, bool hovered) {
  return isClose && hovered ? QColor(Qt::white) : qbWithOpacity(Qt::white, 0.85);
}

void WindowControlButton::onStateChanged() {
  _bg.setTarget(background(_isClose, hovered()), 120);
  refresh();
}

void WindowControlButton::paintControl(QPainter& p, const QRectF& box) {
  const QColor bg = _bg.value();
  if (bg.alpha() > 0) p.fillPath(qbRoundedRect(box, 6), bg);
  qbPaintIcon(p, box, _icon, _isClose ? 16 : 14, iconColor(_isClose, hovered()));
}
