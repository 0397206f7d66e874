/*
 * Resolves and paints the theme-driven push buttons. resolveQuorbiButtonStyle turns a look family,
 * a kind and a state (hover, press, the animated press value `v`, enabled) into a
 * QuorbiButtonStyle, and paintButtonBody draws its shadow, fill, tint overlay, border and
 * highlight; each button then draws its icon and label on top. Each control owns QBAnimated values
 * whose ticks call refresh(). onStateChanged retargets them through followPress, and paintControl
 * puts the animated overlay colour in place of the resolved one. SmallPanelButton and
 * WindowControlButton use no style record: one animates a scale about its centre, the other a
 * background colour.
 */
#include "kit/buttons.h"

#include <QPainter>

#include "kit/qb_text.h"

namespace {

// The hover or press tint a button's overlay animates to.
QColor buttonTint(const QBButtonLooks& looks, bool pressed) { return pressed ? looks.pressTint : looks.hoverTint; }

// The clip to a band one radius tall keeps only the top edge and upper corner arcs of the stroked
// shape. The radius shrinks by the left inset and is clamped at 0, so an inset larger than the
// radius never gives a negative radius.
void paintHighlight(QPainter& p, const QRectF& box, const QuorbiButtonStyle& s, const QBButtonLooks& looks) {
  // A 1 px line along the top edge, following the corner radius.
  const QMarginsF& in = looks.highlightInset;
  // save/restore drops the clip and pen again, so the border and content drawn afterwards are not
  // confined to the top band.
  p.save();
  p.setClipRect(QRectF(box.left(), box.top(), box.width(), s.radius));
  p.setPen(QPen(qbWithOpacity(looks.highlight, s.highlightOpacity), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(qbRoundedRect(box - in, std::max<qreal>(0, s.radius - in.left())));
  p.restore();
}

// Fill, border and highlight of a QuorbiButton-like box; content is drawn by the caller.
void paintButtonBody(QPainter& p, const QRectF& box, const QuorbiButtonStyle& s, const QBButtonLooks& looks) {
  // Shadows go first so that the fill covers their part inside the box.
  qbPaintShadows(p, box, s.radius, s.shadows, s.shadowOpacity);
  const QPainterPath shape = qbRoundedRect(box, s.radius);
  // A gradient takes precedence over the flat fill; a fill with zero alpha is skipped outright.
  if (s.gradient) {
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, s.gradientTop);
    g.setColorAt(1, s.gradientBottom);
    p.fillPath(shape, g);
  } else if (s.fill.alpha() > 0) {
    p.fillPath(shape, s.fill);
  }
  // The tint overlay lies over the fill, so hover and press tints blend with whatever the body
  // shows.
  if (s.overlay) p.fillPath(shape, s.overlayColor);
  const bool highlight = s.highlightOpacity > 0;
  // Only one of the two highlight calls runs: with highlightUnderBorder the border is stroked over
  // the highlight, otherwise the highlight lies on top of the border.
  if (highlight && looks.highlightUnderBorder) paintHighlight(p, box, s, looks);
  // A border with zero width or a fully clear colour counts as no border at all.
  const qreal border = s.borderWidth > 0 && s.borderColor.alpha() > 0 ? s.borderWidth : 0;
  if (border > 0) {
    // The pen is centred on the path, so insetting by half the width keeps the stroke inside the
    // box; border 2 and radius 14 give a path inset by 1 with radius 13.
    const qreal h = border / 2;
    p.setPen(QPen(s.borderColor, border));
    p.setBrush(Qt::NoBrush);
    p.drawPath(qbRoundedRect(box.adjusted(h, h, -h, -h), s.radius - h));
  }
  if (highlight && !looks.highlightUnderBorder) paintHighlight(p, box, s, looks);
}

// Ghost overrides kind, which is why ghostDanger draws like any ghost. Any kind other than primary
// or danger gets the secondary look.
const QBButtonKindLook& kindLook(const QBButtonLooks& looks, QuorbiButtonKind kind, bool ghost) {
  if (ghost) return looks.ghost;
  if (kind == QuorbiButtonKind::primary) return looks.primary;
  return kind == QuorbiButtonKind::danger ? looks.danger : looks.secondary;
}

// At rest the tint is the hover one, shown at once on hover, or a clear one it fades from.
QColor restingTint(const QBButtonLooks& looks) {
  // The fading variant keeps the hover tint's colour at zero alpha, so the animation changes only
  // opacity and does not pass through another hue.
  return looks.tintFades ? qbWithOpacity(looks.hoverTint, 0) : looks.hoverTint;
}

// The press value follows the press; the tint blends between rest, hover and press.
void followPress(QBControl* b, QBAnimated<qreal>& press, QBAnimated<QColor>& overlay, const QBButtonLooks& looks) {
  // The press value runs toward 1 while pressed and back to 0, over pressMs; it drives sink,
  // shadow and highlight in the style.
  press.setTarget(b->pressed() ? 1.0 : 0.0, looks.pressMs);
  const bool active = b->hovered() || b->pressed();
  // Active buttons aim at the press tint while pressed and at the hover tint otherwise. Idle
  // buttons aim at the resting tint, which is the hover tint itself when tints don't fade.
  const QColor tint = active || !looks.tintFades ? buttonTint(looks, b->pressed()) : restingTint(looks);
  // Without fading, an idle button snaps straight back to the hover tint. This jump is hidden,
  // because such a button only draws its overlay while hovered or pressed.
  if (!active && !looks.tintFades) overlay.jumpTo(tint);
  else overlay.setTarget(tint, looks.tintMs);
  b->refresh();
}

}  // namespace

QuorbiButtonStyle resolveQuorbiButtonStyle(const QBButtonLooks& looks, QuorbiButtonKind kind, bool ghost,
                                           QuorbiButtonState st, bool iconButton) {
  // The disabled look is used only when the family defines one; otherwise a disabled button is
  // drawn in its kind's normal look.
  const bool disabled = !st.enabled && looks.disabled;
  const QBButtonKindLook& k = disabled ? *looks.disabled : kindLook(looks, kind, ghost);
  const qreal v = std::clamp(st.v, 0.0, 1.0);
  QuorbiButtonStyle s;
  s.content = st.hovered ? k.hoverContent : k.content;
  // The gradient is used only when the kind gives a valid top colour.
  s.gradient = k.gradientTop.isValid();
  s.gradientTop = k.gradientTop;
  s.gradientBottom = k.gradientBottom;
  s.fill = st.hovered ? k.hoverFill : k.fill;
  // Flat kinds get neither a border nor, through the check below, any shadow.
  s.borderWidth = k.flat ? 0 : looks.borderWidth;
  s.borderColor = st.hovered ? k.hoverBorder : k.border;
  s.radius = looks.radius;
  if (!k.flat) {
    if (looks.solidShadow) {
      const qreal rest = looks.solidShadowOffset;
      // The solid shadow shortens as the button sinks. With offset 4 at v 0.5, a text button gets
      // 3 and an icon button 2.5; at v 1 both reach 2.
      const qreal o = iconButton ? rest - 1 - v : rest - 2 * v;
      s.shadows = {{*looks.solidShadow, {o, o}, 0, 0}};
    } else {
      // Icon buttons keep the resting glow.
      s.shadows = st.hovered && !iconButton ? k.hoverGlow : k.glow;
      // The glow fades out as the press value rises, fully gone at v 1.
      s.shadowOpacity = 1 - v;
    }
  }
  // The top highlight also fades out with the press.
  s.highlightOpacity = k.highlightOpacity * (1 - v);
  // Tinted kinds get an overlay when hovered or pressed. With fading tints they always get one, at
  // rest the clear resting tint, so there is something to fade from.
  if (k.tinted && (st.hovered || st.pressed || looks.tintFades)) {
    s.overlay = true;
    s.overlayColor = looks.tintFades && !(st.hovered || st.pressed) ? restingTint(looks)
                                                                     : buttonTint(looks, st.pressed);
  }
  // The body moves down by up to looks.sink pixels as the press completes.
  s.sink = v * looks.sink;
  return s;
}

// ---- QuorbiButton

QuorbiButton::QuorbiButton(Params params, QWidget* parent) : QBControl(parent), _params(std::move(params)) {
  // The overlay starts at the resting tint so that the first hover animates from it. The theme is
  // taken from the parent, because the widget is not yet in place.
  _overlay.jumpTo(restingTint(QBTheme::of(parent).*_params.looks));
  // Each animation tick repaints the button.
  _press.setOwner(this, [this] { refresh(); });
  _overlay.setOwner(this, [this] { refresh(); });
  _applySize();
  _applyAction();
}

void QuorbiButton::_applySize() {
  // With callerSizes the caller sets the geometry, so neither height nor size policy is fixed
  // here.
  if (_looks().callerSizes) return;
  setFixedHeight(static_cast<int>(_size().height));
  setSizePolicy(_params.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

const QBButtonSize& QuorbiButton::_size() const {
  const QBButtonLooks& looks = _looks();
  // large wins when both large and small are set.
  return _params.large ? looks.large : _params.small ? looks.small : looks.normal;
}

void QuorbiButton::setParams(Params params) {
  // Height and size policy are reapplied only when a size flag changed; the action and enabled
  // state are always reapplied.
  const bool sized = params.large != _params.large || params.small != _params.small || params.expand != _params.expand;
  _params = std::move(params);
  if (sized) _applySize();
  _applyAction();
  updateGeometry();
  refresh();
}

void QuorbiButton::setLabel(const QString& label) {
  if (label == _params.label) return;
  // The accessible name follows the label only while it still equals the old label, so a name set
  // separately is kept.
  if (accessibleName() == _params.label) setAccessibleName(label);
  Params p = _params;
  p.label = label;
  setParams(std::move(p));
}

void QuorbiButton::setAction(std::function<void()> action) {
  Params p = _params;
  p.onPressed = std::move(action);
  setParams(std::move(p));
}

void QuorbiButton::_applyAction() {
  setOnClick(_params.onPressed);
  // Families without a disabled look leave the enabled state alone, even for an empty action.
  if (!_looks().disabled) return;
  // An empty action disables the button.
  setEnabled(bool(_params.onPressed));
  _applyCursor();
}

// A disabled button shows the "not allowed" pointer, also once the pointer has left it.
void QuorbiButton::_applyCursor() {
  if (!_looks().disabled) return;
  // An enabled button resets the cursor only once the pointer is off it.
  if (!isEnabled()) setCursor(Qt::ForbiddenCursor);
  else if (!hovered()) unsetCursor();
}

void QuorbiButton::leaveEvent(QEvent* e) {
  QBControl::leaveEvent(e);
  // This runs after the base handler has processed the leave.
  _applyCursor();
}

void QuorbiButton::changeEvent(QEvent* e) {
  QBControl::changeEvent(e);
  if (e->type() == QEvent::EnabledChange) _applyCursor();
}

QSize QuorbiButton::sizeHint() const {
  const QBButtonSize& size = _size();
  // The hint adds up padding, icon, gap and label width. Padding 12, icon 16, gap 6 and a 40 px
  // label give 24 + 16 + 6 + 40 = 86.
  qreal w = 2 * size.padding;
  if (!_params.icon.isEmpty()) w += size.iconSize;
  if (!_params.label.isEmpty()) {
    if (!_params.icon.isEmpty()) w += _looks().iconGap;
    w += QBText::width(_looks().label.withSize(size.labelSize), _params.label, this);
  }
  return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(size.height));
}

QSize QuorbiButton::minimumSizeHint() const {
  if (_looks().callerSizes) return QBControl::minimumSizeHint();
  // A fixed button never goes below its full hint. An expanding one may shrink to padding plus
  // icon, and paintControl then cuts the label.
  if (!_params.expand) return sizeHint();
  const QBButtonSize& size = _size();
  return QSize(static_cast<int>(2 * size.padding + size.iconSize), static_cast<int>(size.height));
}

// Room for the widest glow, the hovered one, so that none is cut flat.
qreal QuorbiButton::outsideReach() const {
  const QBButtonKindLook& k = kindLook(_looks(), _params.kind, _params.ghost);
  if (k.reach) return *k.reach;
  // Even the smallest glow is given at least 40 px of room.
  return std::max({qreal(40), qbShadowReach(k.glow), qbShadowReach(k.hoverGlow)});
}

void QuorbiButton::onStateChanged() { followPress(this, _press, _overlay, _looks()); }

void QuorbiButton::paintControl(QPainter& p, const QRectF& area) {
  const QBButtonLooks& looks = _looks();
  QuorbiButtonStyle s = resolveQuorbiButtonStyle(looks, _params.kind, _params.ghost,
                                                 {hovered(), pressed(), _press.value(), isEnabled()});
  // The animated colour replaces the resolved one, so tint changes fade instead of jumping.
  if (s.overlay) s.overlayColor = _overlay.value();
  const QRectF box = area.translated(0, s.sink);
  paintButtonBody(p, box, s, looks);

  const QBButtonSize& size = _size();
  const QBTextStyle label = looks.label.withSize(size.labelSize).withColor(s.content);
  const QRectF inner = box.adjusted(size.padding, 0, -size.padding, 0);
  const bool hasIcon = !_params.icon.isEmpty(), hasLabel = !_params.label.isEmpty();
  const qreal iconW = hasIcon ? size.iconSize : 0;
  const qreal gap = hasIcon && hasLabel ? looks.iconGap : 0;
  // Clamped at 0, so a narrow button gives the label no room instead of a negative width.
  const qreal labelMax = std::max<qreal>(0, inner.width() - iconW - gap);
  const qreal natural = hasLabel ? QBText::width(label, _params.label, p.device()) : 0;
  const qreal labelW = std::min(labelMax, natural);
  const qreal rowW = iconW + gap + labelW;
  // The icon-and-label row is centred: inner width 100 and a 60 px row start 20 px in. A cut label
  // fills the room, so x starts at the inner left.
  qreal x = inner.left() + (inner.width() - rowW) / 2;
  if (hasIcon) {
    qbPaintIcon(p, QRectF(x, box.top(), iconW, box.height()), _params.icon, size.iconSize, s.content);
    x += iconW + gap;
  }
  if (hasLabel) {
    // A label cut to the room it has is centred in that room.
    const bool cut = natural > labelMax;
    QBTextOptions o;
    o.align = (cut ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
    // An uncut label is left-aligned in a box half a pixel wider than its measured width.
    QBText::draw(p, QRectF(x, box.top(), cut ? labelW : labelW + 0.5, box.height()), label, _params.label, o);
  }
}

QuorbiButton* qbButton(QuorbiButton::Params look, const QString& label, std::function<void()> action,
                       const QString& icon, QWidget* parent) {
  // The label, icon and action given here override whatever the look record carried.
  look.label = label;
  look.icon = icon;
  look.onPressed = std::move(action);
  auto* b = new QuorbiButton(std::move(look), parent);
  b->setAccessibleName(label);
  return b;
}

// ---- QuorbiIconButton

QuorbiIconButton::QuorbiIconButton(QuorbiButtonKind kind, QString icon, QString tooltip, std::function<void()> onPressed,
                                   QWidget* parent)
    : QBControl(parent), _kind(kind), _icon(std::move(icon)) {
  setOnClick(std::move(onPressed));
  // Icon buttons always use the theme's `buttons` family, whichever parent theme family is in use
  // elsewhere.
  _overlay.jumpTo(restingTint(QBTheme::of(parent).buttons));
  // The size is fixed once, from the theme in effect at construction.
  setFixedSize(sizeHint());
  setTooltip(tooltip, 400);
  _press.setOwner(this, [this] { refresh(); });
  _overlay.setOwner(this, [this] { refresh(); });
}

QSize QuorbiIconButton::sizeHint() const {
  const int side = static_cast<int>(drawTheme().buttons.iconButtonSize);
  return {side, side};
}

void QuorbiIconButton::onStateChanged() { followPress(this, _press, _overlay, drawTheme().buttons); }

void QuorbiIconButton::paintControl(QPainter& p, const QRectF& area) {
  const QBTheme& t = drawTheme();
  // Passing iconButton keeps the resting glow on hover and starts a solid shadow one pixel
  // shorter. The state leaves `enabled` at its default, so the disabled look never applies.
  QuorbiButtonStyle s = resolveQuorbiButtonStyle(t.buttons, _kind, false, {hovered(), pressed(), _press.value()}, true);
  if (s.overlay) s.overlayColor = _overlay.value();
  const QRectF box = area.translated(0, s.sink);
  paintButtonBody(p, box, s, t.buttons);
  // The icon always uses the normal size's icon size.
  qbPaintIcon(p, box, _icon, t.buttons.normal.iconSize, s.content);
}

// ---- SmallPanelButton

SmallPanelButton::SmallPanelButton(QString label, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent), _label(std::move(label)) {
  setOnClick(std::move(onTap));
  setFixedSize(sizeHint());
  _scale.setOwner(this, [this] { refresh(); });
}

void SmallPanelButton::setLabel(const QString& label) {
  if (label == _label) return;
  _label = label;
  refresh();
}

void SmallPanelButton::onStateChanged() {
  const QBSmallButtonLook& look = drawTheme().smallButton;
  // The scale goal is pressScale while pressed, else hoverScale while hovered, else 1.
  _scale.setTarget(pressed() ? look.pressScale : hovered() ? look.hoverScale : 1.0, look.scaleMs, qbEaseOutCurve());
  refresh();
}

void SmallPanelButton::paintControl(QPainter& p, const QRectF& area) {
  const QBSmallButtonLook& look = drawTheme().smallButton;
  const qreal k = _scale.value();
  p.save();
  // Translating to the centre, scaling, then translating back scales the button about its centre.
  // save/restore confines this to the button.
  p.translate(area.center());
  p.scale(k, k);
  p.translate(-area.center());
  const QRectF& box = area;
  QColor fill = look.fill;
  // Press and hover darken the fill toward the shade colour by different amounts.
  if (pressed()) fill = qbLerpColor(fill, look.shade, look.pressShade);
  else if (hovered()) fill = qbLerpColor(fill, look.shade, look.hoverShade);
  const QPainterPath shape = qbRoundedRect(box, look.radius);
  p.fillPath(shape, fill);
  const qreal bw = look.outlineWidth;
  const QColor bc = hovered() ? look.hoverOutline : look.outline;
  // An invalid or fully clear outline is not drawn.
  if (bc.isValid() && bc.alpha() > 0) {
    p.setPen(QPen(bc, bw));
    p.setBrush(Qt::NoBrush);
    p.drawPath(qbRoundedRect(box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), look.radius - bw / 2));
  }
  QBTextOptions o;
  o.align = Qt::AlignCenter;
  QBText::draw(p, box, look.label, _label, o);
  p.restore();
}

// ---- WindowControlButton

WindowControlButton::WindowControlButton(QString icon, QString tooltip, std::function<void()> onTap, bool isClose,
                                         QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _isClose(isClose) {
  setOnClick(std::move(onTap));
  // Starts at the clear background, so the first hover fades in.
  _bg.jumpTo(background(QBTheme::of(parent), isClose, false));
  setFixedSize(sizeHint());
  setToolTip(tooltip);
  setTracksPress(false);
  _bg.setOwner(this, [this] { refresh(); });
}

QColor WindowControlButton::background(const QBTheme& t, bool isClose, bool hovered) {
  const QBWindowButtonLook& look = t.windowButton;
  // Any unhovered button, the close button included, fades toward the ordinary hover colour at
  // zero alpha. The close button therefore fades from clear into its close colour.
  if (!hovered) return qbWithOpacity(look.hover, 0);
  return isClose ? look.closeHover : look.hover;
}

QColor WindowControlButton::iconColor(const QBTheme& t, bool isClose, bool hovered) {
  return isClose && hovered ? t.windowButton.closeIcon : t.windowButton.icon;
}

void WindowControlButton::onStateChanged() {
  _bg.setTarget(background(drawTheme(), _isClose, hovered()), drawTheme().windowButton.fadeMs);
  refresh();
}

void WindowControlButton::paintControl(QPainter& p, const QRectF& box) {
  const QBWindowButtonLook& look = drawTheme().windowButton;
  const QColor bg = _bg.value();
  // The fill is skipped while fully clear.
  if (bg.alpha() > 0) p.fillPath(qbRoundedRect(box, look.radius), bg);
  qbPaintIcon(p, box, _icon, _isClose ? look.closeIconSize : look.iconSize,
              iconColor(drawTheme(), _isClose, hovered()));
}
