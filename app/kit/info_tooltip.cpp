#include "kit/info_tooltip.h"

#include <QPainter>

#include "kit/qb_text.h"

// ---- InfoTooltip

namespace {

class InfoTipBox : public QWidget {
 public:
  InfoTipBox(const QString& message, const QBTheme& t) : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    _message = message;
    _style = QBTextStyle::plain(t.textStyles.body.family, 12, 500, 1.35, t.controls.tipText);
    _fill = t.controls.tipFill;
    _shadow = t.controls.tipShadow;
    const QSizeF s = QBText::measure(_style, message, 280, QBTextOptions::paragraph(), this);
    resize(static_cast<int>(std::ceil(s.width())) + 24 + 2 * kShadow, static_cast<int>(std::ceil(s.height())) + 20 + 2 * kShadow);
  }
  static constexpr int kShadow = 16;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    qbPaintShadow(p, box, 8, {_shadow, {0, 4}, 12, 0});
    p.fillPath(qbRoundedRect(box, 8), _fill);
    QBText::draw(p, box.adjusted(12, 10, -12, -10), _style, _message, QBTextOptions::paragraph(Qt::AlignLeft | Qt::AlignTop));
  }

 private:
  QString _message;
  QBTextStyle _style;
  QColor _fill, _shadow;
};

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
        if (!_tip) _tip = new InfoTipBox(_message, drawTheme());
        // Below the icon, centred on it. The window, shadow margin included, keeps clear of the
        // icon: over it, it would take the pointer off the icon, and so hide itself.
        const QPoint below = mapToGlobal(QPoint(width() / 2, height() + 1));
        _tip->move(below.x() - _tip->width() / 2, below.y());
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
      _tip = new InfoTipBox(_message, drawTheme());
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
