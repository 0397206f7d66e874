/*
 * Painting helpers shared by the friends panel, plus its footer bar. panelText derives every text
 * style from the theme's friendsPanel text. paintAvatar paints directly for an online friend; for
 * an offline one it renders into an offscreen image at the device pixel ratio, recolours it and
 * draws it faded. The footer draws a one-pixel top border and either a centred mark or a label
 * with the mark at the right.
 */
#include "screens/study_with_me/friends_panel_paint.h"

#include <QPainter>
#include <cmath>

#include "kit/qb_text.h"
#include "screens/study_with_me/swm_looks.h"

namespace friends_panel {

QBTextStyle panelText(const QBTheme& t, qreal size, int weight, const QColor& color, std::optional<qreal> spacing) {
  QBTextStyle s = t.friendsPanel.text.withSize(size).withWeight(weight).withColor(color);
  s.letterSpacing = spacing;
  return s;
}

void paintPip(QPainter& p, const QRectF& avatar, qreal diameter, const QColor& color, const QBTheme& t) {
  // The dot's bottom-right corner sits 2 px past the avatar's: avatar right 40 and diameter 10
  // give a dot from 32 to 42.
  const QRectF dot(avatar.right() + 2 - diameter, avatar.bottom() + 2 - diameter, diameter, diameter);
  p.setPen(Qt::NoPen);
  p.setBrush(t.surface);
  // The surface-coloured disc, 2 px larger on every side, is drawn first so the pip looks cut out
  // of the avatar.
  p.drawEllipse(dot.adjusted(-2, -2, 2, 2));
  p.setBrush(color);
  p.drawEllipse(dot);
}

namespace {

// The offline look of an avatar: greyed through the colour matrix.
QImage dimmed(QImage img) {
  // Converting to straight ARGB32 lets the matrix work on unpremultiplied colour values.
  img = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = line[x];
      const double r = qRed(c), g = qGreen(c), b = qBlue(c);
      auto ch = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
      // Each row of the matrix sums to 1.0, so a grey pixel keeps its value; alpha passes through
      // unchanged.
      line[x] = qRgba(ch(0.6495 * r + 0.2935 * g + 0.057 * b), ch(0.1495 * r + 0.7935 * g + 0.057 * b),
                      ch(0.1495 * r + 0.2935 * g + 0.557 * b), qAlpha(c));
    }
  }
  return img;
}

}  // namespace

void paintAvatar(QPainter& p, const QRectF& box, const QBAvatarParams& params, bool offline, const QBTheme& t) {
  if (!offline) {
    QBAvatar::paint(p, box.topLeft(), params, t);
    return;
  }
  // Rendering at the device ratio keeps the image sharp: a 40 px box at ratio 2 gives an 80 px
  // image.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  QImage img(QSize(int(std::ceil(box.width() * dpr)), int(std::ceil(box.height() * dpr))),
             QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  img.fill(Qt::transparent);
  {
    // The inner painter ends with this block, before the image is read below.
    QPainter ip(&img);
    ip.setRenderHint(QPainter::Antialiasing);
    QBAvatar::paint(ip, QPointF(0, 0), params, t);
  }
  p.save();
  // Opacity is multiplied, so a painter that is already faded fades further.
  p.setOpacity(p.opacity() * 0.7);
  p.drawImage(box.topLeft(), dimmed(img));
  p.restore();
}

void text(QPainter& p, const QRectF& box, const QBTextStyle& style, const QString& s, Qt::Alignment align) {
  QBTextOptions o;
  o.align = align;
  QBText::draw(p, box, style, s, o);
}

}  // namespace friends_panel

using namespace friends_panel;

FriendsPanelFooter::FriendsPanelFooter(QString label, QString mark, QWidget* parent)
    : QBControl(parent), _label(std::move(label)), _mark(std::move(mark)) {
  setFixedHeight(qbLookOf<FriendsLook>(QBTheme::of(this)).footerHeight);
}

void FriendsPanelFooter::setMark(QString mark) {
  // An unchanged mark skips the repaint.
  if (mark == _mark) return;
  _mark = std::move(mark);
  update();
}

void FriendsPanelFooter::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  p.fillRect(QRectF(box.left(), box.top(), box.width(), 1), t.border);
  const QBTextStyle mark = panelText(t, 16, 700, t.inkFaint);
  // With no label the mark is centred over the whole box, including the border row.
  if (_label.isEmpty()) return text(p, box, mark, _mark, Qt::AlignCenter);
  // The 1 px top inset keeps the texts off the border line.
  text(p, box.adjusted(16, 1, -16, 0), panelText(t, 13, 500, t.inkSoft), _label);
  text(p, box.adjusted(16, 1, -16, 0), mark, _mark, Qt::AlignRight | Qt::AlignVCenter);
}
