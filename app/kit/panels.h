#pragma once
// Containers and transient feedback: modal panel and its close button, the frosted cards,
// the toast, header pills, the slim progress bar, the idle fade, the help tooltip and the
// scroll bar's look.

#include <QPointer>
#include <array>

#include "kit/qb_control.h"

class QAbstractScrollArea;
class QGraphicsOpacityEffect;
class QScrollBar;
class QTimer;

class QBModalPanel : public QBControl {
 public:
  QBModalPanel(QWidget* child, std::optional<qreal> width = {}, std::optional<qreal> height = {},
               std::optional<qreal> borderWidth = {}, QWidget* parent = nullptr);
  void setBorderWidth(std::optional<qreal> borderWidth);
  static qreal outlineWidth(const QBTheme& t, std::optional<qreal> borderWidth) {
    return borderWidth ? *borderWidth : t.isQuorbi() ? 2.5 : 1.0;
  }
  static constexpr qreal kRadius = 20;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override;
  bool interactive() const override { return false; }
  bool claimsPointer() const override { return true; }
  void resizeEvent(QResizeEvent*) override;

 private:
  std::optional<qreal> _borderWidth;
};

class QBModalCloseButton : public QBControl {
 public:
  QBModalCloseButton(QString tooltip, std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {28, 28}; }
  static QColor fill(const QBTheme& t, bool hovered) { return hovered ? t.surfaceSunken : t.surface; }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 4; }
  void onStateChanged() override;

 private:
  QBAnimated<qreal> _hover{0};
};

// The frosted card behind the main timer panel.
class QBFrost : public QBControl {
 public:
  QBFrost(QWidget* child, qreal frostOpacity, qreal solidOpacity, qreal shadowOpacity, qreal width, qreal height,
          QWidget* parent = nullptr);
  void setOpacities(qreal frostOpacity, qreal solidOpacity, qreal shadowOpacity);
  quint64 blurCount() const { return _blur.blurCount(); }
  quint64 captureCount() const { return _blur.captureCount(); }
  static constexpr qreal kRadius = 20;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 60; }
  bool interactive() const override { return false; }
  bool claimsPointer() const override { return true; }
  void resizeEvent(QResizeEvent*) override;

 private:
  qreal _frost, _solid, _shadow;
  QBBackdropBlur _blur{this};
  // The quorbi look's solid card, kept while its look and opacities hold.
  QBSprite _card;
  size_t _cardKey = 0;
};

// Gives a scroll bar, of either orientation, the look's slim handle on no track.
void qbStyleScrollBar(QScrollBar* bar, const QBTheme& theme);
// Both scroll bars of an area.
void qbStyleScrollBars(QAbstractScrollArea* area, const QBTheme& theme);

struct FrostedPanelStyle {
  QColor fill, outline;
  qreal outlineWidth, radius, blurSigma;
  QBShadowList shadows;
};

// A translucent blurred panel; its shadows show only inside it, through the fill.
class FrostedPanel : public QBControl {
 public:
  struct Params {
    std::optional<qreal> width, height;
    qreal opacity = 1;
    std::optional<qreal> fillOpacity;
    qreal blurSigma = 24;
    bool mediumShadow = false;
    std::optional<qreal> radius;
  };
  FrostedPanel(QWidget* child, Params params, QWidget* parent = nullptr);
  static FrostedPanelStyle resolve(const QBTheme& t, const Params& params);
  // Paints the whole panel (backdrop, shadows, fill, outline) into `box`.
  static void paintPanel(QPainter& p, const QRectF& box, const FrostedPanelStyle& s, QBBackdropBlur* blur);
  quint64 blurCount() const { return _blur.blurCount(); }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }
  bool claimsPointer() const override { return true; }

 private:
  Params _params;
  QBBackdropBlur _blur{this};
};

// The short message bubble at the bottom left of its overlay.
class QBToast : public QBControl {
 public:
  QBToast(QString message, QBTheme::ThemeData theme, qint64 durationMs, std::function<void()> onDone,
          QWidget* overlay);
  ~QBToast() override;
  qreal opacity() const { return _fade.value(); }
  quint64 captureCount() const { return _blur.captureCount(); }
  QSize sizeHint() const override;
  static constexpr int kMaxWidth = 480;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }
  // The look announced to the overlay it sits in becomes its own.
  void onLookChanged() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void _place();
  bool _narrow() const;
  int _maxWidth() const;
  static constexpr int kNarrowMargin = 10;
  void _fadeOut();
  void _repaintSelf();
  bool _paintUnderMe(QWidget* painted, const QRect& area) const;
  QString _message;
  QBTheme::ThemeData _theme;
  qint64 _duration;
  std::function<void()> _onDone;
  bool _started = false, _done = false;
  // A repaint the toast asked for itself (what lies under it repaints with it), and whether
  // it is painting now (its backdrop capture paints what lies under it).
  bool _ownFrame = false, _painting = false, _blurs = false, _underChanged = false;
  QBAnimated<qreal> _fade{0};
  QBBackdropBlur _blur{this};
};

class QBHeaderPill : public QBControl {
 public:
  QBHeaderPill(QString icon, QString label, bool active, std::function<void()> onTap = {}, QString tooltip = {},
               QWidget* parent = nullptr);
  ~QBHeaderPill() override;
  void setActive(bool active);
  bool active() const { return _active; }
  void setContent(QString icon, QString label);
  QString label() const { return _label; }
  QSize sizeHint() const override;
  qreal pulse() const { return _pulse.value(); }
  qreal scale() const { return _scale.value(); }

  struct Colors {
    QColor fill, outline, content;
  };
  static Colors colors(const QBTheme& t, bool active, bool hovered);

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 12; }
  bool interactive() const override { return hasOnClick(); }

 private:
  void _pulseTo(qreal target);
  int _glowStep() const;
  void _paintFace(QPainter& p, const QRectF& area, int step);
  // 2.4 s each way in 5 glow steps of a faint glow, smooth enough: a frame only when the step
  // changes, two a second, on the clock's ticks: the glow wakes the window no more than its
  // engine's clock does, and repaints with a second of the timer when the two meet.
  static constexpr int kGlowSteps = 5;
  int _paintedGlow = -1;
  QString _icon, _label;
  bool _active;
  QBAnimated<qreal> _pulse{0}, _scale{1};
  // The pill at each glow step, kept while its look, label and scale hold.
  std::array<QBSprite, kGlowSteps + 1> _faces;
  size_t _facesKey = 0;
};

class QBSlimProgress : public QBControl {
 public:
  explicit QBSlimProgress(qreal progress, QWidget* parent = nullptr);
  void setProgress(qreal progress);
  qreal shownProgress() const { return _shown.value(); }
  bool settled() const { return _settled; }
  QSize sizeHint() const override;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 24; }
  bool interactive() const override { return false; }
  void showEvent(QShowEvent*) override;

 private:
  qreal _progress;
  bool _settled = false, _scheduled = false;
  QBAnimated<qreal> _shown{0};
};

// Fades its child out as the controller runs towards 1.
class ControllerFade : public QWidget {
 public:
  ControllerFade(QBAnimationController* controller, QWidget* child, QWidget* parent = nullptr);
  static qreal opacityFor(qreal value);
  qreal currentOpacity() const { return _opacity; }

 private:
  void _apply();
  QPointer<QBAnimationController> _controller;
  QGraphicsOpacityEffect* _effect;
  qreal _opacity = 1;
};

// Fades a widget in or out through an opacity effect with the kit curve, on the kit clock. A
// new fade of the same widget takes over from the opacity shown; a fade in removes its effect
// once in, so the widget then paints as it would without it.
class QBFade : public QObject {
 public:
  static void run(QWidget* target, bool in, qint64 durationMs, std::function<void()> done = {});
  // Ends a running fade at once, fully shown; `done` does not run.
  static void stop(QWidget* target);
  // The opacity a running fade gives the widget; 1 when none runs.
  static qreal opacityOf(const QWidget* target);
  // Whether a fade of the widget runs (until its end has been handled).
  static bool runs(const QWidget* target) { return of(target) != nullptr; }

 private:
  QBFade(QWidget* target, bool in, qint64 durationMs, std::function<void()> done);
  static QBFade* of(const QWidget* target);
  QWidget* _target;
  QPointer<QGraphicsOpacityEffect> _effect;
  QBAnimated<qreal> _value{0};
};

// A picture of `source` as it shows now, left in its place on `parent` (stacked under `below`
// when given) and faded out from `from`; `gone` runs as it is deleted at the end. It takes no
// pointer or keyboard input, so what lies beneath works at once.
void qbFadeAway(QWidget* source, QWidget* parent, QWidget* below, qreal from, qint64 durationMs,
                std::function<void()> gone = {});

class InfoTooltip : public QBControl {
 public:
  explicit InfoTooltip(QString message, QWidget* parent = nullptr);
  ~InfoTooltip() override;
  QSize sizeHint() const override { return {14, 14}; }
  bool tipShown() const { return _tip && _tip->isVisible(); }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  void onStateChanged() override;
  void onLookChanged() override;

 private:
  QString _message;
  quint64 _pending = 0, _hideAt = 0;
  QPointer<QWidget> _tip;
};
