/*
 * Shows a friend's focus statistics as an overlay. A main panel holds the header, scope tabs, hero
 * figure, sparkline and four tiles; when the friend's stats are not private, a rail panel adds an
 * activity heat map. The overlay owns all the state (loaded stats, loading flag, scope and hovered
 * day), and every change goes through _showState, which pushes it into Main and Rail. Loading
 * starts in the constructor through the screen service. _place centres the panels in scrollable
 * content, either side by side or stacked.
 */
#include "screens/study_with_me/friend_stats_overlay.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

#include "core/home_model/stats_figures.h"
#include "core/study_with_me/friends_model.h"
#include "core/study_with_me/screen_service.h"
#include "kit/activity_rail.h"
#include "kit/form_controls.h"
#include "kit/modal_panel.h"
#include "kit/card.h"
#include "kit/qb_text.h"
#include "kit/qb_text_view.h"
#include "kit/scroll_bars.h"
#include "kit/stat_cards.h"
#include "screens/stats/activity_view.h"
#include "screens/study_with_me/avatar_view.h"

using swmui::FriendStatsScope;

namespace {

// A scroll area that draws nothing of its own, with the look's slim bar.
QScrollArea* bareScrollArea(QWidget* content, bool resizable, QWidget* parent) {
  // The scroll area, its viewport and the content all skip background filling, so the barrier the
  // overlay paints shows through.
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(resizable);
  scroll->setWidget(content);
  for (QWidget* w : {static_cast<QWidget*>(scroll), scroll->viewport(), content}) {
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setAutoFillBackground(false);
  }
  qbStyleScrollBar(scroll->verticalScrollBar(), QBTheme::of(parent));
  return scroll;
}

// One line means centred with no wrapping; more lines turn wrapping on, so centred(2) wraps over
// at most two lines.
QBTextOptions centred(int lines = 1) {
  QBTextOptions o;
  o.align = Qt::AlignCenter;
  o.maxLines = lines;
  o.wrap = lines != 1;
  return o;
}

class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(28, 28);
    _turn.setOwner(this, [this] { update(); });
  }

 protected:
  // _spin checks visibility before each new turn, so the chain of one-second turns ends once the
  // spinner is hidden.
  void showEvent(QShowEvent*) override { _spin(); }
  void hideEvent(QHideEvent*) override { _turn.jumpTo(0); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QBTheme::of(this).accentStrong, 3, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree. The 270° arc starts at 12 o'clock and runs clockwise,
    // and its start rotates clockwise with the turn: at 0.25 it starts at 3 o'clock.
    const int start = int(std::lround(-_turn.value() * 360 * 16));
    p.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 90 * 16 + start, -270 * 16);
  }

 private:
  void _spin() {
    if (!isVisible()) return;
    _turn.jumpTo(0);
    _turn.animateTo(1, 1000, QEasingCurve(QEasingCurve::Linear), [this] { _spin(); });
  }
  QBAnimated<qreal> _turn{0};
};

QBTextStyle eyebrow(const QBTheme& t) { return t.textStyles.eyebrow; }
QBTextStyle title(const QBTheme& t) { return t.textStyles.title; }
QBTextStyle caption(const QBTheme& t) { return t.textStyles.caption; }

}  // namespace

// ---- the main panel

class FriendStatsOverlay::Main : public QWidget {
 public:
  // Reads the friend from the overlay, so the overlay's _friend must already be set. The widget is
  // built without a parent, and the overlay then wraps it in a QBModalPanel.
  Main(FriendStatsOverlay* overlay) : QWidget(), _o(overlay) {
    const FriendEdge& f = overlay->_friend;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 40, 0);  // clear of the close button
    row->setSpacing(12);
    row->addWidget(new QBAvatar({f.avatarId, f.displayName, 40, std::nullopt}, header), 0, Qt::AlignVCenter);
    auto* titles = new QWidget(header);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(2);
    titleColumn->addWidget(new QBTextView(QStringLiteral("FRIEND'S STATS"), eyebrow, {}, titles));
    _title = new QBTextView(f.displayName + QStringLiteral("'s focus"), title, {}, titles);
    titleColumn->addWidget(_title);
    row->addWidget(titles, 1);
    column->addWidget(header);
    column->addSpacing(6);
    _subtitle = new QBTextView({}, caption, {}, this);
    column->addWidget(_subtitle);
    column->addSpacing(14);

    // Page order matters: showState selects index 0 for private, 1 for loading and 2 for loaded,
    // and texts reads the same indexes.
    _body = new QStackedLayout;
    column->addLayout(_body, 1);
    _body->addWidget(_privateNotice(f));
    auto* loading = new QWidget(this);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new Spinner(loading), 0, Qt::AlignCenter);
    _body->addWidget(loading);
    _body->addWidget(_loaded());

    // Closing only calls the overlay's callback; the overlay does not hide or delete itself here.
    _close = new QBModalCloseButton(QStringLiteral("Close stats"), [o = overlay] {
      if (o->_onClose) o->_onClose();
    }, this);
    _close->setAccessibleName(QStringLiteral("Close stats"));
  }

  void showState(const FriendStats* stats, bool isPrivate, bool loading, FriendStatsScope scope) {
    const swmui::FriendScopeTexts texts = swmui::friendScopeTexts(scope);
    _subtitle->setText(texts.subtitle);
    // Private wins over loading. In either case the loaded page's widgets are left as they were.
    _body->setCurrentIndex(isPrivate ? 0 : loading ? 1 : 2);
    if (isPrivate || loading) return;
    // When loaded without stats, a default-built FriendStats fills the page instead of a null.
    static const FriendStats zero;
    const FriendStats& s = stats ? *stats : zero;
    // The tab index equals the scope's value, matching the order in which _loaded builds the tabs.
    _tabs->setSelectedIndex(int(scope));
    const FocusCounts& c = swmui::friendScopeCounts(s, scope);
    _heroTitle->setText(texts.heroTitle);
    _figure->setParts(focusFigureParts(c.seconds));
    _heroLine->setText(swmui::friendHeroLine(c.seconds));
    QList<int> last7;
    // The sparkline takes ints, so each day is clamped to 0..INT_MAX: a negative value shows as 0
    // and an oversized one is capped.
    for (qint64 v : s.last7) last7 << int(std::clamp<qint64>(v, 0, std::numeric_limits<int>::max()));
    _spark->setValues(last7);
    const auto values = swmui::friendTileValues(s, scope);
    // values[i] goes to tile i, in the order of kTiles.
    for (int i = 0; i < 4; ++i) _tiles[i]->setValue(values[i]);
  }

  // The texts on screen: the fixed heading, title and subtitle, then the private notice or the
  // hero lines; the loading page adds nothing.
  QStringList texts() const {
    QStringList out{QStringLiteral("FRIEND'S STATS"), _title->text(), _subtitle->text()};
    if (_body->currentIndex() == 0) out << _privateTitle->text() << _privateLine->text();
    if (_body->currentIndex() == 2) out << _heroTitle->text() << _heroLine->text();
    return out;
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int inset = int(std::lround(QBTheme::of(this).modal.closeInset));
    // The close button sits outside the column layout, so each resize moves it to the theme's
    // inset from the top-right corner.
    _close->move(width() - inset - _close->width(), inset);
  }

 private:
  QWidget* _privateNotice(const FriendEdge& f) {
    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    auto* card = new QBCard(&QBCardLooks::panel, page);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 22, 20, 22);
    column->setSpacing(8);
    auto* lock = new QBTextView(QStringLiteral("lock"), [](const QBTheme& t) {
      return QBTextStyle::plain(qbIconFamily(), 36, 400, 1.0, t.inkFaint);
    }, centred(), card);
    column->addWidget(lock);
    _privateTitle = new QBTextView(f.displayName + QStringLiteral("'s stats are private"),
                                   [](const QBTheme& t) { return t.textStyles.bodyStrong.withColor(t.ink); }, centred(),
                                   card);
    column->addWidget(_privateTitle);
    _privateLine = new QBTextView(QStringLiteral("They've hidden their focus history from friends."),
                                  [](const QBTheme& t) { return t.textStyles.caption.withColor(t.inkSoft); },
                                  centred(2), card);
    _privateLine->reserveLines(2);
    column->addWidget(_privateLine);
    outer->addWidget(card);
    outer->addStretch(1);
    return page;
  }

  QWidget* _loaded() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The tabs are built in today, week, all-time order, so the callback converts a tab index
    // straight to FriendStatsScope and passes it to the overlay's setScope.
    _tabs = new SegmentedTabBar({swmui::friendScopeTexts(FriendStatsScope::today).tab,
                                 swmui::friendScopeTexts(FriendStatsScope::week).tab,
                                 swmui::friendScopeTexts(FriendStatsScope::allTime).tab},
                                int(FriendStatsScope::today), [o = _o](int i) { o->setScope(FriendStatsScope(i)); }, page);
    column->addWidget(_tabs);
    auto* inner = new QWidget;
    auto* cards = new QVBoxLayout(inner);
    cards->setContentsMargins(0, 0, 4, 4);
    cards->setSpacing(12);

    auto* hero = new QBCard(&QBCardLooks::hero, inner);
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(20, 18, 20, 18);
    heroRow->setSpacing(16);
    auto* figureColumn = new QVBoxLayout;
    figureColumn->setSpacing(6);
    _heroTitle = new QBTextView({}, eyebrow, {}, hero);
    _figure = new QBFocusFigure(hero);
    _heroLine = new QBTextView({}, caption, {}, hero);
    figureColumn->addWidget(_heroTitle);
    figureColumn->addWidget(_figure);
    figureColumn->addWidget(_heroLine);
    heroRow->addLayout(figureColumn, 1);
    auto* sparkColumn = new QVBoxLayout;
    sparkColumn->setSpacing(4);
    // Starts with seven zeros until showState supplies the friend's last seven days.
    _spark = new Sparkline(QList<int>(7, 0), 56, hero);
    _spark->setFixedWidth(150);
    sparkColumn->addWidget(_spark);
    sparkColumn->addWidget(new QBTextView(QStringLiteral("Last 7 days"), caption, centred(), hero));
    heroRow->addLayout(sparkColumn);
    cards->addWidget(hero);

    auto* tiles = new QWidget(inner);
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(8);
    const std::pair<const char*, const char*> kTiles[4] = {{qbicon::hourglass, "Study blocks"},
                                                          {qbicon::coffee, "Breaks"},
                                                          {"notifications_active", "Nudges"},
                                                          {qbicon::whatshot, "Streak"}};
    for (int i = 0; i < 4; ++i) {
      _tiles[i] = new StatTile(QString::fromLatin1(kTiles[i].first), QStringLiteral("0"),
                                 QString::fromLatin1(kTiles[i].second), tiles);
      // An Ignored horizontal policy with no minimum width lets the four tiles split the row by
      // their equal stretch, whatever their contents measure.
      _tiles[i]->setMinimumWidth(0);
      _tiles[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      _tiles[i]->setFixedHeight(80);
      tileRow->addWidget(_tiles[i], 1);
    }
    cards->addWidget(tiles);
    cards->addStretch(1);

    // Only the cards scroll; the tabs stay above them.
    column->addWidget(bareScrollArea(inner, true, page), 1);
    return page;
  }

  FriendStatsOverlay* _o;
  QBTextView* _title = nullptr;
  QBTextView* _subtitle = nullptr;
  QStackedLayout* _body = nullptr;
  QBTextView* _privateTitle = nullptr;
  QBTextView* _privateLine = nullptr;
  SegmentedTabBar* _tabs = nullptr;
  QBTextView* _heroTitle = nullptr;
  QBFocusFigure* _figure = nullptr;
  QBTextView* _heroLine = nullptr;
  Sparkline* _spark = nullptr;
  StatTile* _tiles[4] = {};
  QBModalCloseButton* _close = nullptr;
};

// ---- the rail

class FriendStatsOverlay::Rail : public QWidget {
 public:
  explicit Rail(FriendStatsOverlay* overlay) : QWidget() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 18, 16, 16);
    column->setSpacing(0);
    column->addWidget(new QBTextView(QStringLiteral("ACTIVITY"), eyebrow, {}, this));
    column->addSpacing(2);
    column->addWidget(new QBTextView(QStringLiteral("Last 3 months"),
                                     [](const QBTheme& t) { return t.textStyles.title.withSize(17); }, {}, this));
    _loaded = new QWidget(this);
    auto* body = new QVBoxLayout(_loaded);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    auto* info = new QWidget(_loaded);
    info->setFixedHeight(40);
    auto* infoColumn = new QVBoxLayout(info);
    infoColumn->setContentsMargins(0, 4, 0, 4);
    infoColumn->setSpacing(0);
    _info1 = new QBTextView({}, caption, {}, info);
    _info2 = new QBTextView({}, caption, {}, info);
    infoColumn->addWidget(_info1);
    infoColumn->addWidget(_info2);
    infoColumn->addStretch(1);
    body->addWidget(info);
    // Hovering a day in the map goes up to the overlay, which redraws the rail with that day.
    _map = new QBHeatMap([overlay](std::optional<QDate> d) { overlay->setHoveredDay(d); }, _loaded);
    body->addWidget(_map, 1);
    _streak = new QBRailPill(QStringLiteral("Streak"), QStringLiteral("d"), true, _loaded);
    _average = new QBRailPill(QStringLiteral("Avg / day"), QStringLiteral("m"), false, _loaded);
    body->addWidget(_streak);
    body->addWidget(_average);
    body->addSpacing(4);
    body->addWidget(new QBHeatLegend(_loaded));
    column->addWidget(_loaded, 1);
    _empty = new QWidget(this);
    column->addWidget(_empty, 1);
  }

  void showState(const FriendStats* stats, const QDate& today, const std::optional<QDate>& hovered) {
    // Without stats, which includes while loading, an empty filler takes the place of the map and
    // pills.
    _loaded->setVisible(stats);
    _empty->setVisible(!stats);
    if (!stats) return;
    const std::vector<ActivityDay> days = swmui::friendActivityDays(*stats, today);
    const activity::Figures f = swmui::friendRailFigures(*stats, days);
    _map->setLayout(activityLayout(days, &swmui::friendHeatLevel));
    _streak->setValue(f.streak);
    _average->setValue(f.averagePerDay);
    // A hovered day shows its date and minutes, with 0 minutes shown as a rest day; otherwise only
    // the total line shows.
    if (hovered) {
      const qint64 m = activity::hoveredDayMinutes(days, hovered);
      _info1->setText(fmtDate(*hovered));
      _info2->setText(m == 0 ? QStringLiteral("rest day") : fmtMinutes(m));
    } else {
      _info1->setText(activity::totalLine(f));
      _info2->setText({});
    }
  }
  // Joins the two info lines with a newline, or gives the first alone when the second is empty.
  QString infoLine() const { return _info2->text().isEmpty() ? _info1->text() : _info1->text() + "\n" + _info2->text(); }

 private:
  QWidget* _loaded;
  QWidget* _empty;
  QBTextView* _info1;
  QBTextView* _info2;
  QBHeatMap* _map;
  QBRailPill* _streak;
  QBRailPill* _average;
};

// ---- FriendStatsOverlay

FriendStatsOverlay::FriendStatsOverlay(SwmScreenService& service, FriendEdge friendEdge, std::function<void()> onClose,
                                       QWidget* parent)
    : QBControl(parent), _service(service), _friend(std::move(friendEdge)), _onClose(std::move(onClose)),
      _today(service.now().toLocalTime().date()) {
  setObjectName(QStringLiteral("friend-stats-") + _friend.otherId());
  setAccessibleName(QStringLiteral("Friend's stats"));
  _content = new QWidget;
  // Resizing is off, so _place sizes _content itself.
  _scroll = bareScrollArea(_content, false, this);
  _main = new Main(this);
  _mainPanel = new QBModalPanel(_main, {}, {}, {}, _content);
  // The rail and its panel exist only for friends whose stats aren't private; every later use
  // checks _rail or _railPanel first.
  if (!_friend.statsPrivate) {
    _rail = new Rail(this);
    _railPanel = new QBModalPanel(_rail, {}, {}, {}, _content);
  }
  _load();
}

FriendStatsOverlay::~FriendStatsOverlay() = default;

void FriendStatsOverlay::_load() {
  // Private stats are never requested: loading is cleared and the private notice shows at once.
  if (_friend.statsPrivate) {
    _loading = false;
    _showState();
    return;
  }
  // Shows the loading page first; the answer then stores the stats, clears loading and redraws.
  _showState();
  // The overlay may be closed before the answer: then nothing of it is touched.
  _service.loadFriendStats(_friend.otherId(), swmGuarded(this, [this](FriendStats stats) {
                             _stats = std::move(stats);
                             _loading = false;
                             _showState();
                           }));
}

void FriendStatsOverlay::setScope(FriendStatsScope scope) {
  // The same scope redraws nothing.
  if (scope == _scope) return;
  _scope = scope;
  _showState();
}

void FriendStatsOverlay::setHoveredDay(std::optional<QDate> day) {
  if (day == _hoveredDay) return;
  _hoveredDay = day;
  // Only the rail depends on the hovered day, so only the rail is redrawn; while loading it still
  // gets null.
  if (_rail) _rail->showState(_loading ? nullptr : (_stats ? &*_stats : nullptr), _today, _hoveredDay);
}

void FriendStatsOverlay::_showState() {
  const FriendStats* stats = _stats ? &*_stats : nullptr;
  _main->showState(stats, _friend.statsPrivate, _loading, _scope);
  // While loading, the rail gets null even if earlier stats are held.
  if (_rail) _rail->showState(_loading ? nullptr : stats, _today, _hoveredDay);
}

QStringList FriendStatsOverlay::shownTexts() const {
  QStringList out = _main->texts();
  // The rail's info line is included only once stats have loaded.
  if (_rail && !_loading && _stats) out << _rail->infoLine();
  return out;
}

QSize FriendStatsOverlay::mainPanelSize(QSize window) {
  // The main panel's width is the window width less the rail and 80 px, kept within 440..540. Its
  // height is the window height less 48, kept within 440..580: a window 500 tall gives 452, and
  // one 400 tall is held at 440.
  return {std::clamp(window.width() - kRailWidth - 80, 440, 540), std::clamp(window.height() - 48, 440, 580)};
}

void FriendStatsOverlay::resizeEvent(QResizeEvent*) {
  // The scroll area covers the whole overlay; _place then sizes the content inside it.
  _scroll->setGeometry(rect());
  _place();
}

void FriendStatsOverlay::_place() {
  const QSize main = mainPanelSize(size());
  // The rail beside the panel where the window is wide enough for both, else under it: the
  // area scrolls down to it.
  const bool beside = !_railPanel || width() >= main.width() + kGap + kRailWidth + 2 * kMargin;
  // The bounding size of both panels: the main panel alone, the panels side by side with the gap,
  // or the panels stacked, with the rail as tall as the main panel.
  const QSize both = !_railPanel ? main
                     : beside    ? QSize(main.width() + kGap + kRailWidth, main.height())
                                 : QSize(main.width(), 2 * main.height() + kGap);
  // The content is at least the overlay's size and at least both panels plus margins, so it
  // scrolls only when the panels don't fit; the panels are centred in it.
  const QSize content(std::max(width(), both.width() + 2 * kMargin), std::max(height(), both.height() + 2 * kMargin));
  _content->resize(content);
  const int left = (content.width() - both.width()) / 2, top = (content.height() - both.height()) / 2;
  _mainPanel->setGeometry(QRect(QPoint(left, top), main));
  if (!_railPanel) return;
  // Side by side, the rail matches the main panel's top and height. Stacked, it is centred under
  // the main panel and takes the same height.
  if (beside) _railPanel->setGeometry(left + main.width() + kGap, top, kRailWidth, main.height());
  else _railPanel->setGeometry(left + (main.width() - kRailWidth) / 2, top + main.height() + kGap, kRailWidth, main.height());
}

void FriendStatsOverlay::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  // Only the barrier is painted here; the panels draw themselves.
  p.fillRect(box, t.home.barrier);
}
