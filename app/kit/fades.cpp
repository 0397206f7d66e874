/*
 * Fades widgets in and out. QBFade is a child object of its target that animates a
 * QGraphicsOpacityEffect placed on the target, and a new fade replaces the current one, starting
 * from its opacity. A fade-in removes the effect when done; a fade-out leaves the widget at zero
 * opacity. qbFadeAway fades out a snapshot of a widget, and ControllerFade maps an animation
 * controller's value to the opacity of the child it wraps.
 */
#include "kit/fades.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>

// ---- QBFade

QBFade::QBFade(QWidget* target, bool in, qint64 durationMs, std::function<void()> done)
    : QObject(target), _target(target) {
  qreal from = in ? 0 : 1;
  // Starting from the shown opacity means an interrupted fade continues from where it is instead
  // of jumping.
  if (auto* shown = qobject_cast<QGraphicsOpacityEffect*>(target->graphicsEffect())) from = shown->opacity();
  delete of(target);
  _effect = new QGraphicsOpacityEffect(target);
  target->setGraphicsEffect(_effect);  // deletes an effect left by a replaced fade
  _value.setOwner(this, [this] {
    if (_effect) _effect->setOpacity(_value.value());
  });
  // Both the value and the effect get the start opacity at once, so no frame shows the old
  // opacity.
  _value.jumpTo(from);
  _effect->setOpacity(from);
  _value.animateTo(in ? 1 : 0, durationMs, qbKitCurve(), [this, in, done = std::move(done)] {
    // Only an effect still installed by this fade is removed.
    if (in && _effect && _target->graphicsEffect() == _effect) _target->setGraphicsEffect(nullptr);
    deleteLater();
    if (done) done();
  });
}

QBFade* QBFade::of(const QWidget* target) {
  for (QObject* child : target->children())
    if (auto* fade = dynamic_cast<QBFade*>(child); fade && fade->_effect) return fade;
  return nullptr;
}

void QBFade::run(QWidget* target, bool in, qint64 durationMs, std::function<void()> done) {
  new QBFade(target, in, durationMs, std::move(done));
}

void QBFade::stop(QWidget* target) {
  QBFade* fade = of(target);
  if (!fade) return;
  // The effect is cleared only if it is still the target's.
  if (fade->_effect && target->graphicsEffect() == fade->_effect) target->setGraphicsEffect(nullptr);
  delete fade;
}

qreal QBFade::opacityOf(const QWidget* target) {
  const QBFade* fade = of(target);
  // A widget without a fade reports 1, whatever other effect it carries.
  return fade ? fade->_value.value() : 1.0;
}

namespace {

class FadingPicture : public QWidget {
 public:
  FadingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), _picture(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(QPointF(0, 0), _picture); }

 private:
  QPixmap _picture;
};

}  // namespace

void qbFadeAway(QWidget* source, QWidget* parent, QWidget* below, qreal from, qint64 durationMs,
                std::function<void()> gone) {
  auto* picture = new FadingPicture(source->grab(), parent);
  picture->setGeometry(QRect(source->mapTo(parent, QPoint()), source->size()));
  if (below) picture->stackUnder(below);
  auto* effect = new QGraphicsOpacityEffect(picture);
  // QBFade::run reads this effect's opacity as its start, so the fade begins at `from`.
  effect->setOpacity(from);
  picture->setGraphicsEffect(effect);
  picture->show();
  QBFade::run(picture, false, durationMs, [picture, gone = std::move(gone)] {
    picture->hide();
    picture->deleteLater();
    if (gone) gone();
  });
}

// ---- ControllerFade

ControllerFade::ControllerFade(QBAnimationController* controller, QWidget* child, QWidget* parent)
    : QWidget(parent), _controller(controller), _effect(new QGraphicsOpacityEffect(this)) {
  setGraphicsEffect(_effect);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  if (child) l->addWidget(child);
  QSizePolicy sp = sizePolicy();
  // The widget keeps its room while hidden, so hiding a faded child does not collapse the layout.
  sp.setRetainSizeWhenHidden(true);
  setSizePolicy(sp);
  if (controller) connect(controller, &QBAnimationController::valueChanged, this, [this] { _apply(); });
  _apply();
}

qreal ControllerFade::opacityFor(qreal value) {
  // Value 0 gives opacity 1 and value 1 gives 0, along the ease curve. Without a controller the
  // value is 0, so the child stays fully shown.
  return std::clamp(1.0 - qbEaseCurve().valueForProgress(std::clamp(value, 0.0, 1.0)), 0.0, 1.0);
}

void ControllerFade::_apply() {
  _opacity = opacityFor(_controller ? _controller->value() : 0);
  _effect->setOpacity(_opacity);
  // Below 5 % the child is out of the way: pointer events reach what lies behind.
  setVisible(_opacity >= 0.05);
}
