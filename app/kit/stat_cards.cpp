/*
 * Paints the statistics widgets: figure tiles, a smoothed sparkline with a gradient fill, Anki
 * tiles with a tinted badge, ranked bars whose fill animates, and profile rows with a hover fade
 * and an edit-button child. Colours and text styles are read from drawTheme() at paint time. Fixed
 * and minimum heights come from the parent's theme once, in each constructor. Animated values are
 * bound to refresh() with setOwner, so each animation step repaints its own widget. The static
 * Sparkline and ProfileRow helpers take plain values, so they can be called without a widget.
 */
#include "kit/stat_cards.h"

#include <QPainter>

#include "kit/qb_text.h"

namespace {


// The row's small pencil button.
class EditButton : public QBControl {
 public:
  // A square sized from the parent's statCards.editButton; clicking it runs the onEdit callback
  // given to the profile row.
  EditButton(std::function<void()> onEdit, QWidget* parent) : QBControl(parent) {
    setOnClick(std::move(onEdit));
    const int size = QBTheme::of(parent).statCards.editButton;
    setFixedSize(size, size);
    setToolTip(QStringLiteral("Edit"));
  }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override {
    const QBTheme& t = drawTheme();
    qbPaintIcon(p, box, QString::fromLatin1(qbicon::edit), t.statCards.editIcon, t.inkSoft);
  }
};

}  // namespace

// ---- StatTile

StatTile::StatTile(QString icon, QString value, QString label, QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _value(std::move(value)), _label(std::move(label)) {
  // Read once from the parent's theme; a later look change does not update this minimum.
  setMinimumHeight(QBTheme::of(parent).statCards.tileMinHeight);
}

void StatTile::setValue(const QString& value) {
  // An unchanged value neither stores nor repaints.
  if (value == _value) return;
  _value = value;
  refresh();
}

void StatTile::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBStatCardLook& look = t.statCards;
  const qreal r = look.tileRadius;
  // In the quorbi look tileSolidShadow is (3, 3). The tile shape shifted 3 px right and down is
  // filled in ink before the surface, which leaves a hard offset shadow. In other looks it is
  // unset and skipped.
  if (look.tileSolidShadow) p.fillPath(qbRoundedRect(box.translated(*look.tileSolidShadow), r), t.ink);
  p.fillPath(qbRoundedRect(box, r), t.surface);
  qbStrokeRoundedBox(p, box, r, look.outlineWidth, t.border);
  const QRectF inner = box.adjusted(look.tilePadX, look.tilePadY, -look.tilePadX, -look.tilePadY);
  const qreal icon = look.tileIcon;
  // The icon box is anchored to the top-right corner of the padded area, pushed 2 px beyond it to
  // the right and upward.
  qbPaintIcon(p, QRectF(inner.right() + 2 - icon, inner.top() - 2, icon, icon), _icon, icon, t.inkFaint);
  const QBTextStyle value = look.tileValue.withColor(t.ink);
  const QBTextStyle label = look.tileLabel.withColor(t.inkFaint);
  const qreal vh = QBText::lineHeight(value), lh = QBText::lineHeight(label);
  // Value and label are stacked against the bottom of the padded area. Example: with inner.bottom
  // 70, vh 24, tileGap 4 and lh 14, the value band starts at 28 and the label band at 56.
  const qreal top = inner.bottom() - vh - look.tileGap - lh;
  QBTextOptions o;
  o.align = Qt::AlignLeft | Qt::AlignVCenter;
  QBText::draw(p, QRectF(inner.left(), top, inner.width(), vh), value, _value, o);
  QBText::draw(p, QRectF(inner.left(), top + vh + look.tileGap, inner.width(), lh), label, _label, o);
}

// ---- Sparkline

Sparkline::Sparkline(QList<int> values, qreal height, QWidget* parent)
    : QBControl(parent), _values(std::move(values)), _height(height) {
  // The float height is truncated to int, and the policy lets the line stretch only horizontally.
  setFixedHeight(static_cast<int>(height));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Caches the colours, so setValues can tell a colour change from an unchanged list.
  _colors = colorsFor(QBTheme::of(parent));
}

Sparkline::Colors Sparkline::colorsFor(const QBTheme& t) {
  return {t.accentStrong, qbWithOpacity(t.accent, 0.35), qbWithOpacity(t.accent, 0)};
}

void Sparkline::setValues(const QList<int>& values) {
  // Colours are recomputed from the current theme. A theme change with the same values still
  // repaints, and _repaints counts each repaint that is asked for.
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
  // m starts at 1, so a list of zeros or negatives divides by 1, never by 0; positive values are
  // scaled against the largest.
  int m = 1;
  for (int v : values) m = std::max(m, v);
  for (qsizetype i = 0; i < n; ++i) {
    // Points are spread evenly from 0 to w; a single value sits at x 0.
    const qreal x = n == 1 ? 0 : static_cast<qreal>(i) * w / static_cast<qreal>(n - 1);
    // A 3 px margin is kept at the top and bottom. Example: with h 56 and a largest value of 10,
    // the value 10 maps to y 3, 5 to 28, and 0 to 53.
    const qreal y = h - 3 - (static_cast<qreal>(values[i]) / m) * (h - 6);
    pts.append({x, y});
  }
  return pts;
}

QPainterPath Sparkline::linePath(const QList<QPointF>& pts) {
  QPainterPath path;
  if (pts.isEmpty()) return path;
  path.moveTo(pts[0]);
  // Each step is a quadratic curve with the previous point as control, ending halfway to the next
  // point, which rounds the corners. The path would therefore stop at the last midpoint; the
  // lineTo below carries it on to the last point itself.
  for (qsizetype i = 1; i < pts.size(); ++i) path.quadTo(pts[i - 1], (pts[i - 1] + pts[i]) / 2);
  path.lineTo(pts.back());
  return path;
}

QPainterPath Sparkline::fillPath(const QPainterPath& line, qreal w, qreal h) {
  QPainterPath fill = line;
  // Closes the area under the line by going down to the bottom right and back along the bottom.
  // The line starts at x 0 and, with two or more points, ends at x w, so the area has no gaps.
  fill.lineTo(w, h);
  fill.lineTo(0, h);
  fill.closeSubpath();
  return fill;
}

void Sparkline::paintControl(QPainter& p, const QRectF& box) {
  // An empty list draws nothing, which also keeps pts.back() below from running on an empty list.
  if (_values.isEmpty()) return;
  const Colors c = colorsFor(drawTheme());
  p.save();
  // The end dot's radius in from each side, so the dot is drawn whole.
  constexpr qreal kDot = 3;
  p.translate(box.topLeft() + QPointF(kDot, 0));
  // The width is narrowed by one dot on each side. Example: in a 240 px box the points run from x
  // 3 to 237 in widget space.
  const qreal w = box.width() - 2 * kDot, h = box.height();
  const QList<QPointF> pts = points(_values, w, h);
  const QPainterPath line = linePath(pts);
  // The gradient runs over the full height, from fillTop (accent at 0.35) down to fully
  // transparent accent.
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
  setMinimumHeight(QBTheme::of(parent).statCards.ankiMinHeight);
}

void AnkiStatTile::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBStatCardLook& look = t.statCards;
  p.fillPath(qbRoundedRect(box, look.tileRadius), t.surfaceAlt);
  qbStrokeRoundedBox(p, box, look.tileRadius, look.outlineWidth, t.border);
  // The inset is 2 px larger on the right than on the left.
  const QRectF inner = box.adjusted(10, 10, -12, -10);
  const QRectF badge(inner.left(), inner.center().y() - look.ankiBadge / 2, look.ankiBadge, look.ankiBadge);
  // With a colour, the badge is that colour at ankiTintOpacity and the icon uses the full colour.
  // Without one, the badge is the sunken surface and the icon is soft ink.
  p.fillPath(qbRoundedRect(badge, look.ankiBadgeRadius),
             _color ? qbWithOpacity(*_color, look.ankiTintOpacity) : t.surfaceSunken);
  qbPaintIcon(p, badge, _icon, look.ankiIcon, _color.value_or(t.inkSoft));
  const QBTextStyle value = look.ankiValue.withColor(t.ink);
  const QBTextStyle label = look.ankiLabel.withColor(t.inkFaint);
  const qreal vh = QBText::lineHeight(value), lh = QBText::lineHeight(label);
  // Value and label, 1 px apart, are centred as one pair on the badge's middle and start 10 px
  // after it.
  const qreal x = badge.right() + 10, top = inner.center().y() - (vh + 1 + lh) / 2;
  QBText::draw(p, QRectF(x, top, inner.right() - x, vh), value, _value);
  QBText::draw(p, QRectF(x, top + vh + 1, inner.right() - x, lh), label, _label);
}

// ---- DistractionBarRow

DistractionBarRow::DistractionBarRow(int rank, QString label, QString durationText, qreal fraction, QWidget* parent)
    : QBControl(parent), _rank(rank), _label(std::move(label)), _duration(std::move(durationText)),
      _fraction(std::clamp(fraction, 0.0, 1.0)) {
  setFixedHeight(QBTheme::of(parent).statCards.barRowHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The initial fraction is clamped in the initializer and shown without animation; only
  // setFraction animates.
  _fraction.setOwner(this, [this] { refresh(); });
}

void DistractionBarRow::setFraction(qreal fraction) {
  // Values outside 0..1 are clamped, then animated over the look's barMs.
  _fraction.setTarget(std::clamp(fraction, 0.0, 1.0), drawTheme().statCards.barMs);
}

QColor DistractionBarRow::barColor(const QBTheme& t, int rank) {
  // Rank 1 gets the full accent; every other rank gets accent at barOpacity, which is 0.55 in dark
  // looks and 0.45 otherwise.
  if (rank == 1) return t.accent;
  return qbWithOpacity(t.accent, t.statCards.barOpacity);
}

void DistractionBarRow::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBStatCardLook& look = t.statCards;
  const qreal b = look.rankBadge;
  const QRectF badge(box.left(), box.top(), b, b);
  p.fillPath(qbRoundedRect(badge, look.rankRadius), t.surfaceAlt);
  qbStrokeRoundedBox(p, badge, look.rankRadius, 1, t.border);
  QBTextOptions centre;
  centre.align = Qt::AlignCenter;
  QBText::draw(p, badge, look.rank.withColor(t.inkSoft), QString::number(_rank), centre);
  const QBTextStyle duration = look.barDuration.withColor(t.ink);
  // Measured against the painter's device, so the width matches the metrics used when drawing.
  const qreal dw = QBText::width(duration, _duration, p.device());
  QBTextOptions right;
  right.align = Qt::AlignRight | Qt::AlignVCenter;
  // Right-aligned, in a box 1 px wider than the measured text, touching the right edge.
  QBText::draw(p, QRectF(box.right() - dw - 1, badge.top(), dw + 1, b), duration, _duration, right);
  const QBTextStyle label = look.barLabel.withWeight(_rank == 1 ? 700 : look.barLabel.weight).withColor(t.ink);
  // The label gets what is left after the badge, a 10 px gap, an 8 px gap and the duration,
  // floored at 0. Example: box 360, badge 20, duration 50 gives 360 - 20 - 10 - 8 - 50 - 1 = 271.
  QBText::draw(p, QRectF(badge.right() + 10, badge.top(), std::max<qreal>(0, box.width() - b - 10 - 8 - dw - 1), b),
               label, _label);
  const QRectF track(box.left(), badge.bottom() + 6, box.width(), look.trackHeight);
  p.save();
  // Clipping to the rounded track gives the square fill rectangle rounded ends as well.
  p.setClipPath(qbRoundedRect(track, look.trackRadius));
  p.fillRect(track, t.surfaceAlt);
  p.fillRect(QRectF(track.left(), track.top(), track.width() * _fraction.value(), track.height()), barColor(t, _rank));
  p.restore();
}

// ---- ProfileRow

ProfileRow::ProfileRow(ProfileRowValues profile, bool isActive, bool isNext, std::function<void()> onTap,
                       std::function<void()> onEdit, QWidget* parent)
    : QBControl(parent), _profile(std::move(profile)), _isActive(isActive), _isNext(isNext) {
  setOnClick(std::move(onTap));
  setFixedHeight(QBTheme::of(parent).statCards.profileRowHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A child widget; resizeEvent keeps it at the right edge.
  _edit = new EditButton(std::move(onEdit), this);
  _hover.setOwner(this, [this] { refresh(); });
}

QString ProfileRow::summary(const ProfileRowValues& profile) {
  // Example: 25 and 5 minutes with 3 terms give "Study 25m · Break 5m · 3 words". With 1 term it
  // reads "word", and with 0 terms that part is left out.
  QStringList parts{QStringLiteral("Study %1m").arg(profile.studyMinutes), QStringLiteral("Break %1m").arg(profile.breakMinutes)};
  const qsizetype n = profile.allowedTermCount;
  if (n > 0) parts << QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("word") : QStringLiteral("words"));
  return parts.join(QStringLiteral(" \u00B7 "));
}

void ProfileRow::onStateChanged() {
  _hover.setTarget(hovered() ? 1 : 0, drawTheme().statCards.profileHoverMs);
  refresh();
}

// Placed 8 px from the right edge and centred vertically; the integer division can drop half a
// pixel.
void ProfileRow::resizeEvent(QResizeEvent*) { _edit->move(width() - 8 - _edit->width(), (height() - _edit->height()) / 2); }

void ProfileRow::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBStatCardLook& look = t.statCards;
  // A highlighted row uses a fixed accent tint, so the hover fade only shows on plain rows.
  const bool highlighted = _isActive || _isNext;
  const QColor fill = highlighted ? qbWithOpacity(t.accent, look.profileHighlightOpacity)
                                  : qbLerpColor(t.surface, t.surfaceAlt, _hover.value());
  p.fillPath(qbRoundedRect(box, look.profileRadius), fill);
  qbStrokeRoundedBox(p, box, look.profileRadius, 1, highlighted ? t.accentStrong : t.border);
  const QRectF inner = box.adjusted(12, 10, -8, -10);
  // Active takes precedence over next when both flags are set.
  const char* icon = _isActive ? qbicon::checkCircle : _isNext ? qbicon::schedule : qbicon::circleOutline;
  const qreal is = look.profileIcon;
  qbPaintIcon(p, QRectF(inner.left(), inner.center().y() - is / 2, is, is), QString::fromLatin1(icon), is,
              highlighted ? t.accentStrong : t.inkFaint);
  const qreal x = inner.left() + is + 10;
  // The text stops before the edit button's width plus 8 px.
  const qreal textRight = inner.right() - look.editButton - 8;
  const QBTextStyle title = look.profileName.withColor(t.ink);
  const QBTextStyle sub = look.profileSummary.withColor(t.inkSoft);
  const qreal th = QBText::lineHeight(title), sh = QBText::lineHeight(sub);
  const qreal top = inner.center().y() - (th + 2 + sh) / 2;
  const QBTextStyle badge = look.profileBadge.withColor(t.controls.onSelected);
  const qreal badgeW = _isNext ? QBText::width(badge, QStringLiteral("NEXT SESSION"), p.device()) + 12 : 0;
  // Room for the badge and an 8 px gap is taken from the name first. Example: 200 px of text width
  // with an 80 px badge leaves the name 112 px.
  const qreal nameMax = std::max<qreal>(0, textRight - x - (_isNext ? badgeW + 8 : 0));
  // The name takes its measured width when that fits, so the badge starts right after the name,
  // not at a fixed column.
  const qreal nameW = std::min(nameMax, QBText::width(title, _profile.name, p.device()));
  QBText::draw(p, QRectF(x, top, nameW + 0.5, th), title, _profile.name);
  if (_isNext) {
    // The badge is its text line height plus 4 px tall, centred on the name line.
    const QRectF b(x + nameW + 8, top + (th - (QBText::lineHeight(badge) + 4)) / 2, badgeW, QBText::lineHeight(badge) + 4);
    p.fillPath(qbRoundedRect(b, 6), t.accent);
    QBTextOptions c;
    c.align = Qt::AlignCenter;
    QBText::draw(p, b, badge, QStringLiteral("NEXT SESSION"), c);
  }
  // The summary line sits 2 px below the name and may run all the way to textRight, since it has
  // no badge.
  QBText::draw(p, QRectF(x, top + th + 2, textRight - x, sh), sub, summary(_profile));
}
