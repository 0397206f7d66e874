#pragma once
// The now-playing panel of the main window: a slim pill (compact) or a card with the cover,
// morphing between the two; a small heart-monitor trace sweeps while the media plays, tinted
// from the cover or the source. Follows NowPlayingService; draws nothing while nothing plays.

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>

#include "core/now_playing/now_playing.h"
#include "core/now_playing/track_display.h"
#include "kit/qb_animation.h"
#include "kit/qb_paint.h"
#include "kit/theme/qb_now_playing_look.h"
#include "kit/theme/qb_theme.h"
#include "screens/now_playing/cover_art.h"
#include "screens/now_playing/ekg_trace.h"
#include "screens/now_playing/now_playing_painting.h"

// The panel at morph value v (0 = pill, 1 = card).
struct NowPlayingMorph {
  qreal width, height;
  qreal pillOpacity, pillShift;
  qreal cardOpacity, cardShift;
};
NowPlayingMorph nowPlayingMorph(qreal v);

class NowPlayingPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCycleMs = 1600;
  // The trace repaints on the clock's beat while its drawing changes (about 8 frames a second
  // while it draws in and wipes out, none while it is whole or empty); the dot with it, and on
  // every second beat while the trace stands still. The header pills' pulse shares the beat.
  static constexpr int kTickMs = int(QBAnimationClock::kBeatMs);
  static constexpr int kDotTicks = 2;

  explicit NowPlayingPanel(bool compact, QWidget* parent = nullptr, NowPlayingService* service = nullptr);
  ~NowPlayingPanel() override;

  bool compact() const { return _compact; }
  void setCompact(bool compact);
  // Scale about the top-left corner (the home screen's, following the window width).
  void setScale(qreal scale, bool animate = true);
  // Puts the panel's corner at `corner` of the parent, scaled by `scale`: at once the first
  // time, a change of the scale animating after that.
  void place(QPointF corner, qreal scale);
  qreal scale() const { return _scale.value(); }
  // The panel's own corner inside this widget, which also holds its shadow.
  QPointF contentOffset() const;

  // For the screen and its tests.
  qreal morphValue() const { return _morph.value(); }
  QColor tint() const { return _tint; }
  const std::optional<NowPlayingTrack>& track() const { return _track; }
  bool sweeping() const { return _tickId != 0; }
  qreal sweepValue() const;
  // Where the moving parts repaint, in this widget's coordinates.
  QRect pillTraceRect() const;
  QRect cardTraceRect() const;
  QRect pulseDotRect() const;
  // The source icon's tooltip of the card.
  QString sourceTooltip() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _onTrack(const std::optional<NowPlayingTrack>& track);
  void _onTrackChanged(const NowPlayingTrack& track);
  void _syncAnimations();
  void _tick();
  void _scheduleTick();
  void _relayout();
  void _watchWindow();
  bool _windowShowsUs() const;
  // What the layers cover, margins aside: the panel, and the card's content while it shows.
  QSizeF _logicalSize() const;
  void _paintLayer(QPainter& p, bool pill, qreal opacity, qreal shift, const QSizeF& size);
  void _paintMoving(QPainter& p, bool pill, const QSizeF& size);
  const QBTheme& _theme() const;

  QPointer<NowPlayingService> _service;
  bool _compact;
  QBAnimated<qreal> _morph;
  QBAnimated<qreal> _scale{1.0};
  std::optional<NowPlayingTrack> _track;
  QColor _tint;
  QImage _cover;
  quint64 _coverRequest = 0;

  // The sweep: its phase while stopped, its start while running.
  qint64 _phaseMs = 0;
  qint64 _epochMs = 0;
  bool _playing = false;
  quint64 _tickId = 0;
  int _lastSegment = -1;
  int _lastDotAlpha = -1;
  qint64 _dotDueMs = 0;
  QPointer<QWidget> _watchedWindow;
  std::optional<QPointF> _corner;

  // What does not move, drawn once per content and size.
  struct LayerCache {
    QPixmap pixmap;
    QSize size;
    qreal dpr = 0;
    quint64 stamp = 0;
    QBThemeMode look = QBThemeMode::linenLight;
  };
  LayerCache _pillCache, _cardCache;
  QBNowPlayingLook _look;  // of the theme the still layers were drawn in
  // What moves, drawn once per step at the device's resolution for one tint and placement; a
  // frame only copies one of them.
  struct Sprites {
    QSizeF size;
    QColor tint;
    std::array<QBSprite, EkgGeometry::kSegments> trace;
    QBSprite dot;
  };
  Sprites _pillSprites, _cardSprites;
  quint64 _contentStamp = 1;
};
