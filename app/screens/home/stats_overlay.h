#pragma once
// The statistics overlay: the focus record of a scope (last block, app session, all time) with
// the hero figure, the stat row, the top distractions and the Anki card, beside the activity
// rail's heat map. refresh() updates its parts in place; a part repaints only when what it shows
// changed, so the live figures of a running block cost one small repaint when they move.

#include <QPointer>
#include <functional>

#include "core/home_model/activity_map.h"
#include "core/home_model/stats_figures.h"
#include "screens/home/overlay_parts.h"

class AnkiReviewSource;
class AnkiStatTile;
class QBFocusFigure;
class QBHeatMap;
class QBRailPill;
class FocusEngine;
class HomeSettings;
class InfoTooltip;
class QBHeaderPill;
class QBToggle;
class SegmentedTabBar;
class Sparkline;
class StatTile;

class StatsOverlay : public FullOverlay {
 public:
  struct Hooks {
    std::function<void()> close, drag;
  };
  // `scope` is kept by the caller between openings; `anki` may be null.
  StatsOverlay(QWidget* screen, FocusEngine& engine, HomeSettings& settings, AnkiReviewSource* anki, StatsScope* scope,
               Hooks hooks);

  // Recomputes every figure from the engine and shows what changed.
  void refresh();
  void setScope(StatsScope scope);
  StatsScope scope() const { return *_scope; }
  // Starts the Anki loading of the scope (at opening, a change of scope and the switch).
  void reloadAnki();
  const AnkiCardState& ankiCard() const { return _anki; }

  // What the parts show now (for tests): the figure, the delta line, the stat tiles' values,
  // the distraction rows, the Anki tiles' values and the rail's information line.
  QString heroText() const;
  QString deltaText() const;
  QStringList tileValues() const;
  QStringList distractionLines() const;
  QStringList ankiValues() const;
  QString ankiBodyText() const;
  QString railInfoText() const;
  // How often the parts that change with a running block repainted.
  quint64 livePaints() const;

  static QList<QSize> panelSizes(QSize window);

 private:
  void _refreshAnkiBody();
  void _resetSession();

  FocusEngine& _engine;
  HomeSettings& _settings;
  AnkiReviewSource* _ankiSource;
  StatsScope* _scope;
  Hooks _hooks;
  AnkiCardState _anki;
  QObject* _ankiContext = nullptr;

  QBTextView* _subtitle = nullptr;
  SegmentedTabBar* _tabs = nullptr;
  QBFocusFigure* _hero = nullptr;
  QBTextView* _delta = nullptr;
  Sparkline* _sparkline = nullptr;
  QList<StatTile*> _tiles;
  QStringList _tileValues;
  QBCard* _distractions = nullptr;
  QWidget* _distractionBody = nullptr;
  std::optional<std::vector<DistractionRow>> _shownRows;
  std::optional<bool> _shownGuardOn;
  QString _shownTotal;
  QBHeaderPill* _live = nullptr;
  QBToggle* _tracker = nullptr;
  QBTextView* _ankiSubtitle = nullptr;
  QWidget* _ankiBody = nullptr;
  std::optional<std::pair<AnkiCardState::Body, AnkiReviewStats>> _shownAnki;
  QString _ankiMessage;
  QStringList _ankiTiles;

  QBHeatMap* _heat = nullptr;
  QBTextView *_railInfo = nullptr, *_railDate = nullptr;
  QBRailPill *_streak = nullptr, *_average = nullptr;
};
