#include "kit/stat_cards.h"

#include <QPainter>

#include "kit/qb_text.h"

namespace {


// The row's small pencil button.
class EditButton : public QBControl {
 public:
  EditButton(std::function<void()> onEdit, QWidget* parent) : QBControl(parent) {
    setOnClick(std::move(onEdit));
    setFixedSize(28, 28);
    setToolTip(QStringLiteral("Edit"));
  }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override {
    qbPaintIcon(p, box, QString::fromLatin1(qbicon::edit), 18, drawTheme().inkSoft);
  }
};

}  // namespace

// ---- StatTile

StatTile::StatTile(QString icon, QString value, QString label, QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _value(std::move(value)), _label(std::move(label)) {
  setMinimumHeight(72);
}

void StatTile::setValue(const QString& value) {
  if (value == _value) return;
  _value = value;
  refresh();
}

void StatTile::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  if (t.isQuorbi()) p.fillPath(qbRoundedRect(box.translated(3, 3), 14), t.ink);
  p.fillPath(qbRoundedRect(box, 14), t.surface);
  qbStrokeRoundedBox(p, box, 14, t.outline(), t.border);
  const QRectF inner = box.adjusted(16, 14, -16, -14);
  qbPaintIcon(p, QRectF(inner.right() + 2 - 22, inner.top() - 2, 22, 22), _icon, 22, t.inkFaint);
  QBTextStyle value = QBTextStyle::plain(t.textStyles.display.family, 24, 600, 1.0, t.ink);
  value.letterSpacing = -0.48;
  value.tabularFigures = true;
  const QBTextStyle label = QBTextStyle::plain(t.textStyles.body.family, 12, 500, 1.1, t.inkFaint);
  const qreal vh = QBText::lineHeight(value), lh = QBText::lineHeight(label);
  const qreal top = inner.bottom() - vh - 4 - lh;
  QBTextOptions o;
  o.align = Qt::AlignLeft | Qt::AlignVCenter;
  QBText::draw(p, QRectF(inner.left(), top, inner.width(), vh), value, _value, o);
  QBText::draw(p, QRectF(inner.left(), top + vh + 4, inner.width(), lh), label, _label, o);
}

// ---- Sparkline

Sparkline::Sparkline(QList<int> values, qreal height, QWidget* parent)
    : QBControl(parent), _values(std::move(values)), _height(height) {
  setFixedHeight(static_cast<int>(height));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _colors = colorsFor(QBTheme::of(parent));
}

Sparkline::Colors Sparkline::colorsFor(const QBTheme& t) {
  return {t.accentStrong, qbWithOpacity(t.accent, 0.35), qbWithOpacity(t.accent, 0)};
}

void Sparkline::setValues(const QList<int>& values) {
  const Colors colors = colorsFor(drawTheme());
  if (values == _values && colors == _colors) return;
  _values = values;
  _colors = colors;
  ++_repaints;
  refresh();
}

QList<QPointF> Sparkline::points(const QList<int>& values, qreal w, qreal h) {
  QList<QPointF> pts;
  const qsizetype n = values.size();
  if (n == 0) return pts;
  int m = 1;
  for (int v : values) m = std::max(m, v);
  for (qsizetype i = 0; i < n; ++i) {
    const qreal x = n == 1 ? 0 : static_cast<qreal>(i) * w / static_cast<qreal>(n - 1);
    const qreal y = h - 3 - (static_cast<qreal>(values[i]) / m) * (h - 6);
    pts.append({x, y});
  }
  return pts;
}

QPainterPath Sparkline::linePath(const QList<QPointF>& pts) {
  QPainterPath path;
  if (pts.isEmpty()) return path;
  path.moveTo(pts[0]);
  for (qsizetype i = 1; i < pts.size(); ++i) path.quadTo(pts[i - 1], (pts[i - 1] + pts[i]) / 2);
  path.lineTo(pts.back());
  return path;
}

QPainterPath Sparkline::fillPath(const QPainterPath& line, qreal w, qreal h) {
  QPainterPath fill = line;
  fill.lineTo(w, h);
  fill.lineTo(0, h);
  fill.closeSubpath();
  return fill;
}

void Sparkline::paintControl(QPainter& p, const QRectF& box) {
  if (_values.isEmpty()) return;
  const Colors c = colorsFor(drawTheme());
  p.save();
  // The end dot's radius in from each side, so the dot is drawn whole.
  constexpr qreal kDot = 3;
  p.translate(box.topLeft() + QPointF(kDot, 0));
  const qreal w = box.width() - 2 * kDot, h = box.height();
  const QList<QPointF> pts = points(_values, w, h);
  const QPainterPath line = linePath(pts);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, c.fillTop);
  g.setColorAt(1, c.fillBottom);
  p.fillPath(fillPath(line, w, h), g);
  QPen pen(c.line, 2);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.strokePath(line, pen);
  p.setPen(Qt::NoPen);
  p.setBrush(c.line);
  p.drawEllipse(pts.back(), kDot, kDot);
  p.restore();
}

// ---- AnkiStatTile

AnkiStatTile::AnkiStatTile(QString icon, QString value, QString label, std::optional<QColor> color, QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _value(std::move(value)), _label(std::move(label)), _color(color) {
  setMinimumHeight(46);
}

void AnkiStatTile::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  p.fillPath(qbRoundedRect(box, 14), t.surfaceAlt);
  qbStrokeRoundedBox(p, box, 14, t.outline(), t.border);
  const QRectF inner = box.adjusted(10, 10, -12, -10);
  const QRectF badge(inner.left(), inner.center().y() - 13, 26, 26);
  p.fillPath(qbRoundedRect(badge, 7), _color ? qbWithOpacity(*_color, 0.13) : t.surfaceSunken);
  qbPaintIcon(p, badge, _icon, 13, _color.value_or(t.inkSoft));
  QBTextStyle value = QBTextStyle::plain(t.textStyles.display.family, 18, 700, 1.05, t.ink);
  value.tabularFigures = true;
  const QBTextStyle label = QBTextStyle::plain(t.textStyles.body.family, 11, 500, 1.1, t.inkFaint);
  const qreal vh = QBText::lineHeight(value), lh = QBText::lineHeight(label);
  const qreal x = badge.right() + 10, top = inner.center().y() - (vh + 1 + lh) / 2;
  QBText::draw(p, QRectF(x, top, inner.right() - x, vh), value, _value);
  QBText::draw(p, QRectF(x, top + vh + 1, inner.right() - x, lh), label, _label);
}

// ---- DistractionBarRow

DistractionBarRow::DistractionBarRow(int rank, QString label, QString durationText, qreal fraction, QWidget* parent)
    : QBControl(parent), _rank(rank), _label(std::move(label)), _duration(std::move(durationText)),
      _fraction(std::clamp(fraction, 0.0, 1.0)) {
  setFixedHeight(32);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _fraction.setOwner(this, [this] { refresh(); });
}

void DistractionBarRow::setFraction(qreal fraction) { _fraction.setTarget(std::clamp(fraction, 0.0, 1.0), 200); }

QColor DistractionBarRow::barColor(const QBTheme& t, int rank) {
  if (rank == 1) return t.accent;
  return qbWithOpacity(t.accent, t.isDark() ? 0.55 : 0.45);
}

void DistractionBarRow::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QRectF badge(box.left(), box.top(), 20, 20);
  p.fillPath(qbRoundedRect(badge, 6), t.surfaceAlt);
  qbStrokeRoundedBox(p, badge, 6, 1, t.border);
  QBTextOptions centre;
  centre.align = Qt::AlignCenter;
  QBText::draw(p, badge, t.textStyles.caption.withSize(11).withWeight(800).withHeight(1.0).withColor(t.inkSoft),
               QString::number(_rank), centre);
  const QBTextStyle duration = t.textStyles.body.withSize(13).withWeight(700).withColor(t.ink);
  const qreal dw = QBText::width(duration, _duration, p.device());
  QBTextOptions right;
  right.align = Qt::AlignRight | Qt::AlignVCenter;
  QBText::draw(p, QRectF(box.right() - dw - 1, badge.top(), dw + 1, 20), duration, _duration, right);
  const QBTextStyle label = t.textStyles.body.withSize(13.5).withWeight(_rank == 1 ? 700 : 600).withColor(t.ink);
  QBText::draw(p, QRectF(badge.right() + 10, badge.top(), std::max<qreal>(0, box.width() - 20 - 10 - 8 - dw - 1), 20),
               label, _label);
  const QRectF track(box.left(), badge.bottom() + 6, box.width(), 6);
  p.save();
  p.setClipPath(qbRoundedRect(track, 4));
  p.fillRect(track, t.surfaceAlt);
  p.fillRect(QRectF(track.left(), track.top(), track.width() * _fraction.value(), track.height()), barColor(t, _rank));
  p.restore();
}

// ---- ProfileRow

ProfileRow::ProfileRow(ProfileRowValues profile, bool isActive, bool isNext, std::function<void()> onTap,
                       std::function<void()> onEdit, QWidget* parent)
    : QBControl(parent), _profile(std::move(profile)), _isActive(isActive), _isNext(isNext) {
  setOnClick(std::move(onTap));
  setFixedHeight(58);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _edit = new EditButton(std::move(onEdit), this);
  _hover.setOwner(this, [this] { refresh(); });
}

QString ProfileRow::summary(const ProfileRowValues& profile) {
  QStringList parts{QStringLiteral("Study %1m").arg(profile.studyMinutes), QStringLiteral("Break %1m").arg(profile.breakMinutes)};
  const qsizetype n = profile.allowedTermCount;
  if (n > 0) parts << QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("word") : QStringLiteral("words"));
  return parts.join(QStringLiteral(" \u00B7 "));
}

void ProfileRow::onStateChanged() {
  _hover.setTarget(hovered() ? 1 : 0, 200);
  refresh();
}

void ProfileRow::resizeEvent(QResizeEvent*) { _edit->move(width() - 8 - _edit->width(), (height() - _edit->height()) / 2); }

void ProfileRow::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const bool highlighted = _isActive || _isNext;
  const QColor fill = highlighted ? qbWithOpacity(t.accent, t.isDark() ? 0.18 : 0.22)
                                  : qbLerpColor(t.surface, t.surfaceAlt, _hover.value());
  p.fillPath(qbRoundedRect(box, 12), fill);
  qbStrokeRoundedBox(p, box, 12, 1, highlighted ? t.accentStrong : t.border);
  const QRectF inner = box.adjusted(12, 10, -8, -10);
  const char* icon = _isActive ? qbicon::checkCircle : _isNext ? qbicon::schedule : qbicon::circleOutline;
  qbPaintIcon(p, QRectF(inner.left(), inner.center().y() - 10, 20, 20), QString::fromLatin1(icon), 20,
              highlighted ? t.accentStrong : t.inkFaint);
  const qreal x = inner.left() + 20 + 10;
  const qreal textRight = inner.right() - 28 - 8;
  const QBTextStyle title = t.textStyles.bodyStrong.withWeight(700).withColor(t.ink).withHeight(1.3);
  const QBTextStyle sub = t.textStyles.caption.withSize(12).withColor(t.inkSoft);
  const qreal th = QBText::lineHeight(title), sh = QBText::lineHeight(sub);
  const qreal top = inner.center().y() - (th + 2 + sh) / 2;
  QBTextStyle badge = t.textStyles.caption.withSize(9.5).withWeight(800).withSpacing(0.5).withHeight(1.0);
  badge.color = t.controls.onSelected;
  const qreal badgeW = _isNext ? QBText::width(badge, QStringLiteral("NEXT SESSION"), p.device()) + 12 : 0;
  const qreal nameMax = std::max<qreal>(0, textRight - x - (_isNext ? badgeW + 8 : 0));
  const qreal nameW = std::min(nameMax, QBText::width(title, _profile.name, p.device()));
  QBText::draw(p, QRectF(x, top, nameW + 0.5, th), title, _profile.name);
  if (_isNext) {
    const QRectF b(x + nameW + 8, top + (th - (QBText::lineHeight(badge) + 4)) / 2, badgeW, QBText::lineHeight(badge) + 4);
    p.fillPath(qbRoundedRect(b, 6), t.accent);
    QBTextOptions c;
    c.align = Qt::AlignCenter;
    QBText::draw(p, b, badge, QStringLiteral("NEXT SESSION"), c);
  }
  QBText::draw(p, QRectF(x, top + th + 2, textRight - x, sh), sub, summary(_profile));
}
