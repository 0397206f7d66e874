#include "screens/study_with_me/card_frame.h"

#include <QPainter>
#include <QVBoxLayout>

#include "kit/qb_paint.h"
#include "kit/qb_text.h"

namespace swmcards {
namespace {

constexpr qreal kCardRadius = 12;

// A framed card: the rounded box the four profile cards share.
class CardFrame : public QWidget {
 public:
  explicit CardFrame(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const QBTheme& t = QBTheme::of(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(qbRoundedRect(box, kCardRadius), t.surface);
    qbStrokeRoundedBox(p, box, kCardRadius, 1, t.border);
  }
};

}  // namespace

QBTextStyle cardLabel(const QBTheme& t) { return t.textStyles.caption.withWeight(700).withColor(t.inkSoft).withSize(11.5); }

void IconView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  qbPaintIcon(p, rect(), _icon, _size, _color(QBTheme::of(this)));
}

QHBoxLayout* cardRow(QWidget* card, QMargins margins, int spacing, QWidget** frame) {
  *frame = new CardFrame(card);
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(*frame);
  auto* row = new QHBoxLayout(*frame);
  row->setContentsMargins(margins);
  row->setSpacing(spacing);
  return row;
}

}  // namespace swmcards
