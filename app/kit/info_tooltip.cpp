#include "kit/info_tooltip.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "kit/qb_text.h"

// ---- InfoTooltip

namespace {

class InfoTipBox : public QWidget {
 public:
  // `seeThrough`: the screen shows a window's translucent parts as such (a compositing manager
  // runs). Where it does not, they would show black: the window is opaque then, cut to the
  // box, which casts no shadow and hides what lies beneath.
  InfoTipBox(const QString& message, const QBTheme& t, bool seeThrough)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), _seeThrough(seeThrough) {
    if (seeThrough) setAttribute(Qt::WA_TranslucentBackground);
    else setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    _message = message;
    _style = QBTextStyle::plain(t.textStyles.body.family, 12, 500, 1.35, t.controls.tipText);
    _fill = t.controls.tipFill;
    _shadow = t.controls.tipShadow;
    const QSizeF s = QBText::measure(_style, message, 280, QBTextOptions::paragraph(), this);
    resize(static_cast<int>(std::ceil(s.width())) + 24 + 2 * kShadow, static_cast<int>(std::ceil(s.height())) + 20 + 2 * kShadow);
    if (!seeThrough) setMask(qbRoundedRegion(rect().adjusted(kShadow, kShadow, -kShadow, -kShadow), 8));
  }
  static constexpr int kShadow = 16;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    if (_seeThrough) {
      qbPaintShadow(p, box, 8, {_shadow, {0, 4}, 12, 0});
      p.fillPath(qbRoundedRect(box, 8), _fill);
    } else {
      p.fillRect(box, QColor(_fill.rgb()));  // the mask rounds it
    }
    QBText::draw(p, box.adjusted(12, 10, -12, -10), _style, _message, QBTextOptions::paragraph(Qt::AlignLeft | Qt::AlignTop));
  }

 private:
  QString _message;
  QBTextStyle _style;
  QColor _fill, _shadow;
  bool _seeThrough;
};

// Only an X11 screen may lack a compositing manager. There the box's window is see-through
// where the window of its icon is: the platform makes that one so only while one runs.
bool seeThroughWindows(const QWidget* icon) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  return icon->window()->testAttribute(Qt::WA_TranslucentBackground);
}

// Below the icon, centred on it, or above it where the screen has no room below; moved in
// sideways at the screen's edges. The window, shadow margin included, keeps clear of the icon:
// over it, it would take the pointer off the icon, and so hide itself.
QPoint tipPlace(const QWidget* icon, QSize size) {
  const QPoint top = icon->mapToGlobal(QPoint(icon->width() / 2, 0));
  QPoint at(top.x() - size.width() / 2, top.y() + icon->height() + 1);
  const QScreen* screen = QGuiApplication::screenAt(top);
  if (!screen) screen = icon->screen();
  if (!screen) return at;
  const QRect area = screen->availableGeometry();
  const int above = top.y() - 1 - size.height();
  const int roomBelow = area.bottom() + 1 - at.y(), roomAbove = top.y() - 1 - area.top();
  if (size.height() > roomBelow && roomAbove > roomBelow) at.setY(std::max(above, area.top()));
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
  return at;
}

}  // namespace

InfoTooltip::InfoTooltip(QString message, QWidget* parent) : QBControl(parent), _message(std::move(message)) {
  setFixedSize(14, 14);
}

InfoTooltip::~InfoTooltip() {
  if (_pending) QBAnimationClock::current().cancel(_pending);
  if (_hideAt) QBAnimationClock::current().cancel(_hideAt);
  delete _tip.data();
}

void InfoTooltip::onStateChanged() {
  setCursor(Qt::WhatsThisCursor);
  auto& clock = QBAnimationClock::current();
  if (hovered()) {
    if (!_pending && !tipShown()) {
      _pending = clock.schedule(200, this, [this] {
        _pending = 0;
        if (!hovered()) return;
        if (!_tip) _tip = new InfoTipBox(_message, drawTheme(), seeThroughWindows(this));
        _tip->move(tipPlace(this, _tip->size()));
        _tip->show();
        _hideAt = QBAnimationClock::current().schedule(6000, this, [this] {
          _hideAt = 0;
          if (_tip) _tip->hide();
        });
      });
    }
  } else {
    if (_pending) clock.cancel(_pending);
    _pending = 0;
    if (_tip) _tip->hide();
  }
  refresh();
}

void InfoTooltip::onLookChanged() {
  // The box is made in a look: a shown one is made again in the new look, in its place.
  if (_tip) {
    const bool shown = _tip->isVisible();
    const QPoint at = _tip->pos();
    delete _tip.data();
    if (shown) {
      _tip = new InfoTipBox(_message, drawTheme(), seeThroughWindows(this));
      _tip->move(at);
      _tip->show();
    }
  }
  QBControl::onLookChanged();
}

void InfoTooltip::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  qbPaintIcon(p, box, QString::fromLatin1(qbicon::help), 14, hovered() ? t.ink : t.inkSoft);
}
