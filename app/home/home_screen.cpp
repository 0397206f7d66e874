/*
 * Draws the home screen in two modes. The full mode stacks a linen wallpaper or background
 * picture, a shade, a scrolling frosted main panel, a floating timer layer and window controls.
 * The compact mode is one painted panel with two buttons. setConfig and setTimerState rebuild the
 * button rows and relayout, while setTick repaints only the clock and progress areas. An app-wide
 * event filter records key and pointer activity, and after idle time while running two animations
 * fade the panel and dock the timer. The painter classes read the screen's look, state, config and
 * tick fields directly, and a toast and a modal dialog are stacked on top.
 */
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
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

#include "data_file.h"
#include "home/home_layout.h"
#include "kit/buttons.h"
#include "kit/qb_animation.h"
#include "kit/panels.h"
#include "kit/qb_text.h"
#include "kit/linen_wallpaper.h"
#include "native_platform.h"

#include <QGraphicsOpacityEffect>

namespace {

QColor withAlpha(QColor c, qreal opacity) {
  c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
  return c;
}

// The standard ease, (0.25, 0.1) (0.25, 1.0).
double ease(double t) { return qbEaseCurve().valueForProgress(std::clamp(t, 0.0, 1.0)); }

// Info has no colour of its own and uses the soft ink, as does any tone not listed.
QColor toneColor(const HomeLook& look, home::StatusTone tone) {
  switch (tone) {
    case home::StatusTone::danger: return look.danger;
    case home::StatusTone::warning: return look.warning;
    case home::StatusTone::success: return look.success;
    case home::StatusTone::info: break;
  }
  return look.inkSoft;
}

// An asset or picture file as the platform resolves it; empty when there is none.
QString existingFile(const QString& path) {
  // resolveExistingFile yields an optional, so a missing file becomes an empty string that callers
  // test with isEmpty.
  const auto found = resolveExistingFile(toStdString(path));
  return found ? toQString(*found) : QString();
}

// The track is always drawn at full width in faint ink. The fill is the track width times the
// clamped progress, so a 200-wide bar at 0.35 fills 70.
void paintProgressBar(QPainter& p, const QRectF& bar, double progress, const HomeLook& look, qreal opacity) {
  p.save();
  p.setOpacity(opacity);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(look.ink, look.isDark() ? 0.16 : 0.1));
  p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
  QRectF fill = bar;
  fill.setWidth(bar.width() * std::clamp(progress, 0.0, 1.0));
  // Below half a pixel the fill is skipped, so zero progress leaves no sliver of a rounded cap.
  if (fill.width() > 0.5) {
    QLinearGradient g(bar.topLeft(), bar.topRight());
    g.setColorAt(0, look.accent);
    g.setColorAt(1, look.isQuorbi() ? look.border : look.warning);
    p.setBrush(g);
    p.drawRoundedRect(fill, bar.height() / 2, bar.height() / 2);
  }
  p.restore();
}

// Opacity scales the shadow and outline, while fillOpacity sets the card's own fill, so the two
// can fade separately. Near-zero opacity returns before touching the painter.
void paintFrost(QPainter& p, const QRectF& box, qreal radius, const HomeLook& look, qreal opacity, qreal fillOpacity) {
  if (opacity <= 0.001) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (look.isQuorbi()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(look.border, opacity));
    // The Quorbi look uses a hard shadow in the border colour, offset 4 right and 4 down, under a
    // 2.5 outline.
    p.drawRoundedRect(box.translated(4, 4), radius, radius);
    p.setPen(QPen(withAlpha(look.border, opacity), 2.5));
  } else {
    for (int i = 3; i >= 1; --i) {  // a soft shadow below the card
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, int(10 * opacity)));
      // Each pass grows the box by i and shifts it down, so the three faint layers overlap into a
      // shadow that is darkest near the card.
      p.drawRoundedRect(box.adjusted(-i, -i + 4, i, i + 6), radius + i, radius + i);
    }
    p.setPen(QPen(withAlpha(look.isDark() ? QColor(255, 255, 255, 40) : QColor(255, 255, 255, 150), opacity), 1));
  }
  p.setBrush(withAlpha(look.surface, fillOpacity));
  p.drawRoundedRect(box, radius, radius);
  p.restore();
}

// large and small are always set as opposites and expand is always on. The label doubles as the
// accessible name.
QuorbiButton* labelButton(QColor color, const QString& label, std::function<void()> action, QWidget* parent,
                          bool large) {
  QuorbiButton::Params params;
  params.color = color;
  params.label = label;
  params.onPressed = std::move(action);
  params.large = large;
  params.small = !large;
  params.expand = true;
  auto* b = new QuorbiButton(params, parent);
  b->setAccessibleName(label);
  return b;
}

// Icon buttons always use the secondary colour, and the tooltip doubles as the accessible name.
QuorbiIconButton* iconButton(const char* icon, const QString& tooltip, std::function<void()> action, QWidget* parent) {
  auto* b = new QuorbiIconButton(QColor::fromRgba(kSecondaryColor), QString::fromLatin1(icon), tooltip, std::move(action),
                                 parent);
  b->setAccessibleName(tooltip);
  return b;
}

}  // namespace

// 16 % black over the whole background.
class ShadeLayer : public QWidget {
 public:
  explicit ShadeLayer(QWidget* parent) : QWidget(parent) {
    // Clicks pass through the shade to the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent* e) override { QPainter(this).fillRect(e->rect(), QColor(0, 0, 0, 41)); }
};

// ---- the main panel of the full layout ----

class MainPanelView : public QWidget {
 public:
  // No parent is passed to QWidget here. The view keeps the screen pointer and reads its look,
  // state, config and tick at paint time.
  explicit MainPanelView(HomeScreen* screen) : _screen(screen) {
    setAttribute(Qt::WA_NoSystemBackground);
    // If the asset is missing the pixmap stays null, and the header draws no icon.
    _icon.load(existingFile(QStringLiteral("assets/quorbi-focus-icon.png")));
  }

  // The panel's rectangles relative to the panel.
  void setRects(const home::MainPanelRects& r) {
    // The rects arrive in content coordinates. Moving them by minus the panel's top-left makes
    // them panel-local, so with the panel at (100,40) a header at (110,50) lands at (10,10).
    _r = r;
    const QPointF o = -r.panel.topLeft();
    for (QRectF* rect : {&_r.header, &_r.icon, &_r.titles, &_r.guardPill, &_r.studyPill, &_r.breakPill, &_r.slot,
                         &_r.progress, &_r.footer, &_r.status})
      rect->translate(o);
    // The button rects are a separate list and need their own pass.
    for (QRectF& b : _r.buttons) b.translate(o);
  }
  const home::MainPanelRects& rects() const { return _r; }
  // Repaints only the progress block, with 2 pixels of margin for antialiased edges.
  void updateProgress() { update(_r.progress.toAlignedRect().adjusted(-2, -2, 2, 2)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const HomeLook& look = _screen->_look;
    const HomeTimerState& s = _screen->_state;
    // The card under it is the kit's frost; this draws the panel's contents.
    const qreal fade = 1 - ease(_screen->_unfocusValue);
    if (fade <= 0.01) return;
    p.setOpacity(fade);

    // Header.
    if (!_icon.isNull()) {
      p.save();
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawPixmap(_r.icon.toRect(), _icon);
      p.restore();
    }
    p.setPen(withAlpha(look.ink, 0.55));
    p.setFont(homeFont(QStringLiteral("Nunito"), 11, 600, 1.54));
    p.drawText(QRectF(_r.titles.left(), _r.titles.top() + 2, _r.titles.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("QUORBI FOCUS"));
    p.setPen(look.ink);
    p.setFont(homeFont(QStringLiteral("Quicksand"), 22, 600, -0.4));
    p.drawText(QRectF(_r.titles.left(), _r.titles.top() + 16, _r.titles.width(), 28), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Ridiz Ediz"));
    // Progress block: the bar is the kit's, the captions are drawn here.
    const QRectF bar(_r.progress.left(), _r.progress.top() + 4, _r.progress.width(),
                     QBTheme::of(this).progressStyle.barHeight);
    p.setPen(withAlpha(look.ink, 0.55));
    p.setFont(homeFont(QStringLiteral("Nunito"), 12, 500));
    const QRectF caption(_r.progress.left(), bar.bottom() + 6, _r.progress.width(), 17);
    // Both captions share one rect: the progress label aligned left and the block count aligned
    // right.
    p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, home::progressLabel(_screen->_tickProgress, s.mode));
    p.drawText(caption, Qt::AlignRight | Qt::AlignVCenter, home::blockLabel(s.appStudyBlocks));

    // Footer and status line.
    p.setPen(look.ink);
    p.setFont(homeFont(QStringLiteral("Nunito"), 14, 600));
    p.drawText(_r.footer, Qt::AlignHCenter | Qt::AlignVCenter, home::footerText(s.running));
    const FocusConfig& config = _screen->_config;
    // While the guard status applies, the line shows a tone icon and the status text. Otherwise it
    // shows the guard hint.
    if (home::statusLineShowsGuard(config, s.running, s.mode)) {
      const home::StatusTone tone = home::statusTone(s.status);
      const QColor color = toneColor(look, tone);
      const QFont font = homeFont(QStringLiteral("Nunito"), 12, 600);
      const QFontMetricsF fm(font);
      // 24 is kept free for the 14-wide icon and its gap before eliding.
      const QString text = fm.elidedText(s.status, Qt::ElideRight, _r.status.width() - 24);
      const double textWidth = fm.horizontalAdvance(text);
      // The icon (14), the gap (6) and the text are centred together. With a text 100 wide and the
      // centre at 150, left is 90, the icon spans 90 to 104 and the text starts at 110.
      const double left = _r.status.center().x() - (textWidth + 20) / 2;
      const QRectF iconBox(left, _r.status.top() + 1, 14, 14);
      p.setPen(QPen(color, 1.5));
      p.setBrush(Qt::NoBrush);
      switch (tone) {
        case home::StatusTone::danger:  // a bell
          // Qt counts arc angles in sixteenths of a degree, so this is a half circle.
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
      // The hint is cut to about two lines' worth of width, then wrapped inside the status rect.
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
  // The layer spans the whole screen and passes every click through, so the timer can float
  // anywhere without blocking input.
  explicit TimerLayer(HomeScreen* screen) : QWidget(screen), _screen(screen) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

  // The look's clock style (tabular digits in fixed cells), refreshed when the look changes.
  const QBTextStyle& clockStyle() {
    // The style is cached per look name and rebuilt at size 116 only when the name changes.
    if (_styleLook != _screen->_look.name) {
      _styleLook = _screen->_look.name;
      _style = HomeLook::themeFor(_styleLook).textStyles.clock.withSize(116);
    }
    return _style;
  }

  // The box the text draws in, as placed now.
  QRectF textBox() const {
    // Until a slot has been measured there is no box, and tick repaints nothing.
    if (!_screen->_timerSlotRect) return {};
    const QRectF slot = *_screen->_timerSlotRect;
    // Placement turns the window width, the slot and the dock progress into an offset from the
    // slot's centre and a scale. paintEvent applies the same ones, so this box covers what is
    // drawn.
    const auto place = home::floatingTimerPlacement(_screen->width(), slot, _screen->_dockValue);
    const QPointF c = slot.center() + place.offset;
    // const_cast is needed because clockStyle may refresh the cached style.
    const QBTextStyle& style = const_cast<TimerLayer*>(this)->clockStyle();
    // The box is the wider of the slot and the text plus 40, scaled, so a text wider than the slot
    // is still repainted whole.
    const double w = std::max(slot.width(), QBText::width(style, _screen->_tickText) + 40) * place.scale;
    const double h = std::max(slot.height(), QBText::lineHeight(style)) * place.scale;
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
    // The box extends 200 past each side of the slot and eliding is off, so a long time string is
    // centred rather than cut.
    const QRectF box(-slot.width() / 2 - 200, -slot.height() / 2, slot.width() + 400, slot.height());
    // The clock uses soft ink while the timer is paused.
    const QColor ink = _screen->_state.running ? _screen->_look.ink : _screen->_look.inkSoft;
    QBTextOptions centred;
    centred.align = Qt::AlignCenter;
    centred.elide = false;
    QBText::draw(p, box, clockStyle().withColor(ink), _screen->_tickText, centred);
  }

 private:
  HomeScreen* _screen;
  QString _styleLook;
  QBTextStyle _style;
};

// ---- the compact timer panel ----

class CompactPanelView : public QWidget {
 public:
  explicit CompactPanelView(HomeScreen* screen) : QWidget(screen), _screen(screen) {
    setAttribute(Qt::WA_NoSystemBackground);
  }

  void updateTick() {
    // Each tick repaints only the time and progress rects joined, with a 2-pixel margin.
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
    // The radius is 22 on a transparent window and 20 otherwise.
    const qreal radius = _screen->_transparentWindow ? 22 : 20;
    if (_screen->_transparentWindow) {
      // In the Quorbi look the card is inset 5 on the right and bottom, leaving room for
      // paintFrost's 4-pixel offset shadow.
      paintFrost(p, r.panel.adjusted(1, 1, look.isQuorbi() ? -5 : -1, look.isQuorbi() ? -5 : -1), radius, look, 1, 0.92);
    } else {  // the window's own outline is rounded: fill it whole
      p.fillRect(rect(), look.surface);
      if (look.isQuorbi()) {
        p.setPen(QPen(look.border, 2.5));
        // Insetting by 1.25, half the 2.5 pen, keeps the whole stroke inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 22, 22);
      }
    }
    p.setPen(look.inkSoft);
    p.setFont(homeFont(QStringLiteral("Nunito"), 11, 600, 1.5));
    p.drawText(r.mode, Qt::AlignCenter, home::compactModeLabel(_screen->_state.mode));
    QBTextOptions centred;
    centred.align = Qt::AlignCenter;
    centred.elide = false;
    // The clock style comes from the look's kit theme on every paint, resized to 38.
    const QBTextStyle clock = HomeLook::themeFor(look.name).textStyles.clock;
    QBText::draw(p, r.time, clock.withSize(38).withSpacing(-1.52).withColor(look.ink), _screen->_tickText, centred);
    paintProgressBar(p, r.progress, _screen->_tickProgress, look, 1);
  }

 private:
  HomeScreen* _screen;
};

// ---- the modal dialog: barrier and panel ----

// Eyebrow, title and message of a completion dialog, with its OK button.
class DialogContent : public QWidget {
 public:
  DialogContent(const HomeLook& look, const QString& title, const QString& message, std::function<void()> ok)
      : _look(look), _title(title), _message(message) {
    // OK is drawn in the accent colour and calls the given action.
    _ok = labelButton(QColor::fromRgba(kAccentColor), QStringLiteral("OK"), std::move(ok), this, false);
  }
  // The height the texts need at `width`.
  double heightFor(double width) const {
    // heightFor must add up the same offsets that resizeEvent and paintEvent use. These are 22
    // top, the 14 eyebrow, 8 gap, title, 10 gap, body, 18 gap, the 36 button and 20 bottom, inside
    // 24 side margins. At width 440 the inner width is 392, and with a 30-high title and a 40-high
    // body the height is 198.
    const double inner = width - 48;
    const QFontMetricsF titleFm(titleFont()), bodyFm(bodyFont());
    const double titleH = titleFm.boundingRect(QRectF(0, 0, inner, 1000), Qt::TextWordWrap, _title).height();
    const double bodyH = bodyFm.boundingRect(QRectF(0, 0, inner, 10000), Qt::TextWordWrap, _message).height();
    return 22 + 14 + 8 + titleH + 10 + bodyH + 18 + 36 + 20;
  }
  QWidget* okButton() const { return _ok; }

 protected:
  static QFont titleFont() { return homeFont(QStringLiteral("Quicksand"), 22, 600, -0.33); }
  static QFont bodyFont() { return homeFont(QStringLiteral("Nunito"), 14, 500); }
  void resizeEvent(QResizeEvent*) override {
    const QRectF inner = QRectF(rect()).adjusted(24, 22, -24, -20);
    // The OK button is 96 by 36 in the inner box's bottom-right corner.
    _ok->setGeometry(QRectF(inner.right() - 96, inner.bottom() - 36, 96, 36).toRect());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF inner = QRectF(rect()).adjusted(24, 22, -24, -20);
    p.setPen(withAlpha(_look.ink, 0.55));
    p.setFont(homeFont(QStringLiteral("Nunito"), 11, 600, 1.54));
    p.drawText(QRectF(inner.left(), inner.top(), inner.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("SESSION"));
    const double titleH =
        QFontMetricsF(titleFont()).boundingRect(QRectF(0, 0, inner.width(), 1000), Qt::TextWordWrap, _title).height();
    // top + 22 places the title after the 14 eyebrow and its 8 gap.
    const QRectF titleRect(inner.left(), inner.top() + 22, inner.width(), titleH);
    p.setPen(_look.ink);
    p.setFont(titleFont());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _title);
    p.setPen(withAlpha(_look.ink, 0.72));
    p.setFont(bodyFont());
    // The body gets the space between the title and 46 above the inner bottom, which is the
    // button's 36 plus a 10 gap.
    p.drawText(QRectF(inner.left(), titleRect.bottom() + 10, inner.width(), inner.bottom() - 46 - titleRect.bottom()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _message);
  }

 private:
  HomeLook _look;
  QString _title, _message;
  QWidget* _ok = nullptr;
};

class ModalOverlay : public QWidget {
 public:
  ModalOverlay(QWidget* parent, const HomeLook& look, const QString& title, const QString& message,
               std::function<void()> done)
      : QWidget(parent), _look(look), _title(title), _done(std::move(done)) {
    setObjectName(QStringLiteral("modalDialog"));
    setAccessibleName(title);
    // The OK button closes the overlay through _close, which then runs the caller's done.
    _content = new DialogContent(look, title, message, [this] { _close(); });
    _panel = new QBModalPanel(_content, std::nullopt, std::nullopt, home::modalBorderWidth(look.name), this);
    // The overlay covers the parent, so the barrier takes every click. The screen's _layout calls
    // relayout on resize.
    setGeometry(parent->rect());
    _layout();
  }
  void relayout() {
    setGeometry(parentWidget()->rect());
    _layout();
  }
  QString title() const { return _title; }
  QWidget* okButton() const { return _content->okButton(); }

 protected:
  // The barrier takes every press and does nothing with it.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), home::modalBarrierColor(_look.name)); }

 private:
  void _layout() {
    // At most 440 wide, with 24 of margin around it.
    const double width = std::min(440.0, std::max(120.0, double(this->width()) - 48));
    const double height = _content->heightFor(width);
    // The panel is centred, but its top stays at least 24, so content taller than the window
    // starts 24 down instead of rising above the top.
    _panel->setGeometry(QRectF((this->width() - width) / 2, std::max(24.0, (this->height() - height) / 2), width, height)
                            .toRect());
  }
  void _close() {
    // done is moved out and cleared first, so a second close does nothing. The overlay is hidden
    // before done runs, so dialogOpen already reads false inside the callback. deleteLater keeps
    // the object alive until this call returns.
    auto done = std::move(_done);
    _done = nullptr;
    hide();
    deleteLater();
    if (done) done();
  }

  HomeLook _look;
  QString _title;
  std::function<void()> _done;
  DialogContent* _content = nullptr;
  QBModalPanel* _panel = nullptr;
};

// ---- the screen ----

HomeScreen::HomeScreen(bool isWidget, QWidget* parent)
    : QWidget(parent), _isWidget(isWidget), _compact(isWidget) {
  // The screen starts compact only when it is a widget. _config is still default here, so the
  // first look comes from default settings.
  setObjectName(QStringLiteral("homeScreen"));
  // Mouse tracking lets moves without a pressed button count as activity.
  setMouseTracking(true);
  _look = HomeLook::forName(home::resolveLookName(_config));

  _idleTimer = new QTimer(this);
  _idleTimer->setSingleShot(true);
  // The idle timer is single-shot. markActive restarts it and idleElapsed dims.
  _idleTimer->setInterval(home::kIdleMs);
  connect(_idleTimer, &QTimer::timeout, this, &HomeScreen::idleElapsed);

  // Both animations run from 0 to 1. The unfocus one drives the fade, and the dock one moves the
  // timer.
  for (QVariantAnimation* a : {&_unfocusController, &_dockController}) {
    a->setStartValue(0.0);
    a->setEndValue(1.0);
  }
  // Only the fade's duration is fixed. _runAnimations sets the dock duration for each direction.
  _unfocusController.setDuration(1600);
  connect(&_unfocusController, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _unfocusValue = v.toDouble();
    _applyFade();
  });
  connect(&_dockController, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _dockValue = v.toDouble();
    // Dock changes only move the floating timer, so only that layer repaints.
    if (_timer) _timer->update();
  });

  // The first wallpaper is light. The first setConfig replaces it with one of the configured
  // darkness.
  _wallpaper = new QBLinenWallpaper(false, 1800, this);
  _wallpaper->setAttribute(Qt::WA_TransparentForMouseEvents);
  _shade = new ShadeLayer(this);
  // The panel scrolls when the window is too short for it; nothing of the area is drawn.
  _panelScroll = new QScrollArea(this);
  _panelScroll->setFrameShape(QFrame::NoFrame);
  _panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The content is not resized by the area, because _layout sizes it so that a short window
  // scrolls.
  _panelScroll->setWidgetResizable(false);
  _panelScroll->setFocusPolicy(Qt::NoFocus);
  // A slim handle on no track.
  _panelScroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
      "QScrollBar::handle:vertical { background: rgba(128, 110, 90, 120); border-radius: 2px; min-height: 24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
  auto* content = new QWidget;
  _panelScroll->setWidget(content);  // this turns the content's background filling on
  for (QWidget* w : {static_cast<QWidget*>(_panelScroll), _panelScroll->viewport(), content}) {
    // Also keeps the frost's backdrop capture from painting these layers' palette over the scene.
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setAutoFillBackground(false);
  }
  _panelContent = content;
  _panel = new MainPanelView(this);
  // The frost's opacities 0.65, 1 and 0.1 are the same factors _applyFade scales by the fade.
  _frost = new QBFrost(_panel, 0.65, 1, 0.1, 280, home::kMainPanelHeight, content);
  // Scrolling moves the panel, so the timer slot is remeasured.
  connect(_panelScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _syncTimerSlot(); });
  _timer = new TimerLayer(this);
  _compactPanel = new CompactPanelView(this);
  // Each control keeps a pointer to its action member and calls whatever it holds at click time,
  // so actions assigned later still work.
  auto control = [this](const char* icon, const QString& name, std::function<void()>* action, bool close) {
    auto* b = new WindowControlButton(QString::fromLatin1(icon), name, [action] {
      if (*action) (*action)();
    }, close, this);
    b->setAccessibleName(name);
    return b;
  };
  // The order minimize, maximize, close matches the three rects of windowControlRects by index in
  // _layout.
  _windowControls = {control(qbicon::minimize, QStringLiteral("Minimize"), &actions.minimize, false),
                     control(qbicon::maximize, QStringLiteral("Maximize"), &actions.maximize, false),
                     control(qbicon::close, QStringLiteral("Close"), &actions.close, true)};
  _buttonLayer = new QWidget(_panel);
  // The opacity effect stays off until the panel starts to fade, and _applyFade turns it on.
  _buttonFade = new QGraphicsOpacityEffect(_buttonLayer);
  _buttonFade->setEnabled(false);
  _buttonLayer->setGraphicsEffect(_buttonFade);

  // The filter sees every event in the application and is removed in the destructor.
  qApp->installEventFilter(this);
  _loadBackground();
  _rebuild();
}

HomeScreen::~HomeScreen() { qApp->removeEventFilter(this); }

void HomeScreen::setConfig(const FocusConfig& config) {
  // A look change also counts, because the default Quorbi background depends on the look.
  const bool backgroundChanged = config.backgroundPath != _config.backgroundPath ||
                                 home::resolveLookName(config) != home::resolveLookName(_config);
  _config = config;
  const QString look = home::resolveLookName(_config);
  _look = HomeLook::forName(look);
  // Attaches the look's kit theme to this widget before rebuilding.
  QBTheme::attach(this, HomeLook::themeFor(look));
  if (!_configApplied) {  // the first look shows at once; later changes sweep
    _configApplied = true;
    // Only the first config replaces the wallpaper. After that, _rebuild flips its darkness
    // through setDark.
    auto* wallpaper = new QBLinenWallpaper(_look.isDark(), 1800, this);
    wallpaper->setAttribute(Qt::WA_TransparentForMouseEvents);
    delete _wallpaper;
    _wallpaper = wallpaper;
  }
  if (backgroundChanged) _loadBackground();
  _rebuild();
}

void HomeScreen::setTimerState(const HomeTimerState& state) {
  // Only the remaining seconds are excluded from the copy compared below. If the new state differs
  // only in remaining, it is stored without a rebuild.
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
  // A progress change under 0.0001 with the same text is treated as no change.
  if (text == _tickText && std::abs(progress - _tickProgress) < 0.0001) return;
  _tickText = text;
  _tickProgress = progress;
  if (_compact) {
    // In compact mode only the compact panel repaints. In full mode the timer layer, the panel's
    // progress block and the slim bar update.
    _compactPanel->updateTick();
  } else {
    _timer->tick();
    _panel->updateProgress();
    if (_progressBar) _progressBar->setProgress(progress);
  }
}

void HomeScreen::setCompact(bool compact) {
  if (_compact == compact) return;
  _compact = compact;
  if (_compact) {
    // The compact view never dims, so its idle timer stops and it brightens at once.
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
  _panelScroll->setVisible(!_compact);
  _timer->setVisible(!_compact);
  for (QWidget* b : _windowControls) b->setVisible(!_compact);
  _compactPanel->setVisible(_compact);
  _rebuildButtons();
  _layout();
  update();
}

void HomeScreen::_rebuildButtons() {
  // The button rows are rebuilt whole from the state.
  // Old controls go later (one of them may be running its own tap); their halos hide now.
  for (QWidget* holder : {_buttonLayer, static_cast<QWidget*>(_compactPanel)})
    for (QObject* child : QObjectList(holder->children())) {  // a copy: the loop takes children out
      auto* w = qobject_cast<QWidget*>(child);
      if (!w) continue;
      w->hide();
      // Only QBControl children are detached and deleted later. Any other child widget is only
      // hidden.
      if (auto* b = dynamic_cast<QBControl*>(w)) b->setParent(nullptr), b->deleteLater();
    }
  _rowButtons.clear();

  // Like the window controls, each button reads its action at tap time through a pointer to the
  // member.
  auto run = [](const std::function<void()>* action) {
    return [action] {
      if (*action) (*action)();
    };
  };
  if (_compact) {
    // The compact pair is the start or stop toggle, red while running, and a second button that
    // goes back in a widget or to the full view otherwise.
    _rowButtons << labelButton(_state.running ? _look.danger : _look.accent, home::compactToggleLabel(_state.running),
                               run(&actions.toggleTimer), _compactPanel, false)
                << labelButton(QColor::fromRgba(kSecondaryColor), home::compactSecondLabel(_isWidget),
                               run(_isWidget ? &actions.back : &actions.fullView), _compactPanel, false);
  } else {
    // While following a host there is no Reset and no end-session button.
    const bool host = _state.followingHost;
    const QColor primaryColor =
        QColor::fromRgba(home::primaryButtonIsAccent(_state.running, host) ? kAccentColor : kDangerColor);
    _rowButtons << labelButton(primaryColor, home::primaryButtonLabel(_state.mode, _state.running, host),
                               run(&actions.toggleTimer), _buttonLayer, true);
    if (!host) _rowButtons << iconButton(qbicon::refresh, QStringLiteral("Reset"), run(&actions.reset), _buttonLayer);
    _rowButtons << iconButton("tune", QStringLiteral("Customize"), run(&actions.customize), _buttonLayer)
                << iconButton("bar_chart", QStringLiteral("Stats"), run(&actions.stats), _buttonLayer)
                << iconButton("open_in_new", QStringLiteral("Pop-out"), run(&actions.popOut), _buttonLayer)
                << iconButton("group_add", QStringLiteral("Invite friends to focus"), run(&actions.invite), _buttonLayer);
    // End session appears only with accepted guests, and never while following a host.
    if (_state.acceptedGuests > 0 && !host)
      _rowButtons << iconButton("stop_circle", home::endSessionTooltip(_state.acceptedGuests), run(&actions.endSession),
                                _buttonLayer);
    const bool guard = _config.monitorEnabled;
    _guardPill = new QBHeaderPill(guard ? QStringLiteral("shield") : QStringLiteral("timer"),
                                  guard ? QStringLiteral("Guard on") : QStringLiteral("Pomodoro only"), guard, {}, {},
                                  _buttonLayer);
    _studyPill = new QBHeaderPill(QStringLiteral("menu_book"), QStringLiteral("Study"), _state.mode == TimerMode::study,
                                  {}, {}, _buttonLayer);
    _breakPill = new QBHeaderPill(QStringLiteral("local_cafe"), QStringLiteral("Break"),
                                  _state.mode == TimerMode::focusBreak, {}, {}, _buttonLayer);
    _progressBar = new QBSlimProgress(_tickProgress, _buttonLayer);
    // These are created after their parent may already be shown, so they are shown explicitly.
    for (QWidget* w : {static_cast<QWidget*>(_guardPill), static_cast<QWidget*>(_studyPill),
                       static_cast<QWidget*>(_breakPill), static_cast<QWidget*>(_progressBar)})
      w->show();
  }
  for (QWidget* b : _rowButtons) b->show();
}

QList<QWidget*> HomeScreen::buttons() const {
  QList<QWidget*> all;
  // QPointer entries whose buttons were already deleted are skipped.
  for (const QPointer<QWidget>& b : _rowButtons)
    if (b) all << b;
  // The window controls count only in the full view.
  if (!_compact) all << _windowControls;
  return all;
}

void HomeScreen::_layout() {
  const QSizeF size = this->size();
  if (_compact) {
    _compactPanel->setGeometry(rect());
    _compactPanel->raise();
    const auto r = home::compactRects(size);
    // Both compact buttons are placed only if the rebuild made exactly two and both still exist.
    if (_rowButtons.size() == 2 && _rowButtons[0] && _rowButtons[1]) {
      _rowButtons[0]->setGeometry(r.toggle.toRect());
      _rowButtons[1]->setGeometry(r.second.toRect());
    }
  } else {
    // The scroll area covers the window; its content is at least the panel and its margins high,
    // so a short window scrolls and the panel sits where it would without the area.
    const QSizeF content(size.width(), std::max(size.height(), double(home::kMainPanelHeight + 68)));
    const auto r = home::mainPanelRects(content, int(_rowButtons.size()) - 1);
    _wallpaper->setGeometry(rect());
    _shade->setGeometry(rect());
    // Stacking order: wallpaper at the bottom, the shade under the scroll area, then the timer,
    // the window controls, the dialog and the toast on top.
    _wallpaper->lower();
    _panelScroll->setGeometry(rect());
    _shade->stackUnder(_panelScroll);
    _panelContent->resize(content.toSize());
    const QRect panel = r.panel.toAlignedRect();
    // The frost is fixed to the panel's rect, the panel fills it, and the button layer fills the
    // panel, so all three share panel-local coordinates.
    _frost->setFixedSize(panel.size());
    _frost->move(panel.topLeft());
    _panel->setGeometry(_frost->rect());
    _panel->setRects(r);
    _buttonLayer->setGeometry(_panel->rect());
    // Buttons and rects are paired by index. A button without a rect keeps its old geometry.
    for (int i = 0; i < _rowButtons.size() && i < _panel->rects().buttons.size(); ++i)
      if (_rowButtons[i]) _rowButtons[i]->setGeometry(_panel->rects().buttons[i].toRect());
    const home::MainPanelRects& pr = _panel->rects();
    // The pills and the slim bar exist only after a full-view rebuild.
    if (_guardPill) {
      const QSize g = _guardPill->sizeHint();
      _guardPill->setGeometry(int(pr.guardPill.right()) - g.width(), int(pr.guardPill.center().y()) - g.height() / 2,
                              g.width(), g.height());
      // The mode pills, 10 apart and centred together.
      const QSize a = _studyPill->sizeHint(), b = _breakPill->sizeHint();
      // With the slot centre at 200 and pills 80 and 70 wide, the study pill starts at 120 and the
      // break pill at 210.
      const int left = int(pr.slot.center().x()) - (a.width() + 10 + b.width()) / 2;
      const int top = int(pr.studyPill.center().y()) - a.height() / 2;
      _studyPill->setGeometry(left, top, a.width(), a.height());
      _breakPill->setGeometry(left + a.width() + 10, top, b.width(), b.height());
      _progressBar->setGeometry(QRectF(pr.progress.left(), pr.progress.top() + 4, pr.progress.width(),
                                       QBTheme::of(this).progressStyle.barHeight)
                                    .toRect());
    }
    _timer->setGeometry(rect());
    const auto controls = home::windowControlRects(size.width());
    for (int i = 0; i < 3; ++i) _windowControls[i]->setGeometry(controls[i].toRect());
    // The panel may have moved, so the timer slot is remeasured.
    _syncTimerSlot();
  }
  _timer->raise();
  for (QWidget* b : _windowControls) b->raise();
  if (_dialog) {
    _dialog->relayout();
    _dialog->raise();
  }
  if (_toast) _toast->raise();
  // Reapplied last, so the button layer and frost have the current fade after relayout.
  _applyFade();
}

void HomeScreen::resizeEvent(QResizeEvent*) {
  // The cached scaled picture belongs to the old size, so it is dropped.
  _scaledBackground = QPixmap();
  _layout();
}

void HomeScreen::_loadBackground() {
  _background = QPixmap();
  // _chosenPicture becomes true only when the configured file loads. The default picture and the
  // linen scene leave it false.
  _chosenPicture = false;
  _scaledBackground = QPixmap();
  const QString path = _config.backgroundPath.trimmed();
  auto loadDefault = [this] {
    if (_look.isQuorbi()) _background.load(existingFile(QStringLiteral("assets/quorbibackground.png")));
  };
  // An empty path uses the default, which exists only for the Quorbi look. A missing or unreadable
  // file does the same.
  if (path.isEmpty()) return loadDefault();
  const QString file = existingFile(path);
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
    // The picture is scaled to cover the window with its aspect kept and centred. A 1000×500
    // picture in an 800×600 window becomes 1200×600, drawn from x = -200.
    _scaledBackground.fill(_chosenPicture ? QColor::fromRgba(0xFF0F1523) : _look.background);
    QPainter bp(&_scaledBackground);
    bp.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF scaled = QSizeF(_background.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    bp.drawPixmap(QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), _background,
                  QRectF(_background.rect()));
  }
  // Only the exposed area is copied from the cache.
  p.drawPixmap(area, _scaledBackground, area);
}

// ---- idle dimming ----

void HomeScreen::markActive() {
  _idleTimer->stop();
  if (_unfocused) setUnfocused(false);
  // The idle countdown restarts only while running in the full view, so paused or compact screens
  // never dim.
  if (_state.running && !_compact) _idleTimer->start();
}

void HomeScreen::idleElapsed() {
  _idleTimer->stop();
  // No dimming while an overlay, the notes or a dialog is open, or while paused.
  if (_compact || _overlayOpen || _notesOpen || dialogOpen() || !_state.running) return;
  setUnfocused(true);
}

void HomeScreen::setUnfocused(bool unfocused) {
  if (unfocused == _unfocused) return;
  _unfocused = unfocused;
  _runAnimations(unfocused);
  // While dimmed the slot is not measured, so brightening relayouts on the next event-loop turn to
  // pick up the current slot.
  if (!unfocused) QTimer::singleShot(0, this, [this] { _layout(); });
}

void HomeScreen::_runAnimations(bool forward) {
  // Each animation turns round from where it stands.
  const auto direction = forward ? QAbstractAnimation::Forward : QAbstractAnimation::Backward;
  for (QVariantAnimation* a : {&_unfocusController, &_dockController}) {
    // The value is read before stop, so each animation reverses from where it stands instead of
    // jumping to an end.
    const double value = a == &_unfocusController ? _unfocusValue : _dockValue;
    a->stop();
    if (a == &_dockController) a->setDuration(forward ? 1980 : 1400);
    a->setDirection(direction);
    a->start();
    // Time is placed from the value. Reversing a dock at 0.5 with the 1400 duration resumes at 700
    // and runs back to 0.
    a->setCurrentTime(int(std::lround(value * a->duration())));
  }
}

void HomeScreen::_syncTimerSlot() {
  // The slot is measured only while bright, and stored only when it moved.
  if (_compact || _unfocused) return;
  // Panel-local slot coordinates are mapped into the screen's, including the scroll offset.
  const QRectF slot = _panel->rects().slot.translated(_panel->mapTo(this, QPoint()));
  if (_timerSlotRect && *_timerSlotRect == slot) return;
  _timerSlotRect = slot;
  _timer->update();
}

bool HomeScreen::animating() const {
  return _unfocusController.state() == QAbstractAnimation::Running ||
         _dockController.state() == QAbstractAnimation::Running;
}

void HomeScreen::_applyFade() {
  // At value 0 the opacity is 1 and the effect is switched off. Below 0.05 the buttons stop taking
  // clicks.
  const qreal o = 1 - ease(_unfocusValue);
  // The button row fades with the panel and takes no pointer events once nearly invisible.
  _buttonFade->setEnabled(o < 0.999);
  _buttonFade->setOpacity(o);
  _buttonLayer->setAttribute(Qt::WA_TransparentForMouseEvents, o < 0.05);
  _frost->setOpacities(0.65 * o, o, 0.1 * o);
  _panel->update();
  _timer->update();
}

// ---- keyboard and pointer ----

bool HomeScreen::_ownsEvent(QObject* watched) const {
  auto* widget = qobject_cast<QWidget*>(watched);
  // An event belongs here only when its widget sits in this screen's window and the screen is
  // visible.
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
      // Pointer events are only observed. The filter always returns the base result, so they still
      // reach their widgets.
      if (_ownsEvent(watched) && watched->isWidgetType()) _pointerEvent(watched, event);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void HomeScreen::_pointerEvent(QObject* watched, QEvent* event) {
  auto* widget = static_cast<QWidget*>(watched);
  // Any pointer event counts as activity, but only the full view restarts the idle dimming.
  if (!_compact) markActive();
  Q_EMIT activity();
  // The wheel counts as activity but plays no part in dragging.
  if (event->type() == QEvent::Wheel) return;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint pos = mapFromGlobal(mouse->globalPosition().toPoint());
  // The frost card takes the presses its contents leave; a drag on it still moves the window.
  const bool onControl = (dynamic_cast<QBControl*>(widget) && widget != _frost) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
                         (_dialog && (_dialog == widget || _dialog->isAncestorOf(widget)));
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (mouse->button() != Qt::LeftButton) return;
      _screenDragStart = pos;
      _screenDragActive = false;
      // A press on a control, an editor, the dialog or the notes sheet never starts a window drag.
      _screenDragBlocked = onControl || (_notesSheet && _notesSheet->isAncestorOf(widget));
      return;
    case QEvent::MouseButtonDblClick:
      // A double-click in the top 44-pixel band, left of the last 160 pixels, maximizes.
      if (!_compact && !onControl && pos.y() < 44 && pos.x() < width() - 160 && actions.maximize) actions.maximize();
      return;
    case QEvent::MouseMove: {
      if (!_screenDragStart || _screenDragActive || _screenDragBlocked || _overlayOpen || !(mouse->buttons() & Qt::LeftButton))
        return;
      const QPoint d = pos - *_screenDragStart;
      // The drag starts once the pointer has moved 4 pixels from the press. A move of (3,3) is
      // about 4.24 and starts it. It then fires only once per press.
      if (std::hypot(d.x(), d.y()) < 4) return;
      _screenDragActive = true;
      if (actions.dragWindow) actions.dragWindow();
      return;
    }
    case QEvent::MouseButtonRelease:
      // Release clears the drag state for the next press.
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
  // The compact view leaves every key to its widgets.
  if (_compact) return false;
  markActive();
  Q_EMIT activity();
  if (event->key() == Qt::Key_Escape) {
    // Escape is consumed only to close open notes. Otherwise it passes on.
    if (!_notesOpen) return false;
    closeNotes();
    return true;
  }
  if (event->key() == Qt::Key_J) {
    QWidget* focus = QApplication::focusWidget();
    // The focus widget and each of its parents are checked, so J typed into any editable text
    // field is left to that field. Read-only editors do not block the toggle.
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
  // An attached sheet immediately matches the current open state.
  if (sheet) sheet->setVisible(_notesOpen);
}

void HomeScreen::toggleNotes() {
  _notesOpen = !_notesOpen;
  // Opening the notes brightens the screen, and idleElapsed will not dim while they stay open.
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
  // While the overlay is open, idleElapsed keeps the screen bright.
  if (open) setUnfocused(false);
}

// ---- toast and dialogs ----

void HomeScreen::showMessage(const QString& text) {
  if (_toast) {
    QWidget* old = _toast;
    _toast.clear();
    // The old toast is deleted at once, so its QPointer clears and its pending callback finds
    // nothing to close.
    delete old;  // removed at once
  }
  // The shared holder lets the timeout callback reach the toast it belongs to, which exists only
  // after construction.
  auto holder = std::make_shared<QPointer<QBToast>>();
  auto* toast = new QBToast(text, QBTheme::buildThemeData(HomeLook::themeFor(_look.name).mode), home::kToastMs,
                            [this, holder] {
                              QBToast* self = holder->data();
                              if (!self) return;
                              // _toast is cleared only if it is still this toast, so an old
                              // callback never drops a newer one.
                              if (_toast == self) _toast.clear();
                              self->hide();
                              self->deleteLater();
                            },
                            this);
  *holder = toast;
  toast->setObjectName(QStringLiteral("toast"));
  toast->setAccessibleName(text);
  _toast = toast;
  _toastText = text;
  toast->show();
  toast->raise();
}

// The text is reported only while a toast is still showing.
QString HomeScreen::toastText() const { return _toast ? _toastText : QString(); }

void HomeScreen::showModalDialog(const QString& title, const QString& message, std::function<void()> done) {
  setUnfocused(false);
  auto* dialog = new ModalOverlay(this, _look, title, message, std::move(done));
  _dialog = dialog;
  dialog->show();
  dialog->raise();
  // The toast is raised again so it stays above the new dialog.
  if (_toast) _toast->raise();
}

// A dialog that has closed counts as closed even before its deferred deletion.
bool HomeScreen::dialogOpen() const { return _dialog && _dialog->isVisible(); }
