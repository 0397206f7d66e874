#include "home_controls.h"

#include <QPainter>
#include <QPainterPath>

namespace {
QColor argb(quint32 v) { return QColor::fromRgba(v); }
}  // namespace

HomeLook HomeLook::fromTheme(const QBTheme& t) {
  HomeLook l;
  l.name = qbThemeModeName(t.mode);
  l.accent = t.accent;
  l.background = t.background;
  l.surface = t.surface;
  l.border = t.border;
  l.ink = t.ink;
  l.inkSoft = t.inkSoft;
  l.inkFaint = t.inkFaint;
  l.success = t.success;
  l.warning = t.warning;
  l.danger = t.danger;
  return l;
}

QBTheme HomeLook::themeFor(const QString& name) {
  if (name == QLatin1String("linenDark")) return QBTheme::linenDark();
  if (name == QLatin1String("quorbi")) return QBTheme::quorbi();
  return QBTheme::linenLight();
}

HomeLook HomeLook::forName(const QString& name) { return fromTheme(themeFor(name)); }

QFont homeFont(const QString& family, qreal pixelSize, int weight, qreal letterSpacing, bool tabular) {
  QFont f(family);
  f.setPixelSize(qMax(1, qRound(pixelSize)));
  f.setWeight(QFont::Weight(weight));
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  (void)tabular;  // Qt 6.4 sets no OpenType features; the clock font keeps its own figures
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

HomeButton::HomeButton(Shape shape, QColor color, QString icon, QString text, std::function<void()> onPressed,
                       QWidget* parent)
    : QAbstractButton(parent), _shape(shape), _color(color), _icon(std::move(icon)) {
  if (shape == Shape::label) {
    setText(text);
    setAccessibleName(text);
  } else {
    setToolTip(text);
    setAccessibleName(text);
  }
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  if (onPressed) connect(this, &QAbstractButton::clicked, this, [cb = std::move(onPressed)] { cb(); });
}

void HomeButton::setLook(const HomeLook& look) {
  _look = look;
  update();
}

void HomeButton::setColor(QColor color) {
  if (_color == color) return;
  _color = color;
  update();
}

void HomeButton::setFade(qreal opacity) {
  if (qFuzzyCompare(_fade, opacity)) return;
  _fade = opacity;
  setAttribute(Qt::WA_TransparentForMouseEvents, opacity < 0.05);
  update();
}

QSize HomeButton::sizeHint() const {
  switch (_shape) {
    case Shape::icon: return {40, 40};
    case Shape::windowControl: return {44, 28};
    case Shape::label: break;
  }
  const QFontMetrics fm(homeFont(QStringLiteral("Nunito"), 15, 700));
  return {fm.horizontalAdvance(text()) + 44, 52};
}

void HomeButton::enterEvent(QEnterEvent*) {
  _hovered = true;
  update();
}
void HomeButton::leaveEvent(QEvent*) {
  _hovered = false;
  update();
}

void HomeButton::paintEvent(QPaintEvent*) {
  if (_fade <= 0.001) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(_fade);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);

  if (_shape == Shape::windowControl) {
    QColor bg = Qt::transparent;
    if (_hovered) bg = _closeKind ? argb(0xFFE5484D) : QColor(255, 255, 255, 40);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(box, 8, 8);
    _paintIcon(p, box, _hovered && _closeKind ? QColor(Qt::white) : _look.ink);
    return;
  }

  const bool primary = _color.rgba() == kAccentColor;
  const bool danger = _color.rgba() == kDangerColor;
  QColor fill = _color;
  QColor ink = _look.ink;
  if (primary) ink = argb(0xFF3A3014);
  else if (danger) ink = Qt::white;
  else fill = _look.isDark() ? QColor(255, 255, 255, 30) : _color;
  if (isDown()) fill = fill.darker(110);
  else if (_hovered) fill = fill.lighter(104);

  const qreal radius = _shape == Shape::icon ? 12 : 14;
  const qreal outline = _look.outline();
  if (_look.isQuorbi()) {  // solid ink shadow down and to the right
    p.setPen(Qt::NoPen);
    p.setBrush(_look.border);
    p.drawRoundedRect(box.adjusted(2, 2, 0, 0), radius, radius);
  }
  const QRectF face = _look.isQuorbi() ? box.adjusted(0, 0, -2, -2) : box;
  p.setPen(QPen(_look.isQuorbi() ? _look.border : QColor(_look.border.red(), _look.border.green(), _look.border.blue(), 160),
                _look.isQuorbi() ? 2.0 : outline));
  p.setBrush(fill);
  p.drawRoundedRect(face, radius, radius);

  if (_shape == Shape::icon) {
    _paintIcon(p, face, ink);
    return;
  }
  p.setPen(ink);
  p.setFont(homeFont(QStringLiteral("Nunito"), 15, 700));
  p.drawText(face, Qt::AlignCenter, text());
}

void HomeButton::_paintIcon(QPainter& p, const QRectF& box, const QColor& ink) const {
  const QPointF c = box.center();
  p.save();
  p.setPen(QPen(ink, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QRectF r(c.x() - 8, c.y() - 8, 16, 16);
  if (_icon == QLatin1String("reset")) {
    p.drawArc(r, 60 * 16, 290 * 16);
    p.drawLine(QPointF(r.right() - 1, r.top() + 1), QPointF(r.right() - 1, r.top() + 5));
    p.drawLine(QPointF(r.right() - 1, r.top() + 1), QPointF(r.right() - 5, r.top() + 1));
  } else if (_icon == QLatin1String("customize")) {
    for (int i = 0; i < 3; ++i) {
      const qreal y = r.top() + 3 + i * 5;
      p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
      p.drawEllipse(QPointF(r.left() + 4 + i * 4, y), 1.8, 1.8);
    }
  } else if (_icon == QLatin1String("stats")) {
    p.drawLine(QPointF(r.left() + 2, r.bottom()), QPointF(r.left() + 2, r.top() + 8));
    p.drawLine(QPointF(c.x(), r.bottom()), QPointF(c.x(), r.top() + 2));
    p.drawLine(QPointF(r.right() - 2, r.bottom()), QPointF(r.right() - 2, r.top() + 5));
  } else if (_icon == QLatin1String("popout")) {
    p.drawRoundedRect(r.adjusted(0, 3, -3, 0), 2, 2);
    p.drawLine(QPointF(c.x(), c.y()), QPointF(r.right(), r.top()));
    p.drawLine(QPointF(r.right() - 5, r.top()), QPointF(r.right(), r.top()));
    p.drawLine(QPointF(r.right(), r.top()), QPointF(r.right(), r.top() + 5));
  } else if (_icon == QLatin1String("invite")) {
    p.drawEllipse(QPointF(c.x() - 2, r.top() + 4), 3.5, 3.5);
    p.drawArc(QRectF(r.left() - 1, r.top() + 9, 14, 12), 0, 180 * 16);
    p.drawLine(QPointF(r.right() - 1, r.top() + 4), QPointF(r.right() - 1, r.top() + 10));
    p.drawLine(QPointF(r.right() - 4, r.top() + 7), QPointF(r.right() + 2, r.top() + 7));
  } else if (_icon == QLatin1String("end")) {
    p.drawRoundedRect(r.adjusted(3, 3, -3, -3), 2, 2);
  } else if (_icon == QLatin1String("minimize")) {
    p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
  } else if (_icon == QLatin1String("maximize")) {
    p.drawRect(QRectF(c.x() - 5, c.y() - 5, 10, 10));
  } else if (_icon == QLatin1String("close")) {
    p.drawLine(QPointF(c.x() - 5, c.y() - 5), QPointF(c.x() + 5, c.y() + 5));
    p.drawLine(QPointF(c.x() + 5, c.y() - 5), QPointF(c.x() - 5, c.y() + 5));
  }
  p.restore();
}
