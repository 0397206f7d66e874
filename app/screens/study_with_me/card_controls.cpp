/*
 * Builds the small controls of the profile cards on QBControl. The text button's width is fixed
 * from its label's measured text. The 28 px icon button runs two animations: its hover value eases
 * toward the hover state and fills a round background at that strength, and its swap value
 * restarts from 0 whenever the icon changes, fading the new icon in while it grows from 60% to
 * full size.
 */
#include "screens/study_with_me/card_controls.h"

#include <QPainter>
#include <cmath>

#include "kit/qb_paint.h"
#include "kit/qb_text.h"

QBTextView* swmText(QString text, QBStyleOf style, QBTextOptions options, QWidget* parent) {
  auto* view = new QBTextView(std::move(text), std::move(style), options, parent);
  view->nameAfterText();
  return view;
}

SwmTextButton::SwmTextButton(QString icon, QString label, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _label(std::move(label)) {
  setOnClick(std::move(onTap));
  setAccessibleName(_label);
  setFixedHeight(32);
  // The width is the text width plus 10 px of padding on each side, plus 20 px when there is an
  // icon: a 40 px label with an icon gives 80.
  setFixedWidth(int(std::ceil(QBText::width(_style(QBTheme::of(parent)), _label, this) + (_icon.isEmpty() ? 0 : 20) + 20)));
}

QBTextStyle SwmTextButton::_style(const QBTheme& t) { return t.textStyles.caption.withWeight(700).withColor(t.inkSoft); }

void SwmTextButton::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered()) p.fillPath(qbRoundedRect(box, 8), qbScaleAlpha(t.surfaceSunken, 0.8));
  // Disabled buttons draw at half opacity; the hover fill is painted before this, so it stays at
  // full strength.
  p.setOpacity(isEnabled() ? 1 : 0.5);
  qreal x = box.left() + 10;
  if (!_icon.isEmpty()) {
    qbPaintIcon(p, QRectF(x, box.top(), 16, box.height()), _icon, 14, t.inkSoft);
    x += 20;
  }
  QBText::draw(p, QRectF(x, box.top(), box.right() - x, box.height()), _style(t), _label);
}

CardIconButton::CardIconButton(QString icon, QString tooltip, QBColorOf color, std::function<void()> action,
                               QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _color(std::move(color)) {
  setFixedSize(28, 28);
  setTracksPress(false);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setAction(std::move(action));
  _hover.setOwner(this, [this] { refresh(); });
  _swap.setOwner(this, [this] { refresh(); });
}

void CardIconButton::setIcon(const QString& icon, const QString& tooltip) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  if (icon == _icon) return;
  _icon = icon;
  // Jumping to 0 restarts the swap even when one is under way; an unchanged icon updates only the
  // tooltip and name.
  _swap.jumpTo(0);
  _swap.animateTo(1, 180);
}

void CardIconButton::setAction(std::function<void()> action) {
  // An empty action disables the button, which paintControl shows by dimming the icon to 45%.
  setEnabled(bool(action));
  setOnClick(std::move(action));
  refresh();
}

void CardIconButton::onStateChanged() {
  _hover.setTarget(hovered() ? 1.0 : 0.0, 120);
  refresh();
}

void CardIconButton::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  p.setRenderHint(QPainter::Antialiasing);
  // The fill appears only while the hover value is above 0, at that fraction of the colour's
  // alpha.
  if (const qreal h = _hover.value(); h > 0) p.fillPath(qbRoundedRect(box, box.height() / 2), qbScaleAlpha(t.surfaceSunken, h));
  const qreal s = _swap.value();
  p.save();
  p.setOpacity(isEnabled() ? s : 0.45 * s);
  p.translate(box.center());
  // Scales about the centre: at swap 0 the icon is at 60% size and invisible, and at 1 it is at
  // full size and opacity.
  p.scale(0.6 + 0.4 * s, 0.6 + 0.4 * s);
  p.translate(-box.center());
  qbPaintIcon(p, box, _icon, 16, _color(t));
  p.restore();
}
