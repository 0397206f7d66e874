#pragma once
// What the profile cards are built of and nothing else uses: the card's rounded frame with a row
// inside it, the small titles' style and a one-colour icon.

#include <QHBoxLayout>
#include <QWidget>
#include <cmath>

#include "kit/theme/qb_theme.h"

namespace swmcards {

// The caption style, bold, inkSoft, 11.5 px: the small titles of the cards.
QBTextStyle cardLabel(const QBTheme& t);
// The two colours of the cards' icons.
inline QColor accentStrong(const QBTheme& t) { return t.accentStrong; }
inline QColor inkSoft(const QBTheme& t) { return t.inkSoft; }

// An icon in one colour of the look, centred in its box.
class IconView : public QWidget {
 public:
  IconView(QString icon, qreal size, QBColorOf color, QWidget* parent)
      : QWidget(parent), _icon(std::move(icon)), _size(size), _color(std::move(color)) {
    setFixedSize(int(std::ceil(size)) + 4, int(std::ceil(size)) + 4);
  }
  void setIcon(const QString& icon) {
    if (icon == _icon) return;
    _icon = icon;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _icon;
  qreal _size;
  QBColorOf _color;
};

// Fills `card` with a frame and returns the row inside it.
QHBoxLayout* cardRow(QWidget* card, QMargins margins, int spacing, QWidget** frame);

}  // namespace swmcards
