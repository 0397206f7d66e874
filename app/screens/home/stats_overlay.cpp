/*
 * Builds the statistics overlay and keeps it up to date. The main panel holds scope tabs, a
 * focus-time card with a seven-day sparkline, four stat tiles, a top-distractions card and an Anki
 * card. Beside it, a rail holds a heat map with streak and average pills. The constructor lays out
 * every part once, then calls refresh() and reloadAnki(). refresh() reads one StatsInputs snapshot
 * of the engine for the scope behind the caller's `_scope` pointer and updates only the parts
 * whose text changed. Anki numbers pass through the `_anki` card state: reloadAnki() begins a
 * token and completes it from engine figures or later from the review source, and
 * _refreshAnkiBody() rebuilds the Anki grid only when the body kind or stats differ from what is
 * shown.
 */
#include "screens/home/stats_overlay.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

#include "core/engine/focus_engine.h"
#include "core/home_model/home_settings.h"
#include "kit/activity_rail.h"
#include "kit/buttons.h"
#include "kit/form_controls.h"
#include "kit/header_pill.h"
#include "kit/info_tooltip.h"
#include "kit/modal_panel.h"
#include "kit/qb_paint.h"
#include "kit/stat_cards.h"
#include "screens/home/home_looks.h"
#include "screens/stats/activity_view.h"

namespace {

const QString kAnkiInfo = QStringLiteral(
    "Tracks your Anki review activity during focus sessions. Numbers come live from Anki via the AnkiConnect add-on "
    "(default port 8765). The current session's reviews are compared against today's all-day totals so you can see "
    "how this study block stacks up.\n\nAnki must be running and AnkiConnect installed for any of this to populate.");

// A small icon in a rounded tile, for the cards' headers.
class IconTile : public QWidget {
 public:
  // The size comes from the theme's look; the tile ignores the mouse so hovers and clicks reach
  // the card beneath, and it has no system background so only the painted tile shows.
  explicit IconTile(QString icon) : _icon(std::move(icon)) {
    const int size = qbLookOf<StatsOverlayLook>(QBTheme::of(this)).iconTile;
    setFixedSize(size, size);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  // Fills a rounded rect in the soft accent, then draws the icon over it in the strong accent,
  // with radius and icon size taken from the look.
  void paintEvent(QPaintEvent*) override {
    const QBTheme& t = QBTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StatsOverlayLook& look = qbLookOf<StatsOverlayLook>(t);
    p.fillPath(qbRoundedRect(QRectF(rect()), look.iconTileRadius), t.accentSoft);
    qbPaintIcon(p, QRectF(rect()), _icon, look.iconTileIcon, t.accentStrong);
  }

 private:
  QString _icon;
};

// For rank 2, key "Browser" and duration "4m" this gives "2. Browser 4m"; the same text is the
// bar's accessible name and a line of distractionLines().
QString distractionLine(const DistractionRow& r) {
  return QStringLiteral("%1. %2 %3").arg(r.rank).arg(r.key, r.duration);
}

}  // namespace

// ---- StatsOverlay

QList<QSize> StatsOverlay::panelSizes(QSize w) {
  // The panel is the window less 48 pixels each way, clamped to 360–600 wide and 440–580 tall; the
  // rail is 200 wide and as tall as the panel. An 800×700 window gives 752→600 and 652→580, so a
  // 600×580 panel and a 200×580 rail.
  const QSize panel(std::clamp(w.width() - 48, 360, 600), std::clamp(w.height() - 48, 440, 580));
  return {panel, QSize(200, panel.height())};
}

// `scope` must outlive the overlay: every refresh and reload reads through it and setScope writes
// the caller's copy. A null `anki` makes live Anki scopes fail at once with a message.
StatsOverlay::StatsOverlay(QWidget* screen, FocusEngine& engine, HomeSettings& settings, AnkiReviewSource* anki,
                           StatsScope* scope, Hooks hooks)
    : FullOverlay(screen, &StatsOverlay::panelSizes, 10),
      _engine(engine),
      _settings(settings),
      _ankiSource(anki),
      _scope(scope),
      _hooks(std::move(hooks)) {
  setObjectName(QStringLiteral("statsOverlay"));
  onDrag = _hooks.drag;

  // The panel.
  auto* body = new ClosablePanelBody(QStringLiteral("Close stats"), [this] { _hooks.close(); });
  auto* column = overlayColumnLayout(body, 10, QMargins(22, 20, 22, 18));
  column->addWidget(overlayHeading(QStringLiteral("FOCUS STATS"), QStringLiteral("Today's progress")));
  _subtitle = new QBTextView({}, overlay_role::caption);
  column->addWidget(_subtitle);
  // Tab indexes are the StatsScope values cast to int, so the labels must be listed in the enum's
  // order (recent, app, total) or a tab would select the wrong scope.
  _tabs = new SegmentedTabBar({statsScopeLabel(StatsScope::recent), statsScopeLabel(StatsScope::app),
                               statsScopeLabel(StatsScope::total)},
                              int(*_scope), [this](int i) { setScope(StatsScope(i)); });
  column->addWidget(_tabs);

  auto* cards = new QWidget;
  auto* cl = overlayColumnLayout(cards, 12, QMargins(0, 0, 6, 0));

  // Hero card.
  auto* hero = new QBCard(&QBCardLooks::hero);
  auto* hl = new QHBoxLayout(hero);
  hl->setContentsMargins(18, 16, 18, 16);
  auto* figure = new QWidget;
  auto* fl = overlayColumnLayout(figure, 4);
  fl->addWidget(new QBTextView(QStringLiteral("FOCUS TIME"), overlay_role::eyebrow));
  _hero = new QBFocusFigure;
  fl->addWidget(_hero);
  _delta = new QBTextView({}, overlay_role::caption);
  fl->addWidget(_delta);
  hl->addWidget(figure, 1);
  auto* spark = new QWidget;
  auto* sl = overlayColumnLayout(spark, 4);
  _sparkline = new Sparkline({}, 56);
  _sparkline->setMinimumWidth(140);
  sl->addWidget(_sparkline);
  QBTextOptions right;
  right.align = Qt::AlignRight | Qt::AlignVCenter;
  sl->addWidget(new QBTextView(QStringLiteral("Last 7 days"), overlay_role::caption, right));
  hl->addWidget(spark, 1);
  cl->addWidget(hero);

  // Stat row.
  auto* row = new QWidget;
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(8);
  // The order of these four tiles must match the `values` list in refresh(): blocks, breaks,
  // warnings shown as nudges, then streak.
  const std::pair<const char*, const char*> tiles[] = {{qbicon::hourglass, "Study blocks"},
                                                       {qbicon::coffee, "Breaks"},
                                                       {"notifications_active", "Nudges"},
                                                       {qbicon::whatshot, "Streak"}};
  for (const auto& [icon, label] : tiles) {
    auto* tile = new StatTile(QString::fromLatin1(icon), QStringLiteral("0"), QString::fromLatin1(label));
    tile->setAccessibleName(QString::fromLatin1(label));
    _tiles << tile;
    // _tileValues mirrors each tile's shown text so refresh() can skip unchanged tiles; it starts
    // at "0" to match the tiles' initial value.
    _tileValues << QStringLiteral("0");
    rl->addWidget(tile, 1);
  }
  cl->addWidget(row);

  // Top distractions.
  _distractions = new QBCard(&QBCardLooks::panel);
  overlayColumnLayout(_distractions, 0);
  cl->addWidget(_distractions);

  // Anki card.
  auto* ankiCard = new QBCard(&QBCardLooks::panel);
  auto* al = overlayColumnLayout(ankiCard, 10, QMargins(16, 12, 16, 14));
  auto* titles = new QWidget;
  auto* tl = overlayColumnLayout(titles, 0);
  tl->addWidget(overlayRow({new QBTextView(QStringLiteral("Anki tracker"), overlay_role::heading),
                            new InfoTooltip(kAnkiInfo), nullptr},
                           6));
  _ankiSubtitle = new QBTextView({}, overlay_role::caption);
  tl->addWidget(_ankiSubtitle);
  _live = new QBHeaderPill(QString::fromLatin1(qbicon::check), QStringLiteral("Live"), true);
  _tracker = new QBToggle(settings.config().ankiTrackerEnabled, [this](bool v) {
    // The card follows the switch at once; the write's failure is not shown.
    FocusConfig c = _settings.config();
    c.ankiTrackerEnabled = v;
    // The engine gets the new config before reloadAnki(), which reads ankiTrackerEnabled from the
    // engine; the setting is then saved and refresh() brings the Live pill and the switch in line.
    _engine.setConfig(c);
    reloadAnki();
    _settings.setAnkiTracker(v);
    refresh();
  });
  _tracker->setAccessibleName(QStringLiteral("Anki tracker"));
  auto* header = overlayRow({new IconTile(QStringLiteral("bar_chart")), titles, _live, _tracker}, 10);
  const StatsOverlayLook& look = qbLookOf<StatsOverlayLook>(QBTheme::of(this));
  header->setFixedHeight(look.ankiHeaderHeight);
  // Stretch index 1 is `titles`, so the titles take the spare width and push the pill and switch
  // to the right.
  static_cast<QHBoxLayout*>(header->layout())->setStretch(1, 1);
  al->addWidget(header);
  // The rule sits below the header: the card's top margin of 12, the header height, then a 5-pixel
  // gap.
  ankiCard->setHeaderRule(12 + look.ankiHeaderHeight + 5);
  _ankiBody = new QWidget;
  overlayColumnLayout(_ankiBody, 8, QMargins(0, 6, 0, 0));
  al->addWidget(_ankiBody);
  cl->addWidget(ankiCard);
  cl->addStretch(1);
  column->addWidget(overlayScrollArea(cards), 1);

  // Footer.
  auto* resetButton = qbButton(qbbuttons::ghost, QStringLiteral("Reset session"), [this] { _resetSession(); },
                               QString::fromLatin1(qbicon::refresh));
  auto* doneButton = qbButton(qbbuttons::primary, QStringLiteral("Done"), [this] { _hooks.close(); });
  column->addWidget(overlayRow({resetButton, nullptr, doneButton}));

  // The rail.
  auto* rail = new QWidget;
  rail->setAttribute(Qt::WA_NoSystemBackground);
  auto* r = overlayColumnLayout(rail, 8, QMargins(16, 18, 16, 14));
  r->addWidget(new QBTextView(QStringLiteral("ACTIVITY"), overlay_role::eyebrow));
  r->addWidget(new QBTextView(QStringLiteral("Last 3 months"),
                               [](const QBTheme& t) { return t.textStyles.title.withSize(17); }));
  auto* info = new QWidget;
  info->setFixedHeight(look.railInfoHeight);
  auto* il = overlayColumnLayout(info, 0);
  _railDate = new QBTextView({}, [](const QBTheme& t) { return t.textStyles.bodyStrong.withSize(12); });
  _railInfo = new QBTextView({}, overlay_role::caption, QBTextOptions::paragraph());
  il->addWidget(_railDate);
  il->addWidget(_railInfo);
  il->addStretch(1);
  r->addWidget(info);
  // A hover change on the heat map reruns refresh(), which reads _heat->hovered() to fill the
  // rail's date and info lines.
  _heat = new QBHeatMap([this](std::optional<QDate>) { refresh(); });
  r->addWidget(_heat, 1);
  _streak = new QBRailPill(QStringLiteral("Streak"), QStringLiteral("d"), true);
  _average = new QBRailPill(QStringLiteral("Avg / day"), QStringLiteral("m"), false);
  r->addWidget(_streak);
  r->addWidget(_average);
  r->addWidget(new QBHeatLegend);

  setPanels({new QBModalPanel(body), new QBModalPanel(rail)});
  // A child QObject, owned by the overlay through Qt parenting, passed as the context of each
  // review-stats request.
  _ankiContext = new QObject(this);
  refresh();
  reloadAnki();
}

void StatsOverlay::setScope(StatsScope scope) {
  // Picking the active scope again does nothing, so it triggers no refresh and no Anki reload.
  if (scope == *_scope) return;
  *_scope = scope;
  _tabs->setSelectedIndex(int(scope));
  refresh();
  reloadAnki();
}

void StatsOverlay::reloadAnki() {
  const FocusConfig& c = _engine.config();
  // Each load takes a token from begin(); the asynchronous reply refreshes the body only when
  // complete() accepts its token, so a reply tied to an earlier load does not redraw the card.
  const quint64 token = _anki.begin(c.ankiTrackerEnabled);
  if (c.ankiTrackerEnabled) {
    const StatsInputs in = StatsInputs::of(_engine);
    auto now = [this](const AnkiReviewStats& s) { return AnkiStatsResult(s); };
    std::optional<qint64> since;
    // The total scope, and the recent scope with no running study, complete at once from the
    // engine's stored figures; a running study and the app scope set `since` and query the review
    // source from that time.
    switch (*_scope) {
      case StatsScope::total: _anki.complete(token, now(in.allTime.anki)); break;
      case StatsScope::recent:
        // With a running study but no recorded Anki session start, the clock's current time is
        // used, so the query counts reviews from now on.
        if (in.runningStudy()) since = _engine.ankiSessionStartMs().value_or(_engine.clock().nowMs());
        else _anki.complete(token, now(in.lastBlock.anki));
        break;
      case StatsScope::app: since = _engine.appStartMs(); break;
    }
    if (since) {
      if (_ankiSource) {
        _ankiSource->reviewStatsSince(*since, _ankiContext, [this, token](AnkiStatsResult result) {
          if (_anki.complete(token, result)) _refreshAnkiBody();
        });
      } else {
        // With no review source the load fails at once; std::unexpected makes the result an error
        // value.
        _anki.complete(token, std::unexpected(QStringLiteral("AnkiConnect client is not available.")));
      }
    }
  }
  // Shows whatever state begin() and any immediate complete() left, before an asynchronous reply
  // arrives.
  _refreshAnkiBody();
}

void StatsOverlay::_resetSession() {
  // Resets the engine's stats session, then refresh() shows the figures that follow.
  _engine.resetStatsSession();
  refresh();
}

void StatsOverlay::refresh() {
  // One snapshot of the engine feeds every part, so all figures in a refresh agree.
  const StatsInputs in = StatsInputs::of(_engine);
  const FocusConfig& c = _engine.config();
  const QDate today = _engine.today();
  const DailyFocus& daily = _engine.stats().daily();
  const FocusStatsSnapshot s = focusStatsForScope(in, *_scope);
  _subtitle->setText(statsScopeSubtitle(*_scope, in.runningStudy()));
  _ankiSubtitle->setText(statsScopeSubtitle(*_scope, in.runningStudy()));

  _hero->setParts(focusFigureParts(s.focusSeconds));
  _delta->setText(focusDeltaLine(daily, today));
  QList<int> last7;
  // Seconds are clamped into int range for the sparkline: negatives become 0 and anything above
  // INT_MAX is capped.
  for (qint64 v : last7DaySeconds(daily, today)) last7 << int(std::clamp<qint64>(v, 0, INT_MAX));
  _sparkline->setValues(last7);

  const QStringList values{QString::number(s.studyBlocks), QString::number(s.breaks), QString::number(s.warnings),
                           streakTileText(focusStreakDays(daily, today))};
  // Only tiles whose text differs are updated, so a running block repaints just the tile that
  // moved.
  for (int i = 0; i < 4; ++i) {
    if (values[i] == _tileValues[i]) continue;
    _tiles[i]->setValue(values[i]);
    _tileValues[i] = values[i];
  }

  // The distractions card is rebuilt only when its rows or texts change.
  const std::vector<DistractionRow> rows = topDistractionRows(s);
  const QString total = totalOffTaskText(s);
  // Rebuild on the first refresh, when the rows differ, when the Focus Guard switch flipped (it
  // picks the empty text), or when the total changed while rows are shown; with no rows the total
  // is not displayed, so its change is ignored.
  if (!_shownRows || *_shownRows != rows || _shownGuardOn != c.monitorEnabled || (!rows.empty() && total != _shownTotal)) {
    _shownRows = rows;
    _shownGuardOn = c.monitorEnabled;
    _shownTotal = total;
    auto* layout = static_cast<QBoxLayout*>(_distractions->layout());
    // The old body is deleted later, and a fresh one is built and appended to the card's layout.
    if (_distractionBody) _distractionBody->deleteLater();
    _distractionBody = new QWidget;
    auto* b = overlayColumnLayout(_distractionBody, 8, QMargins(16, 12, 16, 14));
    const int headerHeight = qbLookOf<StatsOverlayLook>(QBTheme::of(this)).distractionsHeaderHeight;
    auto* titles = new QWidget;
    auto* tl = overlayColumnLayout(titles, 2);
    tl->addWidget(new QBTextView(QStringLiteral("TOP DISTRACTIONS"), overlay_role::eyebrow));
    if (rows.empty()) {
      tl->addWidget(new QBTextView(c.monitorEnabled ? QStringLiteral("No off-task time \u2014 nice paw work.")
                                                     : QStringLiteral("Turn on Focus Guard to track off-task time."),
                                    overlay_role::caption, QBTextOptions::paragraph()));
      b->addWidget(overlayRow({new IconTile(QStringLiteral("nights_stay")), titles}, 10));
      // With no rows the card draws no header rule; with rows the rule sits at the top margin of
      // 12 plus the header height plus 4.
      _distractions->setHeaderRule(std::nullopt);
    } else {
      tl->addWidget(new QBTextView(total, overlay_role::caption));
      auto* header = overlayRow({new IconTile(QStringLiteral("warning")), titles}, 10);
      header->setFixedHeight(headerHeight);
      b->addWidget(header);
      b->addSpacing(6);
      for (const DistractionRow& d : rows) {
        auto* bar = new DistractionBarRow(d.rank, d.key, d.duration, d.fraction);
        bar->setAccessibleName(distractionLine(d));
        b->addWidget(bar);
      }
      _distractions->setHeaderRule(12 + headerHeight + 4);
    }
    layout->addWidget(_distractionBody);
  }

  _live->setVisible(c.ankiTrackerEnabled);
  // The switch follows the engine's config on every refresh, not only its own clicks.
  _tracker->setValue(c.ankiTrackerEnabled);

  // The rail.
  const auto days = activity::days(daily, today);
  _heat->setLayout(activityLayout(days, &activity::heatLevel));
  const activity::Figures f = activity::figures(days);
  _streak->setValue(f.streak);
  _average->setValue(f.averagePerDay);
  // While a day is hovered, the rail shows its date and minutes, or "rest day" for zero; otherwise
  // the date is emptied and the info line shows the overall total.
  if (const auto hovered = _heat->hovered()) {
    const qint64 minutes = activity::hoveredDayMinutes(days, hovered);
    _railDate->setText(fmtDate(*hovered));
    _railInfo->setText(minutes == 0 ? QStringLiteral("rest day") : fmtMinutes(minutes));
  } else {
    _railDate->setText({});
    _railInfo->setText(activity::totalLine(f));
  }
  // An empty date line is hidden so it takes no space above the info line.
  _railDate->setVisible(!_railDate->text().isEmpty());
  _refreshAnkiBody();
}

void StatsOverlay::_refreshAnkiBody() {
  const AnkiCardState::Body body = _anki.body();
  const AnkiReviewStats stats = _anki.tiles();
  // Skips the rebuild when the body kind and stats equal those last shown, so repeated refresh()
  // calls do not recreate the Anki widgets.
  if (_shownAnki && _shownAnki->first == body && _shownAnki->second == stats) return;
  _shownAnki = {body, stats};
  auto* layout = _ankiBody->layout();
  // Each item is taken out of the layout; its widget is deleted later and the layout item at once.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // Cleared first so ankiBodyText() and ankiValues() report only the new body.
  _ankiMessage.clear();
  _ankiTiles.clear();
  switch (body) {
    case AnkiCardState::Body::off: _ankiMessage = QStringLiteral("Enable to track your Anki reviews alongside focus blocks."); break;
    case AnkiCardState::Body::checking: _ankiMessage = QStringLiteral("Checking AnkiConnect\u2026"); break;
    case AnkiCardState::Body::unavailable:
      _ankiMessage = QStringLiteral("AnkiConnect unavailable. Open Anki with AnkiConnect enabled.");
      break;
    case AnkiCardState::Body::tiles: break;
  }
  // Any body other than tiles shows one caption and stops; only the tiles body reaches the grid.
  if (!_ankiMessage.isEmpty()) {
    layout->addWidget(new QBTextView(_ankiMessage, overlay_role::caption, QBTextOptions::paragraph()));
    return;
  }
  const OverlayStyle s = OverlayStyle::forTheme(QBTheme::of(this));
  struct Tile {
    const char* label;
    QString value;
    const char* icon;
    std::optional<QColor> color;
  };
  const Tile tiles[] = {{"Cards done", QString::number(stats.total), "bar_chart", std::nullopt},
                        {"Good", QString::number(stats.good), qbicon::check, s.ankiGood},
                        {"Hard", QString::number(stats.hard), "warning", s.ankiHard},
                        {"Again", QString::number(stats.again), qbicon::refresh, s.ankiAgain},
                        {"Easy", QString::number(stats.easy), qbicon::whatshot, s.ankiEasy},
                        {"Time per card", ankiTimePerCardText(stats), qbicon::hourglass, std::nullopt}};
  // Six tiles in two rows of three: cards, good and hard, then again, easy and time per card; the
  // bounds assume exactly six entries in `tiles`.
  for (int rowStart = 0; rowStart < 6; rowStart += 3) {
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(8);
    for (int i = rowStart; i < rowStart + 3; ++i) {
      auto* tile = new AnkiStatTile(QString::fromLatin1(tiles[i].icon), tiles[i].value, QString::fromLatin1(tiles[i].label),
                                    tiles[i].color);
      tile->setAccessibleName(QString::fromLatin1(tiles[i].label));
      rl->addWidget(tile, 1);
      // Values are recorded in grid order for ankiValues().
      _ankiTiles << tiles[i].value;
    }
    layout->addWidget(row);
  }
}

// ---- what the parts show

QString StatsOverlay::heroText() const { return _hero->text(); }
QString StatsOverlay::deltaText() const { return _delta->text(); }
QStringList StatsOverlay::tileValues() const { return _tileValues; }
QStringList StatsOverlay::distractionLines() const {
  QStringList lines;
  if (_shownRows)
    for (const DistractionRow& r : *_shownRows) lines << distractionLine(r);
  return lines;
}
QStringList StatsOverlay::ankiValues() const { return _ankiTiles; }
QString StatsOverlay::ankiBodyText() const { return _ankiMessage; }
QString StatsOverlay::railInfoText() const {
  // With a hovered date the text is the date, a newline and the info line, such as the date then
  // "rest day"; otherwise the info line alone.
  return _railDate->text().isEmpty() ? _railInfo->text() : _railDate->text() + QStringLiteral("\n") + _railInfo->text();
}
// Sums the paint counts of the three parts that change with a running block: the hero figure, the
// delta line and the subtitle.
quint64 StatsOverlay::livePaints() const { return _hero->paints + _delta->paints() + _subtitle->paints(); }
