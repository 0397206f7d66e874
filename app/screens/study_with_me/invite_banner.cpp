/*
 * Builds the incoming-invite card: avatar at the left, Decline and Accept at the right, and
 * between them an eyebrow over one offer line, both centred vertically. resizeEvent places the
 * child widgets, and _textRect derives the text column from where Decline sits, so it depends on
 * resizeEvent having run. paintControl draws the shadow, fill and outline, then the texts.
 * shownLine shortens the offer line so the name gives way before the rest.
 */
#include "screens/study_with_me/invite_banner.h"

#include <QPainter>

#include "kit/buttons.h"
#include "core/study_with_me/friends_model.h"
#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "screens/study_with_me/avatar_view.h"
#include "screens/study_with_me/swm_looks.h"

namespace {
const InviteBannerLook& lookOf(const QBTheme& t) { return qbLookOf<InviteBannerLook>(t); }
}  // namespace

IncomingInviteBanner::IncomingInviteBanner(groupsync::BannerContent content, std::function<void()> onAccept,
                                           std::function<void()> onDecline, QWidget* parent)
    : QBControl(parent), _content(std::move(content)) {
  setObjectName(QStringLiteral("inviteBanner"));
  setAccessibleName(_content.eyebrow + QStringLiteral(": ") + _content.line);
  _avatar = new QBAvatar({_content.avatarId, _content.name, lookOf(QBTheme::of(this)).avatar, std::nullopt}, this);
  _decline = qbButton(qbbuttons::small(qbbuttons::ghost), QStringLiteral("Decline"), std::move(onDecline), {}, this);
  _accept = qbButton(qbbuttons::small(qbbuttons::primary), QStringLiteral("Accept"), std::move(onAccept),
                     QString::fromLatin1(qbicon::check), this);
}

// For example, a 1280-wide screen gives a 460 slot, width 428 and x = 426; a 300-wide screen gives
// width 268 and x = 16. The width never goes below 0.
QRect IncomingInviteBanner::placement(QSize screen) {
  const int slot = std::min(kMaxSlotWidth, screen.width());
  const int width = std::max(0, slot - 2 * kSide);
  return {(screen.width() - width) / 2, kTop, width, kHeight};
}

void IncomingInviteBanner::resizeEvent(QResizeEvent*) {
  const InviteBannerLook& look = lookOf(QBTheme::of(this));
  const qreal mid = height() / 2.0;
  _avatar->setGeometry(QRectF(look.pad, mid - look.avatar / 2, look.avatar, look.avatar).toRect());
  const QSize a = _accept->sizeHint(), d = _decline->sizeHint();
  const qreal acceptLeft = width() - look.pad - a.width();
  _accept->setGeometry(QRectF(acceptLeft, mid - a.height() / 2.0, a.width(), a.height()).toRect());
  // Accept hugs the right pad, and Decline sits one gap to its left, both centred vertically.
  _decline->setGeometry(QRectF(acceptLeft - look.gap - d.width(), mid - d.height() / 2.0, d.width(), d.height()).toRect());
}

QRectF IncomingInviteBanner::_textRect() const {
  const InviteBannerLook& look = lookOf(QBTheme::of(this));
  const qreal left = look.pad + look.avatar + look.textGap;
  // The column runs from past the avatar and text gap to one gap before Decline, inset by pad top
  // and bottom; its width never goes below 0.
  return {left, look.pad, std::max<qreal>(0, _decline->x() - look.gap - left), height() - 2 * look.pad};
}

void IncomingInviteBanner::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const InviteBannerLook& look = lookOf(t);
  const qreal r = look.radius;
  p.setRenderHint(QPainter::Antialiasing);
  // A look with a solid shadow gets one unblurred ink shadow; otherwise the theme's medium shadows
  // are used.
  if (look.solidShadow) qbPaintShadow(p, box, r, {t.ink, *look.solidShadow, 0, 0});
  else qbPaintShadows(p, box, r, t.shadowMedium);
  p.setPen(Qt::NoPen);
  p.setBrush(t.background);
  p.drawPath(qbRoundedRect(box, r));
  qbStrokeRoundedBox(p, box, r, look.outlineWidth, t.border);

  const QRectF text = _textRect().translated(box.topLeft());
  const QBTextStyle& eyebrow = t.textStyles.eyebrow;
  const QBTextStyle& line = t.textStyles.bodyStrong;
  const qreal eh = QBText::lineHeight(eyebrow), lh = QBText::lineHeight(line);
  // Eyebrow and line, with 2 px between them, are centred as a block on the column.
  const qreal top = text.center().y() - (eh + 2 + lh) / 2;
  QBText::draw(p, QRectF(text.left(), top, text.width(), eh), eyebrow, _content.eyebrow);
  QBText::draw(p, QRectF(text.left(), top + eh + 2, text.width(), lh), line, shownLine(t));
}

QString IncomingInviteBanner::shownLine(const QBTheme& t) const {
  // A long name is cut so that what the invite offers shows after it; but the name keeps at
  // least its first three characters (all of a short one), and in a narrow banner the end is
  // cut instead.
  const QBTextStyle& style = t.textStyles.bodyStrong;
  const qreal room = _textRect().width();
  // A line that fits, or one that does not start with the name, is only elided at its end.
  if (!_content.line.startsWith(_content.name) || QBText::width(style, _content.line, this) <= room)
    return _content.line;
  const QString tail = _content.line.mid(_content.name.size());
  const qreal nameWidth = QBText::width(style, _content.name, this);
  // The least the name may shrink to: its first three graphemes plus an ellipsis, or the whole
  // name when that is narrower.
  const qreal kept = std::min(nameWidth, QBText::width(style, swmui::limitGraphemes(_content.name, 3) + QStringLiteral("\u2026"), this));
  // For example, room 300 and tail 180 leave 120 for a 200-wide name, which is elided to 120. With
  // room 150, 150 - 180 is below `kept`, so the name keeps `kept` and the final elide cuts the
  // tail.
  const qreal nameRoom = std::max(room - QBText::width(style, tail, this), kept);
  const QString name = nameWidth <= nameRoom ? _content.name : QBText::elided(style, _content.name, nameRoom, this);
  return QBText::elided(style, name + tail, room, this);
}
