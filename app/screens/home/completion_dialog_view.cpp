/*
 * Lays out and paints a completion dialog's content for a given width. heightForWidth adds the
 * fixed gaps to the wrapped heights of the title and message, and resizeEvent pins OK to the
 * bottom-right corner of the padded area. paintEvent draws the eyebrow, title and message from the
 * top of that same area. Both sizing and painting take the title's height from _titleHeight, so
 * they agree.
 */
#include "screens/home/completion_dialog_view.h"

#include <QPainter>
#include <cmath>

#include "kit/buttons.h"
#include "kit/qb_text.h"

namespace {
// Padding around the texts and the button row under them.
constexpr double kSide = 24, kTop = 22, kBottom = 20, kButtonHeight = 36, kButtonWidth = 96;
}  // namespace

CompletionDialogView::CompletionDialogView(QString title, QString message, std::function<void()> ok, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _message(std::move(message)) {
  _ok = qbButton(qbbuttons::stretched(qbbuttons::small(qbbuttons::primary)), QStringLiteral("OK"), std::move(ok), {},
                 this);
}

// The 1000 only bounds the measuring box; boundingRect still returns the wrapped title's full
// height when it runs past that.
double CompletionDialogView::_titleHeight(double inner) const {
  const QFontMetricsF fm(QBText::font(QBTheme::of(this).home.dialogTitle, this));
  return fm.boundingRect(QRectF(0, 0, inner, 1000), Qt::TextWordWrap, _title).height();
}

int CompletionDialogView::heightForWidth(int width) const {
  const double inner = width - 2 * kSide;
  const QFontMetricsF body(QBText::font(QBTheme::of(this).home.dialogBody, this));
  const double bodyHeight = body.boundingRect(QRectF(0, 0, inner, 10000), Qt::TextWordWrap, _message).height();
  // The sum is top padding, 14 for the eyebrow, 8 to the title, the title, 10, the message, 18,
  // the button and the bottom padding. For example, width 400 gives inner 352; a 28 title and a 40
  // message give 22+14+8+28+10+40+18+36+20 = 196.
  return int(std::lround(kTop + 14 + 8 + _titleHeight(inner) + 10 + bodyHeight + 18 + kButtonHeight + kBottom));
}

void CompletionDialogView::resizeEvent(QResizeEvent*) {
  const QRectF inner = QRectF(rect()).adjusted(kSide, kTop, -kSide, -kBottom);
  _ok->setGeometry(
      QRectF(inner.right() - kButtonWidth, inner.bottom() - kButtonHeight, kButtonWidth, kButtonHeight).toRect());
}

void CompletionDialogView::paintEvent(QPaintEvent*) {
  const QBHomeStyle& style = QBTheme::of(this).home;
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF inner = QRectF(rect()).adjusted(kSide, kTop, -kSide, -kBottom);
  p.setPen(style.eyebrow.color);
  p.setFont(QBText::font(style.eyebrow, this));
  p.drawText(QRectF(inner.left(), inner.top(), inner.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("SESSION"));
  // 22 below the padded top equals the eyebrow's 14 plus the 8 that heightForWidth counts above
  // the title.
  const QRectF titleRect(inner.left(), inner.top() + 22, inner.width(), _titleHeight(inner.width()));
  p.setPen(style.dialogTitle.color);
  p.setFont(QBText::font(style.dialogTitle, this));
  p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _title);
  p.setPen(style.dialogBody.color);
  p.setFont(QBText::font(style.dialogBody, this));
  // The message box runs from 10 below the title to 10 above the button, and its text is
  // top-aligned within whatever height the widget was given.
  p.drawText(QRectF(inner.left(), titleRect.bottom() + 10, inner.width(),
                    inner.bottom() - kButtonHeight - 10 - titleRect.bottom()),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _message);
}
