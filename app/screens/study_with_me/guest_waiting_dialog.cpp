/*
 * Lays out by hand a guest's waiting dialog: an eyebrow line, a wrapped title, a wrapped body and
 * a small danger-styled "Leave session" button at the bottom right. The texts are built once from
 * the host's name. heightForWidth and paintEvent use the same vertical steps, so the height given
 * to a layout matches what is drawn.
 */
#include "screens/study_with_me/guest_waiting_dialog.h"

#include <QPainter>
#include <cmath>

#include "kit/buttons.h"
#include "kit/qb_text.h"

namespace {
constexpr double kPadSide = 24, kPadTop = 22, kPadBottom = 20, kButtonHeight = 36;

QBTextOptions wrapped() { return QBTextOptions::paragraph(Qt::AlignLeft | Qt::AlignTop); }
}  // namespace

GuestWaitingDialog::GuestWaitingDialog(const QString& hostName, std::function<void()> onLeave, QWidget* parent)
    : QWidget(parent), _texts(groupsync::waitingTexts(hostName)) {
  setObjectName(QStringLiteral("guestWaitingDialog"));
  _leave = qbButton(qbbuttons::small(qbbuttons::danger), QStringLiteral("Leave session"), std::move(onLeave), {}, this);
}

// The height of `text` wrapped to `width`, top-left aligned as it is painted.
double GuestWaitingDialog::_height(const QBTextStyle& style, const QString& text, double width) const {
  return QBText::measure(style, text, width, wrapped(), this).height();
}

int GuestWaitingDialog::heightForWidth(int width) const {
  const QBHomeStyle& s = QBTheme::of(this).home;
  const double inner = width - 2 * kPadSide;
  // From the top: 22 pad, 22 for the eyebrow and its gap, the title, 10, the body, 18, the 36 px
  // button row, 20 pad; rounded to the nearest pixel.
  return int(std::lround(kPadTop + 22 + _height(s.dialogTitle, _texts.title, inner) + 10 +
                         _height(s.dialogBody, _texts.body, inner) + 18 + kButtonHeight + kPadBottom));
}

void GuestWaitingDialog::resizeEvent(QResizeEvent*) {
  const QSize b = _leave->sizeHint();
  // Right-aligned and centred vertically in the 36 px row above the bottom pad.
  _leave->setGeometry(QRectF(width() - kPadSide - b.width(), height() - kPadBottom - kButtonHeight + (kButtonHeight - b.height()) / 2,
                             b.width(), b.height())
                          .toRect());
}

void GuestWaitingDialog::paintEvent(QPaintEvent*) {
  const QBHomeStyle& s = QBTheme::of(this).home;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double inner = width() - 2 * kPadSide;
  QBText::draw(p, QRectF(kPadSide, kPadTop, inner, 14), s.eyebrow, _texts.eyebrow);
  const double th = _height(s.dialogTitle, _texts.title, inner);
  QBText::draw(p, QRectF(kPadSide, kPadTop + 22, inner, th), s.dialogTitle, _texts.title, wrapped());
  QBText::draw(p, QRectF(kPadSide, kPadTop + 22 + th + 10, inner, _height(s.dialogBody, _texts.body, inner)), s.dialogBody,
               _texts.body, wrapped());
}
