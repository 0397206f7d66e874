#include "home_screen.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEasingCurve>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

#include "home/home_layout.h"
#include "linen_wallpaper.h"

namespace {

QColor withAlpha(QColor c, qreal opacity) {
  c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
  return c;
}

// The standard ease of the kit, (0.25, 0.1) (0.25, 1.0).
double ease(double t) {
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1, 1));
    return c;
  }();
  return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

QColor toneColor(const HomeLook& look, home::StatusTone tone) {
  switch (tone) {
    case home::StatusTone::danger: return look.danger;
    case home::StatusTone::warning: return look.warning;
    case home::StatusTone::success: return look.success;
    case home::StatusTone::info: break;
  }
  return look.inkSoft;
}

// Where the app's assets sit: beside the executable, else under the working folder.
QString assetPath(const QString& relative) {
  const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + relative;
  if (QFileInfo::exists(beside)) return beside;
  return QDir::current().filePath(relative);
}

void paintProgressBar(QPainter& p, const QRectF& bar, double progress, const HomeLook& look, qreal opacity) {
  p.save();
  p.setOpacity(opacity);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(look.ink, look.isDark() ? 0.16 : 0.1));
  p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
  QRectF fill = bar;
  fill.setWidth(bar.width() * std::clamp(progress, 0.0, 1.0));
  if (fill.width() > 0.5) {
    QLinearGradient g(bar.topLeft(), bar.topRight());
    g.setColorAt(0, look.accent);
    g.setColorAt(1, look.isQuorbi() ? look.border : look.warning);
    p.setBrush(g);
    p.drawRoundedRect(fill, bar.height() / 2, bar.height() / 2);
  }
  p.restore();
}

void paintFrost(QPainter& p, const QRectF& box, qreal radius, const HomeLook& look, qreal opacity, qreal fillOpacity) {
  if (opacity <= 0.001) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (look.isQuorbi()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(look.border, opacity));
    p.drawRoundedRect(box.translated(4, 4), radius, radius);
    p.setPen(QPen(withAlpha(look.border, opacity), 2.5));
  } else {
    for (int i = 3; i >= 1; --i) {  // a soft shadow below the card
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, int(10 * opacity)));
      p.drawRoundedRect(box.adjusted(-i, -i + 4, i, i + 6), radius + i, radius + i);
    }
    p.setPen(QPen(withAlpha(look.isDark() ? QColor(255, 255, 255, 40) : QColor(255, 255, 255, 150), opacity), 1));
  }
  p.setBrush(withAlpha(look.surface, fillOpacity));
  p.drawRoundedRect(box, radius, radius);
  p.restore();
}

void paintPill(QPainter& p, const QRectF& r, const QString& text, bool active, const HomeLook& look, qreal opacity) {
  p.save();
  p.setOpacity(opacity);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(active ? (look.isQuorbi() ? look.border : withAlpha(look.accent, 1)) : withAlpha(look.border, 0.9),
                look.isQuorbi() ? 2 : 1));
  p.setBrush(active ? withAlpha(look.accent, look.isDark() ? 0.3 : 0.45) : withAlpha(look.surface, 0.4));
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2, r.height() / 2);
  p.setPen(active ? look.ink : look.inkSoft);
  p.setFont(homeFont(QStringLiteral("Nunito"), 12, 700, 0.4));
  p.drawText(r, Qt::AlignCenter, text);
  p.restore();
}

}  // namespace

// 16 % black over the whole background.
class ShadeLayer : public QWidget {
 public:
  explicit ShadeLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent* e) override { QPainter(this).fillRect(e->rect(), QColor(0, 0, 0, 41)); }
};

// ---- the main panel of the full layout ----

class MainPanelView : public QWidget {
 public:
  explicit MainPanelView(HomeScreen* screen) : QWidget(screen), _screen(screen) {
    setAttribute(Qt::WA_NoSystemBackground);
    _icon.load(assetPath(QStringLiteral("assets/quorbi-focus-icon.png")));
  }

  // The panel's rectangles relative to the panel.
  void setRects(const home::MainPanelRects& r) {
    _r = r;
    const QPointF o = -r.panel.topLeft();
    for (QRectF* rect : {&_r.header, &_r.icon, &_r.titles, &_r.guardPill, &_r.studyPill, &_r.breakPill, &_r.slot,
                         &_r.progress, &_r.footer, &_r.status})
      rect->translate(o);
    for (QRectF& b : _r.buttons) b.translate(o);
  }
  const home::MainPanelRects& rects() const { return _r; }
  void updateProgress() { update(_r.progress.toAlignedRect().adjusted(-2, -2, 2, 2)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const HomeLook& look = _screen->_look;
    const HomeTimerState& s = _screen->_state;
    const qreal o = 1 - ease(_screen->_unfocusValue);
    paintFrost(p, QRectF(rect()).adjusted(1, 1, -1, -1), 20, look, o, 0.65 * o + (look.isQuorbi() ? 0.25 * o : 0));
    const qreal fade = o;
    if (fade <= 0.01) return;
    p.setOpacity(fade);

    // Header.
    if (!_icon.isNull()) p.drawPixmap(_r.icon.toRect(), _icon);
    p.setPen(withAlpha(look.ink, 0.55));
    p.setFont(homeFont(QStringLiteral("Nunito"), 11, 600, 1.54));
    p.drawText(QRectF(_r.titles.left(), _r.titles.top() + 2, _r.titles.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("QUORBI FOCUS"));
    p.setPen(look.ink);
    p.setFont(homeFont(QStringLiteral("Quicksand"), 22, 600, -0.4));
    p.drawText(QRectF(_r.titles.left(), _r.titles.top() + 16, _r.titles.width(), 28), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Ridiz Ediz"));
    const bool guard = _screen->_config.monitorEnabled;
    paintPill(p, _r.guardPill, guard ? QStringLiteral("Guard on") : QStringLiteral("Pomodoro only"), guard, look, fade);

    // Mode pills.
    paintPill(p, _r.studyPill, QStringLiteral("Study"), s.mode == TimerMode::study, look, fade);
    paintPill(p, _r.breakPill, QStringLiteral("Break"), s.mode == TimerMode::focusBreak, look, fade);

    // Progress block.
    const QRectF bar(_r.progress.left(), _r.progress.top() + 4, _r.progress.width(), 6);
    paintProgressBar(p, bar, _screen->_tickProgress, look, fade);
    p.setPen(withAlpha(look.ink, 0.55));
    p.setFont(homeFont(QStringLiteral("Nunito"), 12, 500));
    const QRectF caption(_r.progress.left(), bar.bottom() + 6, _r.progress.width(), 17);
    p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, home::progressLabel(_screen->_tickProgress, s.mode));
    p.drawText(caption, Qt::AlignRight | Qt::AlignVCenter, home::blockLabel(s.appStudyBlocks));

    // Footer and status line.
    p.setPen(look.ink);
    p.setFont(homeFont(QStringLiteral("Nunito"), 14, 600));
    p.drawText(_r.footer, Qt::AlignHCenter | Qt::AlignVCenter, home::footerText(s.running));
    const FocusConfig& config = _screen->_config;
    if (home::statusLineShowsGuard(config, s.running, s.mode)) {
      const home::StatusTone tone = home::statusTone(s.status);
      const QColor color = toneColor(look, tone);
      const QFont font = homeFont(QStringLiteral("Nunito"), 12, 600);
      const QFontMetricsF fm(font);
      const QString text = fm.elidedText(s.status, Qt::ElideRight, _r.status.width() - 24);
      const double textWidth = fm.horizontalAdvance(text);
      const double left = _r.status.center().x() - (textWidth + 20) / 2;
      const QRectF iconBox(left, _r.status.top() + 1, 14, 14);
      p.setPen(QPen(color, 1.5));
      p.setBrush(Qt::NoBrush);
      switch (tone) {
        case home::StatusTone::danger:  // a bell
          p.drawArc(iconBox.adjusted(2, 1, -2, 2), 0, 180 * 16);
          p.drawLine(QPointF(iconBox.left() + 2, iconBox.center().y() + 2), QPointF(iconBox.right() - 2, iconBox.center().y() + 2));
          p.drawPoint(QPointF(iconBox.center().x(), iconBox.bottom()));
          break;
        case home::StatusTone::warning:  // a timer
          p.drawEllipse(iconBox.adjusted(1, 2, -1, 0));
          p.drawLine(iconBox.center() + QPointF(0, 1), iconBox.center() + QPointF(0, -3));
          break;
        case home::StatusTone::success:  // a check
          p.drawLine(QPointF(iconBox.left() + 2, iconBox.center().y()), QPointF(iconBox.left() + 6, iconBox.bottom() - 3));
          p.drawLine(QPointF(iconBox.left() + 6, iconBox.bottom() - 3), QPointF(iconBox.right() - 1, iconBox.top() + 3));
          break;
        case home::StatusTone::info:
          p.drawEllipse(iconBox.adjusted(1, 1, -1, -1));
          p.drawLine(iconBox.center() + QPointF(0, -0.5), iconBox.center() + QPointF(0, 3));
          p.drawPoint(iconBox.center() + QPointF(0, -3));
          break;
      }
      p.setPen(color);
      p.setFont(font);
      p.drawText(QRectF(iconBox.right() + 6, _r.status.top(), textWidth + 2, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
    } else {
      p.setPen(withAlpha(look.ink, 0.55));
      p.setFont(homeFont(QStringLiteral("Nunito"), 12, 500));
      const QFontMetricsF fm(p.font());
      QString text = home::guardHintText(config);
      if (fm.horizontalAdvance(text) > _r.status.width() * 2) text = fm.elidedText(text, Qt::ElideRight, _r.status.width() * 2);
      p.drawText(_r.status, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    }
  }

 private:
  HomeScreen* _screen;
  home::MainPanelRects _r;
  QPixmap _icon;
};

// ---- the big timer, in its own layer so that it can dock ----

class TimerLayer : public QWidget {
 public:
  explicit TimerLayer(HomeScreen* screen) : QWidget(screen), _screen(screen) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    _font = homeFont(QStringLiteral("Quicksand"), 116, 600, -4.64, true);
  }

  // The box the text draws in, as placed now.
  QRectF textBox() const {
    if (!_screen->_timerSlotRect) return {};
    const QRectF slot = *_screen->_timerSlotRect;
    const auto place = home::floatingTimerPlacement(_screen->width(), slot, _screen->_dockValue);
    const QPointF c = slot.center() + place.offset;
    const QFontMetricsF fm(_font);
    const double w = std::max(slot.width(), fm.horizontalAdvance(_screen->_tickText) + 40) * place.scale;
    const double h = std::max(slot.height(), fm.height()) * place.scale;
    return QRectF(c.x() - w / 2, c.y() - h / 2, w, h);
  }

  void tick() { update(textBox().toAlignedRect().adjusted(-4, -4, 4, 4)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!_screen->_timerSlotRect) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF slot = *_screen->_timerSlotRect;
    const auto place = home::floatingTimerPlacement(_screen->width(), slot, _screen->_dockValue);
    p.translate(slot.center() + place.offset);
    p.scale(place.scale, place.scale);
    p.setFont(_font);
    p.setPen(_screen->_state.running ? _screen->_look.ink : _screen->_look.inkSoft);
    const QRectF box(-slot.width() / 2 - 200, -slot.height() / 2, slot.width() + 400, slot.height());
    p.drawText(box, Qt::AlignCenter, _screen->_tickText);
  }

 private:
  HomeScreen* _screen;
  QFont _font;
};

// ---- the compact timer panel ----

class CompactPanelView : public QWidget {
 public:
  explicit CompactPanelView(HomeScreen* screen) : QWidget(screen), _screen(screen) {
    setAttribute(Qt::WA_NoSystemBackground);
  }

  void updateTick() {
    const auto r = home::compactRects(size());
    update(r.time.united(r.progress).toAlignedRect().adjusted(-2, -2, 2, 2));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const HomeLook& look = _screen->_look;
    const auto r = home::compactRects(size());
    const qreal radius = _screen->_transparentWindow ? 22 : 20;
    if (_screen->_transparentWindow) {
      paintFrost(p, r.panel.adjusted(1, 1, look.isQuorbi() ? -5 : -1, look.isQuorbi() ? -5 : -1), radius, look, 1, 0.92);
    } else {  // the window's own outline is rounded: fill it whole
      p.fillRect(rect(), look.surface);
      if (look.isQuorbi()) {
        p.setPen(QPen(look.border, 2.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 22, 22);
      }
    }
    p.setPen(look.inkSoft);
    p.setFont(homeFont(QStringLiteral("Nunito"), 11, 600, 1.5));
    p.drawText(r.mode, Qt::AlignCenter, home::compactModeLabel(_screen->_state.mode));
    p.setPen(look.ink);
    p.setFont(homeFont(QStringLiteral("Quicksand"), 38, 600, -1.52, true));
    p.drawText(r.time, Qt::AlignCenter, _screen->_tickText);
    paintProgressBar(p, r.progress, _screen->_tickProgress, look, 1);
  }

 private:
  HomeScreen* _screen;
};

// ---- the toast ----

class ToastView : public QWidget {
 public:
  ToastView(QWidget* parent, const QString& text, const HomeLook& look, std::function<void(ToastView*)> done)
      : QWidget(parent), _text(text), _look(look) {
    setObjectName(QStringLiteral("toast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text);
    _fade.setStartValue(0.0);
    _fade.setEndValue(1.0);
    _fade.setDuration(180);
    connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      _opacity = v.toDouble();
      update();
    });
    _fade.start();
    QTimer::singleShot(180 + home::kToastMs, this, [this, done = std::move(done)] {
      _fade.setDirection(QAbstractAnimation::Backward);
      connect(&_fade, &QVariantAnimation::finished, this, [this, done] { done(this); });
      _fade.start();
    });
    const QFontMetrics fm(homeFont(QStringLiteral("Nunito"), 13, 600));
    const int maxWidth = std::max(160, parent->width() - 48);
    const QRect textRect = fm.boundingRect(QRect(0, 0, std::min(maxWidth, 460) - 32, 1000), Qt::TextWordWrap, text);
    const QSize size(std::min(maxWidth, textRect.width() + 32), textRect.height() + 20);
    setGeometry((parent->width() - size.width()) / 2, parent->height() - size.height() - 28, size.width(), size.height());
  }
  QString text() const { return _text; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_opacity);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(_look.isQuorbi() ? _look.border : withAlpha(_look.border, 0.8), _look.isQuorbi() ? 2 : 1));
    p.setBrush(_look.isDark() ? _look.surface : QColor(0x2B, 0x1D, 0x10, 235));
    p.drawRoundedRect(box, 14, 14);
    p.setPen(_look.isDark() ? _look.ink : QColor(0xFF, 0xF6, 0xE8));
    p.setFont(homeFont(QStringLiteral("Nunito"), 13, 600));
    p.drawText(box.adjusted(16, 10, -16, -10), Qt::AlignCenter | Qt::TextWordWrap, _text);
  }

 private:
  QString _text;
  HomeLook _look;
  QVariantAnimation _fade;
  qreal _opacity = 0;
};

// ---- the modal dialog: barrier and panel ----

class ModalOverlay : public QWidget {
 public:
  ModalOverlay(QWidget* parent, const HomeLook& look, const QString& title, const QString& message,
               std::function<void()> done)
      : QWidget(parent), _look(look), _title(title), _message(message), _done(std::move(done)) {
    setObjectName(QStringLiteral("modalDialog"));
    setAccessibleName(title);
    _ok = new HomeButton(HomeButton::Shape::label, QColor::fromRgba(kAccentColor), {}, QStringLiteral("OK"),
                         [this] { _close(); }, this);
    _ok->setLook(look);
    setGeometry(parent->rect());
    _layout();
  }
  void relayout() {
    setGeometry(parentWidget()->rect());
    _layout();
  }
  QString title() const { return _title; }
  HomeButton* okButton() const { return _ok; }

 protected:
  // The barrier takes every press and does nothing with it.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), home::modalBarrierColor(_look.name));
    const qreal border = home::modalBorderWidth(_look.name);
    if (_look.isQuorbi()) {
      p.setPen(Qt::NoPen);
      p.setBrush(_look.border);
      p.drawRoundedRect(_panel.translated(4, 4), 22, 22);
    }
    p.setPen(QPen(_look.isQuorbi() ? _look.border : _look.border, border));
    p.setBrush(_look.surface);
    p.drawRoundedRect(_panel, 22, 22);
    const QRectF inner = _panel.adjusted(24, 22, -24, -20);
    p.setPen(withAlpha(_look.ink, 0.55));
    p.setFont(homeFont(QStringLiteral("Nunito"), 11, 600, 1.54));
    p.drawText(QRectF(inner.left(), inner.top(), inner.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("SESSION"));
    p.setPen(_look.ink);
    p.setFont(homeFont(QStringLiteral("Quicksand"), 22, 600, -0.33));
    p.drawText(_titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _title);
    p.setPen(withAlpha(_look.ink, 0.72));
    p.setFont(homeFont(QStringLiteral("Nunito"), 14, 500));
    p.drawText(_messageRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _message);
  }

 private:
  void _layout() {
    const double width = std::min(440.0, std::max(120.0, double(this->width()) - 48));
    const double innerWidth = width - 48;
    const QFontMetricsF titleFm(homeFont(QStringLiteral("Quicksand"), 22, 600, -0.33));
    const QFontMetricsF bodyFm(homeFont(QStringLiteral("Nunito"), 14, 500));
    const double titleH = titleFm.boundingRect(QRectF(0, 0, innerWidth, 1000), Qt::TextWordWrap, _title).height();
    const double bodyH = bodyFm.boundingRect(QRectF(0, 0, innerWidth, 10000), Qt::TextWordWrap, _message).height();
    const double height = 22 + 14 + 8 + titleH + 10 + bodyH + 18 + 44 + 20;
    _panel = QRectF((this->width() - width) / 2, std::max(24.0, (this->height() - height) / 2), width, height);
    const QRectF inner = _panel.adjusted(24, 22, -24, -20);
    _titleRect = QRectF(inner.left(), inner.top() + 22, inner.width(), titleH);
    _messageRect = QRectF(inner.left(), _titleRect.bottom() + 10, inner.width(), bodyH + 2);
    _ok->setGeometry(QRectF(inner.right() - 96, inner.bottom() - 44, 96, 44).toRect());
  }
  void _close() {
    auto done = std::move(_done);
    _done = nullptr;
    hide();
    deleteLater();
    if (done) done();
  }

  HomeLook _look;
  QString _title, _message;
  std::function<void()> _done;
  HomeButton* _ok = nullptr;
  QRectF _panel, _titleRect, _messageRect;
};

// ---- the screen ----

HomeScreen::HomeScreen(bool isWidget, QWidget* parent)
    : QWidget(parent), _isWidget(isWidget), _compact(isWidget) {
  setObjectName(QStringLiteral("homeScreen"));
  setMouseTracking(true);
  _look = HomeLook::forName(home::resolveLookName(_config));

  _idleTimer = new QTimer(this);
  _idleTimer->setSingleShot(true);
  _idleTimer->setInterval(home::kIdleMs);
  connect(_idleTimer, &QTimer::timeout, this, &HomeScreen::idleElapsed);

  for (QVariantAnimation* a : {&_unfocusController, &_dockController}) {
    a->setStartValue(0.0);
    a->setEndValue(1.0);
  }
  _unfocusController.setDuration(1600);
  connect(&_unfocusController, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _unfocusValue = v.toDouble();
    _applyFade();
  });
  connect(&_dockController, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _dockValue = v.toDouble();
    if (_timer) _timer->update();
  });

  _wallpaper = new QBLinenWallpaper(false, 1800, this);
  _wallpaper->setAttribute(Qt::WA_TransparentForMouseEvents);
  _shade = new ShadeLayer(this);
  _panel = new MainPanelView(this);
  _timer = new TimerLayer(this);
  _compactPanel = new CompactPanelView(this);
  _windowControls = {
      new HomeButton(HomeButton::Shape::windowControl, Qt::transparent, QStringLiteral("minimize"),
                     QStringLiteral("Minimize"), [this] { if (actions.minimize) actions.minimize(); }, this),
      new HomeButton(HomeButton::Shape::windowControl, Qt::transparent, QStringLiteral("maximize"),
                     QStringLiteral("Maximize"), [this] { if (actions.maximize) actions.maximize(); }, this),
      new HomeButton(HomeButton::Shape::windowControl, Qt::transparent, QStringLiteral("close"),
                     QStringLiteral("Close"), [this] { if (actions.close) actions.close(); }, this),
  };
  _windowControls[2]->setCloseKind(true);

  qApp->installEventFilter(this);
  _loadBackground();
  _rebuild();
}

HomeScreen::~HomeScreen() { qApp->removeEventFilter(this); }

void HomeScreen::setConfig(const FocusConfig& config) {
  const bool backgroundChanged = config.backgroundPath != _config.backgroundPath ||
                                 home::resolveLookName(config) != home::resolveLookName(_config);
  _config = config;
  const QString look = home::resolveLookName(_config);
  _look = HomeLook::forName(look);
  QBTheme::attach(this, HomeLook::themeFor(look));
  if (!_configApplied) {  // the first look shows at once; later changes sweep
    _configApplied = true;
    auto* wallpaper = new QBLinenWallpaper(_look.isDark(), 1800, this);
    wallpaper->setAttribute(Qt::WA_TransparentForMouseEvents);
    delete _wallpaper;
    _wallpaper = wallpaper;
  }
  if (backgroundChanged) _loadBackground();
  _rebuild();
}

void HomeScreen::setTimerState(const HomeTimerState& state) {
  if (state == _state) return;
  HomeTimerState secondsOnly = _state;
  secondsOnly.remaining = state.remaining;
  const bool wasRunning = _state.running;
  _state = state;
  if (secondsOnly == state) return;  // the seconds show through the tick alone
  if (wasRunning && !_state.running) setUnfocused(false);  // a pause brightens at once
  _rebuild();
}

void HomeScreen::setTick(const QString& text, double progress) {
  if (text == _tickText && std::abs(progress - _tickProgress) < 0.0001) return;
  _tickText = text;
  _tickProgress = progress;
  if (_compact) {
    _compactPanel->updateTick();
  } else {
    _timer->tick();
    _panel->updateProgress();
  }
}

void HomeScreen::setCompact(bool compact) {
  if (_compact == compact) return;
  _compact = compact;
  if (_compact) {
    _idleTimer->stop();
    setUnfocused(false);
  }
  _rebuild();
}

void HomeScreen::setTransparentWindow(bool transparent) {
  if (_transparentWindow == transparent) return;
  _transparentWindow = transparent;
  _rebuild();
}

void HomeScreen::_rebuild() {
  // The painted linen scene shows unless a picture covers the window.
  _wallpaper->setVisible(!_compact && _background.isNull());
  _wallpaper->setDark(_look.isDark());
  _shade->setVisible(!_compact);
  _panel->setVisible(!_compact);
  _timer->setVisible(!_compact);
  // Over a picture the window controls draw in a light ink.
  HomeLook controlsLook = _look;
  if (!_background.isNull()) controlsLook.ink = QColor(0xF6, 0xEC, 0xDB);
  for (HomeButton* b : _windowControls) {
    b->setVisible(!_compact);
    b->setLook(controlsLook);
  }
  _compactPanel->setVisible(_compact);
  _rebuildButtons();
  _layout();
  update();
}

void HomeScreen::_rebuildButtons() {
  // The panel's button rows are rebuilt whole from the state.
  for (QObject* child : _panel->children())
    if (auto* b = qobject_cast<HomeButton*>(child)) b->deleteLater(), b->hide(), b->setParent(nullptr);
  for (QObject* child : _compactPanel->children())
    if (auto* b = qobject_cast<HomeButton*>(child)) b->deleteLater(), b->hide(), b->setParent(nullptr);

  auto run = [](const std::function<void()>* action) {
    return [action] {
      if (*action) (*action)();
    };
  };
  if (_compact) {
    const QColor toggleColor = _state.running ? _look.danger : _look.accent;
    auto* toggle = new HomeButton(HomeButton::Shape::label, toggleColor, {}, home::compactToggleLabel(_state.running),
                                  run(&actions.toggleTimer), _compactPanel);
    auto* second = new HomeButton(HomeButton::Shape::label, QColor::fromRgba(kSecondaryColor), {},
                                  home::compactSecondLabel(_isWidget),
                                  run(_isWidget ? &actions.back : &actions.fullView), _compactPanel);
    for (HomeButton* b : {toggle, second}) {
      b->setLook(_look);
      b->show();
    }
    return;
  }
  const bool host = _state.followingHost;
  const QColor primaryColor =
      QColor::fromRgba(home::primaryButtonIsAccent(_state.running, host) ? kAccentColor : kDangerColor);
  auto* primary = new HomeButton(HomeButton::Shape::label, primaryColor, {},
                                 home::primaryButtonLabel(_state.mode, _state.running, host), run(&actions.toggleTimer), _panel);
  primary->setObjectName(QStringLiteral("primaryButton"));
  QList<HomeButton*> row{primary};
  auto icon = [&](const char* name, const QString& tooltip, const std::function<void()>* action) {
    auto* b = new HomeButton(HomeButton::Shape::icon, QColor::fromRgba(kSecondaryColor), QString::fromLatin1(name), tooltip,
                             run(action), _panel);
    row << b;
  };
  if (!host) icon("reset", QStringLiteral("Reset"), &actions.reset);
  icon("customize", QStringLiteral("Customize"), &actions.customize);
  icon("stats", QStringLiteral("Stats"), &actions.stats);
  icon("popout", QStringLiteral("Pop-out"), &actions.popOut);
  icon("invite", QStringLiteral("Invite friends to focus"), &actions.invite);
  if (_state.acceptedGuests > 0 && !host) icon("end", home::endSessionTooltip(_state.acceptedGuests), &actions.endSession);
  for (HomeButton* b : row) {
    b->setLook(_look);
    b->show();
  }
}

QList<HomeButton*> HomeScreen::buttons() const {
  QList<HomeButton*> all;
  for (QWidget* holder : {static_cast<QWidget*>(_compact ? static_cast<QWidget*>(_compactPanel) : _panel)})
    for (QObject* child : holder->children())
      if (auto* b = qobject_cast<HomeButton*>(child)) all << b;
  if (!_compact) all << _windowControls;
  return all;
}

void HomeScreen::_layout() {
  const QSizeF size = this->size();
  if (_compact) {
    _compactPanel->setGeometry(rect());
    _compactPanel->raise();
    const auto r = home::compactRects(size);
    QList<HomeButton*> row;
    for (QObject* child : _compactPanel->children())
      if (auto* b = qobject_cast<HomeButton*>(child)) row << b;
    if (row.size() == 2) {
      row[0]->setGeometry(r.toggle.toRect());
      row[1]->setGeometry(r.second.toRect());
    }
  } else {
    QList<HomeButton*> row;
    for (QObject* child : _panel->children())
      if (auto* b = qobject_cast<HomeButton*>(child)) row << b;
    const auto r = home::mainPanelRects(size, int(row.size()) - 1);
    _wallpaper->setGeometry(rect());
    _shade->setGeometry(rect());
    _wallpaper->lower();
    _shade->stackUnder(_panel);
    _panel->setGeometry(r.panel.toAlignedRect());
    _panel->setRects(r);
    for (int i = 0; i < row.size() && i < _panel->rects().buttons.size(); ++i)
      row[i]->setGeometry(_panel->rects().buttons[i].toRect());
    _timer->setGeometry(rect());
    const auto controls = home::windowControlRects(size.width());
    for (int i = 0; i < 3; ++i) _windowControls[i]->setGeometry(controls[i].toRect());
    // The slot is measured only while bright, and stored only when it moved.
    if (!_unfocused && (!_timerSlotRect || *_timerSlotRect != r.slot)) _timerSlotRect = r.slot;
  }
  _timer->raise();
  for (HomeButton* b : _windowControls) b->raise();
  if (_dialog) {
    _dialog->relayout();
    _dialog->raise();
  }
  if (_toast) _toast->raise();
  _applyFade();
}

void HomeScreen::resizeEvent(QResizeEvent*) {
  _scaledBackground = QPixmap();
  _layout();
}

void HomeScreen::_loadBackground() {
  _background = QPixmap();
  _chosenPicture = false;
  _scaledBackground = QPixmap();
  const QString path = _config.backgroundPath.trimmed();
  auto loadDefault = [this] {
    if (_look.isQuorbi()) _background.load(assetPath(QStringLiteral("assets/quorbibackground.png")));
  };
  if (path.isEmpty()) return loadDefault();
  QString file;
  if (path.startsWith(QLatin1String("assets/"))) {
    file = assetPath(path);
  } else {
    for (const QString& candidate : {path, QDir::current().filePath(path),
                                     QCoreApplication::applicationDirPath() + QLatin1Char('/') + path})
      if (QFileInfo(candidate).isFile()) {
        file = candidate;
        break;
      }
  }
  if (file.isEmpty() || !_background.load(file)) {
    _background = QPixmap();
    return loadDefault();
  }
  _chosenPicture = true;
}

void HomeScreen::paintEvent(QPaintEvent* event) {
  // The compact panel paints the whole window; the painted linen scene is its own layer.
  if (_compact || _background.isNull()) return;
  QPainter p(this);
  const QRect area = event->rect();
  // The picture is scaled once per size.
  if (_scaledBackground.size() != size()) {
    _scaledBackground = QPixmap(size());
    _scaledBackground.fill(_chosenPicture ? QColor::fromRgba(0xFF0F1523) : _look.background);
    QPainter bp(&_scaledBackground);
    bp.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF scaled = QSizeF(_background.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    bp.drawPixmap(QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), _background,
                  QRectF(_background.rect()));
  }
  p.drawPixmap(area, _scaledBackground, area);
}

// ---- idle dimming ----

void HomeScreen::markActive() {
  _idleTimer->stop();
  if (_unfocused) setUnfocused(false);
  if (_state.running && !_compact) _idleTimer->start();
}

void HomeScreen::idleElapsed() {
  _idleTimer->stop();
  if (_compact || _overlayOpen || _notesOpen || dialogOpen() || !_state.running) return;
  setUnfocused(true);
}

void HomeScreen::setUnfocused(bool unfocused) {
  if (unfocused == _unfocused) return;
  _unfocused = unfocused;
  _runAnimations(unfocused);
  if (!unfocused) QTimer::singleShot(0, this, [this] { _layout(); });
}

void HomeScreen::_runAnimations(bool forward) {
  // Each animation turns round from where it stands.
  const auto direction = forward ? QAbstractAnimation::Forward : QAbstractAnimation::Backward;
  for (QVariantAnimation* a : {&_unfocusController, &_dockController}) {
    const double value = a == &_unfocusController ? _unfocusValue : _dockValue;
    a->stop();
    if (a == &_dockController) a->setDuration(forward ? 1980 : 1400);
    a->setDirection(direction);
    a->start();
    a->setCurrentTime(int(std::lround(value * a->duration())));
  }
}

bool HomeScreen::animating() const {
  return _unfocusController.state() == QAbstractAnimation::Running ||
         _dockController.state() == QAbstractAnimation::Running;
}

void HomeScreen::_applyFade() {
  const qreal o = 1 - ease(_unfocusValue);
  for (QObject* child : _panel->children())
    if (auto* b = qobject_cast<HomeButton*>(child)) b->setFade(o);
  _panel->update();
  _timer->update();
}

// ---- keyboard and pointer ----

bool HomeScreen::_ownsEvent(QObject* watched) const {
  auto* widget = qobject_cast<QWidget*>(watched);
  return widget && widget->window() == window() && isVisible();
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      // Delivered once to the focus widget (or the window); propagation repeats it otherwise.
      if (_ownsEvent(watched) && watched == (QApplication::focusWidget() ? QApplication::focusWidget() : window()))
        return handleGlobalKey(static_cast<QKeyEvent*>(event));
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      if (_ownsEvent(watched) && watched->isWidgetType()) _pointerEvent(watched, event);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void HomeScreen::_pointerEvent(QObject* watched, QEvent* event) {
  auto* widget = static_cast<QWidget*>(watched);
  if (!_compact) markActive();
  Q_EMIT activity();
  if (event->type() == QEvent::Wheel) return;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint pos = mapFromGlobal(mouse->globalPosition().toPoint());
  const bool onControl = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
                         (_dialog && (_dialog == widget || _dialog->isAncestorOf(widget)));
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (mouse->button() != Qt::LeftButton) return;
      _screenDragStart = pos;
      _screenDragActive = false;
      _screenDragBlocked = onControl || (_notesSheet && _notesSheet->isAncestorOf(widget));
      return;
    case QEvent::MouseButtonDblClick:
      if (!_compact && !onControl && pos.y() < 44 && pos.x() < width() - 160 && actions.maximize) actions.maximize();
      return;
    case QEvent::MouseMove: {
      if (!_screenDragStart || _screenDragActive || _screenDragBlocked || _overlayOpen || !(mouse->buttons() & Qt::LeftButton))
        return;
      const QPoint d = pos - *_screenDragStart;
      if (std::hypot(d.x(), d.y()) < 4) return;
      _screenDragActive = true;
      if (actions.dragWindow) actions.dragWindow();
      return;
    }
    case QEvent::MouseButtonRelease:
      _screenDragStart.reset();
      _screenDragActive = false;
      _screenDragBlocked = false;
      return;
    default:
      return;
  }
}

bool HomeScreen::handleGlobalKey(QKeyEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  if (_compact) return false;
  markActive();
  Q_EMIT activity();
  if (event->key() == Qt::Key_Escape) {
    if (!_notesOpen) return false;
    closeNotes();
    return true;
  }
  if (event->key() == Qt::Key_J) {
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* w = focus; w; w = w->parentWidget()) {
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
        const bool readOnly = qobject_cast<QLineEdit*>(w) ? qobject_cast<QLineEdit*>(w)->isReadOnly()
                              : qobject_cast<QTextEdit*>(w) ? qobject_cast<QTextEdit*>(w)->isReadOnly()
                                                            : qobject_cast<QPlainTextEdit*>(w)->isReadOnly();
        if (!readOnly) return false;
      }
    }
    if (!_notesSheet) return false;  // no notes sheet in this window
    toggleNotes();
    return true;
  }
  return false;
}

// ---- notes sheet and overlays ----

void HomeScreen::setNotesSheet(QWidget* sheet) {
  _notesSheet = sheet;
  if (sheet) sheet->setVisible(_notesOpen);
}

void HomeScreen::toggleNotes() {
  _notesOpen = !_notesOpen;
  if (_notesOpen) setUnfocused(false);
  if (_notesSheet) {
    _notesSheet->setVisible(_notesOpen);
    if (_notesOpen) _notesSheet->raise();
  }
}

void HomeScreen::closeNotes() {
  if (_notesOpen) toggleNotes();
}

void HomeScreen::setOverlayOpen(bool open) {
  _overlayOpen = open;
  if (open) setUnfocused(false);
}

// ---- toast and dialogs ----

void HomeScreen::showMessage(const QString& text) {
  if (_toast) {
    ToastView* old = _toast;
    _toast.clear();
    delete old;  // removed at once
  }
  auto* toast = new ToastView(this, text, _look, [this](ToastView* self) {
    if (_toast == self) _toast.clear();
    self->hide();
    self->deleteLater();
  });
  _toast = toast;
  toast->show();
  toast->raise();
}

QString HomeScreen::toastText() const { return _toast ? _toast->text() : QString(); }

void HomeScreen::showModalDialog(const QString& title, const QString& message, std::function<void()> done) {
  setUnfocused(false);
  auto* dialog = new ModalOverlay(this, _look, title, message, std::move(done));
  _dialog = dialog;
  dialog->show();
  dialog->raise();
  if (_toast) _toast->raise();
}

bool HomeScreen::dialogOpen() const { return _dialog && _dialog->isVisible(); }
