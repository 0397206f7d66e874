#pragma once
// What the friends panel's expanded list and collapsed strip draw alike: the panel's text
// style, presence pips, avatars greyed for the offline, one-line texts, and the footer bar.

#include <QRectF>
#include <optional>

#include "kit/qb_control.h"
#include "screens/study_with_me/avatar_view.h"

namespace friends_panel {

// The panel's text style at a size, weight, colour and letter spacing.
QBTextStyle panelText(const QBTheme& t, qreal size, int weight, const QColor& color, std::optional<qreal> spacing = {});
// A presence pip: the colour ringed 2 px in `surface`, overhanging the avatar's bottom-right
// corner by 2 px.
void paintPip(QPainter& p, const QRectF& avatar, qreal diameter, const QColor& color, const QBTheme& t);
// An avatar; an offline one greyed through the colour matrix and drawn at 70 %.
void paintAvatar(QPainter& p, const QRectF& box, const QBAvatarParams& params, bool offline, const QBTheme& t);
// A one-line text drawn in `box`, cut with an ellipsis.
void text(QPainter& p, const QRectF& box, const QBTextStyle& style, const QString& s,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

}  // namespace friends_panel

// The bar at the bottom: a label at the left and a mark at the right, or the mark alone, centred.
class FriendsPanelFooter : public QBControl {
 public:
  FriendsPanelFooter(QString label, QString mark, QWidget* parent);
  void setMark(QString mark);

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;

 private:
  QString _label, _mark;
};
