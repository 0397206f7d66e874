/*
 * Builds what the profile cards share: the label style, an icon painted in a theme colour, and
 * cardRow, which fills a card edge to edge with a profile-look frame and returns the row laid out
 * inside it.
 */
#include "screens/study_with_me/card_frame.h"

#include <QPainter>
#include <QVBoxLayout>

#include "kit/card.h"
#include "kit/qb_text.h"

namespace swmcards {

QBTextStyle cardLabel(const QBTheme& t) { return t.textStyles.caption.withWeight(700).withColor(t.inkSoft).withSize(11.5); }

void IconView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  qbPaintIcon(p, rect(), _icon, _size, _color(QBTheme::of(this)));
}

QHBoxLayout* cardRow(QWidget* card, QMargins margins, int spacing, QWidget** frame) {
  *frame = new QBCard(&QBCardLooks::profile, card);
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(*frame);
  auto* row = new QHBoxLayout(*frame);
  row->setContentsMargins(margins);
  row->setSpacing(spacing);
  return row;
}

}  // namespace swmcards
