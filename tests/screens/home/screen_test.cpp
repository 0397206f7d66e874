#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QBackingStore>
#include <QTest>
#include <typeinfo>
#include <QTimer>
#include <QVBoxLayout>

#include "core/engine/focus_engine.h"
#include "kit/buttons.h"
#include "kit/frost.h"
#include "kit/header_pill.h"
#include "kit/linen_wallpaper.h"
#include "kit/slim_progress.h"
#include "kit_fixture.h"
#include "screens/home/completion_dialog_view.h"
#include "screens/home/home_layout.h"
#include "screens/home/home_screen.h"
#include "screens/home/idle_dimmer.h"
#include "screens/home/modal_host.h"
#include "screens/home/timer_layer.h"

namespace {

// A shown main-window screen with a running study block and a stand-in notes sheet.
struct ScreenRig {
  QWidget window;
  HomeScreen* screen;
  QWidget* sheet;
  QLineEdit* field;
  QLineEdit* outsideField;

  explicit ScreenRig(bool running = true) {
    window.resize(1100, 720);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    screen = new HomeScreen(false, &window);
    layout->addWidget(screen);
    sheet = new QWidget(screen);
    sheet->setGeometry(100, 500, 600, 200);
    field = new QLineEdit(sheet);
    outsideField = new QLineEdit(screen);
    outsideField->setGeometry(10, 680, 100, 24);
    screen->setNotesSheet(sheet);
    HomeTimerState state;
    state.running = running;
    screen->setTimerState(state);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void setRunning(bool running) {
    HomeTimerState s = screen->timerState();
    s.running = running;
    screen->setTimerState(s);
  }
  QWidget* button(const QString& name) {
    for (QWidget* b : screen->buttons())
      if (b->accessibleName() == name) return b;
    return nullptr;
  }
  std::optional<QuorbiButtonKind> kind(const QString& name) {
    auto* b = dynamic_cast<QuorbiButton*>(button(name));
    return b ? std::optional(b->kind()) : std::nullopt;
  }
};

TEST(HomeScreenIdle, NothingDimsWhileTheNotesSheetIsOpenAndTheNextInputRestartsTheWait) {
  ScreenRig rig;
  rig.screen->setFocus();
  QTest::keyClick(rig.screen, Qt::Key_J);  // J outside a text field opens the sheet
  ASSERT_TRUE(rig.screen->notesOpen());
  EXPECT_TRUE(rig.screen->dimmer()->idleTimer()->isActive());
  rig.screen->dimmer()->idleElapsed();  // 5 s without input
  EXPECT_FALSE(rig.screen->unfocused());

  QTest::keyClick(rig.screen, Qt::Key_Escape);
  EXPECT_FALSE(rig.screen->notesOpen());
  EXPECT_TRUE(rig.screen->dimmer()->idleTimer()->isActive()) << "the closing key is input and restarts the wait";
  rig.screen->dimmer()->idleElapsed();
  EXPECT_TRUE(rig.screen->unfocused());

  // An overlay or a dialog keeps the screen bright too.
  ScreenRig other;
  other.screen->setOverlayOpen(true);
  other.screen->markActive();
  other.screen->dimmer()->idleElapsed();
  EXPECT_FALSE(other.screen->unfocused());
}

TEST(HomeScreenIdle, PausingWhileDimmedBrightensAtOnceAndStoppedTimersNeverDim) {
  QBManualClockScope time;
  ScreenRig rig;
  IdleDimmer* dimmer = rig.screen->dimmer();
  rig.screen->markActive();
  dimmer->idleElapsed();
  ASSERT_TRUE(rig.screen->unfocused());
  EXPECT_TRUE(rig.screen->animating());
  time.clock.advance(400);
  const double dimmed = dimmer->dimValue();
  ASSERT_GT(dimmed, 0.05);

  rig.setRunning(false);  // the pause, with no input at all
  EXPECT_FALSE(rig.screen->unfocused());
  EXPECT_FALSE(dimmer->idleTimer()->isActive());
  time.clock.advance(50);
  EXPECT_LT(dimmer->dimValue(), dimmed) << "the brightening starts at once";

  rig.screen->markActive();  // stopped: no idle wait
  EXPECT_FALSE(dimmer->idleTimer()->isActive());
}

// The dimming takes 1600 ms both ways, the docking 1980 ms forward and 1400 ms back, each
// turning round from where it stands.
TEST(HomeScreenIdle, DimmingAndDockingRunOnTheKitClock) {
  QBManualClockScope time;
  ScreenRig rig;
  IdleDimmer* dimmer = rig.screen->dimmer();
  ASSERT_TRUE(rig.screen->timerSlotRect());
  const QRectF slot = *rig.screen->timerSlotRect();
  rig.screen->setUnfocused(true);
  struct Step { qint64 at; double dim, dock; bool animating; };
  qint64 now = 0;
  for (const Step s : {Step{800, 0.5, 800 / 1980.0, true}, Step{1600, 1, 1600 / 1980.0, true}, Step{1980, 1, 1, false}}) {
    time.clock.advance(s.at - now + (s.animating ? 0 : QBAnimationClock::kFrameMs));
    now = s.at + (s.animating ? 0 : QBAnimationClock::kFrameMs);
    SCOPED_TRACE(s.at);
    EXPECT_NEAR(dimmer->dimValue(), s.dim, 1e-9);
    EXPECT_NEAR(dimmer->dockValue(), s.dock, 1e-9);
    EXPECT_EQ(rig.screen->animating(), s.animating);
  }
  EXPECT_EQ(*rig.screen->timerSlotRect(), slot) << "the slot stays where it was measured while dimmed";

  rig.screen->markActive();  // half way back, then dimmed again from there
  time.clock.advance(700);
  EXPECT_NEAR(dimmer->dockValue(), 0.5, 1e-9);
  EXPECT_NEAR(dimmer->dimValue(), 1 - 700 / 1600.0, 1e-9);
  rig.screen->setUnfocused(true);
  time.clock.advance(990);
  EXPECT_NEAR(dimmer->dockValue(), 1, 1e-9);
}

TEST(HomeScreenKeys, JTypesInTextFieldsAndTogglesTheSheetElsewhere) {
  ScreenRig rig;
  rig.screen->setFocus();
  QTest::keyClick(rig.screen, Qt::Key_Escape);  // sheet closed: Escape does nothing
  EXPECT_FALSE(rig.screen->notesOpen());
  QTest::keyClick(rig.screen, Qt::Key_J);
  ASSERT_TRUE(rig.screen->notesOpen());

  rig.field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.field->hasFocus(); }, 1000));
  QTest::keyClicks(rig.field, "jj");
  EXPECT_EQ(rig.field->text(), "jj");
  EXPECT_TRUE(rig.screen->notesOpen());
  QTest::keyClick(rig.field, Qt::Key_Escape);  // Escape closes the sheet from inside it
  EXPECT_FALSE(rig.screen->notesOpen());

  // Any text field, not only the sheet's, takes the J.
  rig.outsideField->setFocus();
  QTest::keyClicks(rig.outsideField, "j");
  EXPECT_EQ(rig.outsideField->text(), "j");
  EXPECT_FALSE(rig.screen->notesOpen());
  rig.outsideField->setReadOnly(true);  // a field that cannot take it lets J toggle
  QTest::keyClick(rig.outsideField, Qt::Key_J);
  EXPECT_TRUE(rig.screen->notesOpen());

  rig.screen->setCompact(true);  // neither key does anything in the compact layout
  rig.screen->setFocus();
  QTest::keyClick(rig.screen, Qt::Key_Escape);
  QTest::keyClick(rig.screen, Qt::Key_J);
  EXPECT_TRUE(rig.screen->notesOpen());
}

TEST(HomeScreenToast, ASecondToastReplacesTheFirstAtOnce) {
  ScreenRig rig;
  rig.screen->showMessage("first");
  rig.screen->showMessage("second");
  int visible = 0;
  for (QWidget* w : rig.screen->findChildren<QWidget*>("toast"))
    if (w->isVisible()) ++visible;
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(rig.screen->toastText(), "second");
  QApplication::processEvents();
  EXPECT_EQ(rig.screen->findChildren<QWidget*>("toast").size(), 1);
}

TEST(HomeScreenDialog, CompletionDialogIgnoresTapsOutsideAndClosesOnceOnOk) {
  ScreenRig rig;
  int closed = 0;
  int toggles = 0;
  rig.screen->actions.toggleTimer = [&] { ++toggles; };
  rig.screen->showModalDialog("Session complete", "Nice work.\n\nPress OK to start your break.", [&] { ++closed; });
  QApplication::processEvents();
  ASSERT_TRUE(rig.screen->modalHost()->isOpen());

  // A tap on the barrier, even over the primary button, reaches nothing.
  const QPoint overButton = rig.button("Pause focus")->mapTo(&rig.window, QPoint(20, 20));
  QTest::mouseClick(rig.window.childAt(overButton), Qt::LeftButton, {}, rig.window.childAt(overButton)->mapFrom(&rig.window, overButton));
  QTest::mouseClick(rig.window.childAt(QPoint(5, 5)), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(rig.screen->modalHost()->isOpen());
  EXPECT_EQ(toggles, 0);
  EXPECT_EQ(closed, 0);

  // The barrier's colour over the screen: 0x52140E0A in the light look.
  const QImage shot = rig.window.grab().toImage();
  HomeScreen plain(false);
  plain.resize(1100, 720);
  HomeTimerState s;
  s.running = true;
  plain.setTimerState(s);
  const QColor under = plain.grab().toImage().pixelColor(5, 700);
  const QColor over = shot.pixelColor(5, 700);
  const double a = 0x52 / 255.0;
  EXPECT_NEAR(over.red(), under.red() * (1 - a) + 0x14 * a, 2);
  EXPECT_NEAR(over.blue(), under.blue() * (1 - a) + 0x0A * a, 2);

  QWidget* ok = nullptr;
  for (QWidget* b : rig.screen->findChildren<QWidget*>())
    if (b->accessibleName() == "OK" && b->isVisible()) ok = b;
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(rig.screen->modalHost()->isOpen());
}

TEST(HomeScreenDialog, TheModalHostShowsOnePanelAtATime) {
  ScreenRig rig;
  ModalHost* host = rig.screen->modalHost();
  int firstClosed = 0, secondClosed = 0;
  host->open(new CompletionDialogView("First", "one", {}), {.name = "First"}, [&] { ++firstClosed; });
  host->open(new CompletionDialogView("Second", "two", {}), {.name = "Second", .dismissOnBarrierTap = true},
             [&] { ++secondClosed; });
  EXPECT_EQ(firstClosed, 1) << "opening closes what was open";
  EXPECT_EQ(host->openName(), "Second");
  QApplication::processEvents();
  QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(5, 5));  // a dismissible panel closes on the barrier
  EXPECT_FALSE(host->isOpen());
  EXPECT_FALSE(host->isVisible());
  host->close();
  EXPECT_EQ(secondClosed, 1);
}

TEST(HomeScreenButtons, LabelsAndCompactPanelFollowTheState) {
  ScreenRig rig(false);
  int toggles = 0, fullView = 0;
  rig.screen->actions.toggleTimer = [&] { ++toggles; };
  rig.screen->actions.fullView = [&] { ++fullView; };
  ASSERT_NE(rig.button("Start focus"), nullptr);
  EXPECT_EQ(rig.kind("Start focus"), QuorbiButtonKind::primary);
  for (const char* tip : {"Reset", "Customize", "Stats", "Pop-out", "Invite friends to focus", "Minimize", "Maximize", "Close"})
    EXPECT_NE(rig.button(tip), nullptr) << tip;
  EXPECT_EQ(rig.button("End session for everyone (2 guests)"), nullptr);
  HomeTimerState s = rig.screen->timerState();
  s.acceptedGuests = 2;
  rig.screen->setTimerState(s);
  EXPECT_NE(rig.button("End session for everyone (2 guests)"), nullptr);

  QWidget* primary = rig.button("Start focus");
  QTest::mouseClick(primary, Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
  rig.setRunning(true);
  EXPECT_EQ(rig.button("Pause focus"), primary) << "the button is updated in place";
  int shownResets = 0;
  for (QWidget* w : rig.screen->findChildren<QWidget*>())
    if (w->accessibleName() == "Reset" && w->isVisible()) ++shownResets;
  EXPECT_EQ(shownResets, 1);
  EXPECT_EQ(rig.kind("Pause focus"), QuorbiButtonKind::danger);

  rig.screen->setCompact(true);
  ASSERT_NE(rig.button("Pause"), nullptr);
  ASSERT_NE(rig.button("Full view"), nullptr);
  EXPECT_EQ(rig.button("Back"), nullptr);
  EXPECT_EQ(rig.button("Pop-out"), nullptr);
  QTest::mouseClick(rig.button("Full view"), Qt::LeftButton);
  EXPECT_EQ(fullView, 1);
}

// The header's profile pill is the way into the profiles: a short name shows whole, a long one
// elided to the room there is, both beside the guard pill.
TEST(HomeScreenButtons, TheProfilePillShowsForShortAndLongNames) {
  ScreenRig rig(false);
  for (const QString& name : QStringList{"A", "AB", "P1", "Lab", "ABC", "→ A", QString(60, 'W')}) {
    SCOPED_TRACE(name.toStdString());
    rig.screen->setProfilePill(name, "Profiles — click to switch or edit", name.startsWith("→"));
    QApplication::processEvents();
    QBHeaderPill *pill = nullptr, *guard = nullptr;
    for (QWidget* w : rig.screen->findChildren<QWidget*>())
      if (auto* p = dynamic_cast<QBHeaderPill*>(w)) {
        if (p->label() == name) pill = p;
        else if (p->label() == "Guard on") guard = p;
      }
    ASSERT_TRUE(pill && guard);
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->geometry().right() + 1 + 8, guard->x()) << "8 before the guard pill";
    if (name.size() < 10) EXPECT_EQ(pill->width(), pill->sizeHint().width()) << "shown whole";
    else EXPECT_LT(pill->width(), pill->sizeHint().width()) << "elided";
  }
}

// A look chosen while the window shows gives both layouts' bars that look's height, on their place.
TEST(HomeScreenLooks, ProgressBarsTakeTheNewLooksHeight) {
  ScreenRig rig(false);
  auto bars = [&] {
    QList<QBSlimProgress*> shown;
    for (QWidget* w : rig.screen->findChildren<QWidget*>())  // the kit's controls have no meta-object
      if (auto* b = dynamic_cast<QBSlimProgress*>(w); b && b->isVisible()) shown << b;
    return shown;
  };
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "full");
    rig.screen->setCompact(compact);
    for (const char* look : {"quorbi", "linenDark"}) {
      FocusConfig config;
      config.themeMode = look;
      config.quorbiMode = QString::fromLatin1(look) == "quorbi";
      rig.screen->setConfig(config);
      QApplication::processEvents();
      const QList<QBSlimProgress*> shown = bars();
      ASSERT_EQ(shown.size(), 1);
      EXPECT_EQ(shown[0]->height(), int(QBTheme::fromMode(home::resolveLook(config)).progressStyle.barHeight)) << look;
    }
  }
}

// The compact window in the quorbi look, where its outline is the window's stepped edge: the
// first pixels of the shape's rows at a corner are the outline's colour, with no fill blended in.
TEST(HomeScreenLooks, TheCompactOutlineReachesTheWindowsEdge) {
  FocusConfig config;
  config.quorbiMode = true;
  HomeScreen widget(true);
  widget.setConfig(config);
  widget.resize(home::kWidgetWidth, home::kWidgetHeight);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  const QImage image = widget.grab().toImage();
  const QColor outline = QBTheme::quorbi().border;
  for (QPoint edge : {QPoint(18, 0), QPoint(16, 1), QPoint(0, 18), QPoint(211, 0), QPoint(18, 175)}) {
    const QColor c = image.pixelColor(edge);
    EXPECT_LE(std::abs(c.red() - outline.red()) + std::abs(c.green() - outline.green()) +
                  std::abs(c.blue() - outline.blue()),
              24)
        << edge.x() << "," << edge.y() << ": " << c.name().toStdString();
  }
}

// Counts paint events per widget.
struct PaintCounter : QObject {
  QHash<QObject*, int> counts;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++counts[o];
    return false;
  }
};

TEST(HomeScreenTick, ATickRepaintsTheTimerAndNotTheButtons) {
  QBManualClockScope time;
  ScreenRig rig;
  settle(time, 2000);  // what the first state started has ended
  PaintCounter counter;
  QList<QWidget*> buttons;
  for (QWidget* b : rig.screen->buttons()) buttons << b;
  for (QWidget* w : buttons) w->installEventFilter(&counter);
  for (int i = 0; i < 3; ++i) {
    HomeTimerState s = rig.screen->timerState();
    s.remaining = 1400 - i;  // the engine's state follows the seconds too
    rig.screen->setTimerState(s);
    rig.screen->setTick(FocusEngine::formatTimerText(1400 - i), 0.1 + i * 0.01);
    QApplication::processEvents();
  }
  QList<QWidget*> after;
  for (QWidget* b : rig.screen->buttons()) after << b;
  EXPECT_EQ(after, buttons) << "the screen was rebuilt";
  for (QWidget* w : buttons) EXPECT_EQ(counter.counts.value(w), 0) << w->accessibleName().toStdString();
  EXPECT_EQ(rig.screen->tickText(), "23:18");
}

// What a tick repaints on the screen's surface: the union of the paint regions of its widgets.
struct PaintedArea : QObject {
  QWidget* root;
  QRegion painted;
  explicit PaintedArea(QWidget* r) : root(r) {
    for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint)
      painted += static_cast<QPaintEvent*>(e)->region().translated(static_cast<QWidget*>(o)->mapTo(root, QPoint()));
    return false;
  }
};

// The clock's place in its window, and what the window shows there.
QRect clockArea(ScreenRig& rig) {
  for (QWidget* w : rig.screen->findChildren<QWidget*>())
    if (auto* layer = dynamic_cast<TimerLayer*>(w))
      return layer->textBox().toAlignedRect().translated(layer->mapTo(&rig.window, QPoint()));
  return {};
}
QImage shown(ScreenRig& rig, const QRect& area) {
  return rig.window.screen()->grabWindow(rig.window.winId()).toImage().copy(area);
}

// A second that keeps the text's width paints the cells that change in place, over what the
// window painted under them, with nothing repainted; a text of another width repaints the
// whole clock. Either way the window shows what a fresh screen shows.
TEST(HomeScreenTick, ASecondPaintsTheDigitsThatChangeInPlace) {
  struct Case {
    const char* from;
    const char* to;
    bool inPlace;  // false: the width changes
  };
  for (const Case c : {Case{"23:19", "23:18", true}, Case{"23:20", "23:19", true}, Case{"20:00", "19:59", true},
                       Case{"10:00", "9:59", false}}) {
    QBManualClockScope time;  // both screens at the same moment of their animations
    ScreenRig rig;
    rig.screen->setTick(QString::fromLatin1(c.from), 0.1);
    QApplication::processEvents();
    TimerLayer* layer = nullptr;
    for (QWidget* w : rig.screen->findChildren<QWidget*>())
      if (auto* l = dynamic_cast<TimerLayer*>(w)) layer = l;
    ASSERT_NE(layer, nullptr);
    const quint64 inPlace = layer->inPlaceFrames();
    PaintedArea area(rig.screen);
    rig.screen->setTick(QString::fromLatin1(c.to), 0.1);
    QApplication::processEvents();
    const QRect box = area.painted.boundingRect();
    EXPECT_EQ(layer->inPlaceFrames(), inPlace + (c.inPlace ? 1 : 0)) << c.to;
    if (c.inPlace) EXPECT_TRUE(box.isEmpty()) << c.to << ": something was repainted";
    else EXPECT_GT(box.width(), 250) << c.to;  // the whole text, about 300 px at this size
    const QRect clock = clockArea(rig);
    ASSERT_FALSE(clock.isEmpty());
    const QImage after = shown(rig, clock);
    ScreenRig fresh;
    fresh.screen->setTick(QString::fromLatin1(c.to), 0.1);
    QApplication::processEvents();
    ASSERT_EQ(clockArea(fresh), clock);
    EXPECT_EQ(after, shown(fresh, clock)) << c.from << " -> " << c.to;
  }
}

// A running clock alone in a plain window.
struct ClockWindow {
  ClockWindow() {
    window.resize(1280, 720);
    window.setAutoFillBackground(true);
    layer = new TimerLayer(&window);
    layer->setGeometry(window.rect());
    layer->setSlot(slot);
    layer->setText(QStringLiteral("24:49"));
    layer->setRunning(true);
  }
  const QRectF slot{340, 300, 600, 120};
  QWidget window;
  TimerLayer* layer;
};

// Docked near the top the clock is smaller, not cut: its ink is as tall as at rest in its slot,
// times the docked scale.
TEST(HomeScreenTick, TheDockedClockShowsItsGlyphsWhole) {
  ClockWindow clock;
  QWidget& window = clock.window;
  TimerLayer* layer = clock.layer;
  const QRectF slot = clock.slot;
  // How tall the ink is, in rows that differ from the background.
  auto inkHeight = [&](double dock) {
    layer->setDock(dock);
    const QImage shot = window.grab().toImage();
    const QRgb background = shot.pixel(2, 2);
    int top = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (shot.pixel(x, y) != background) {
          if (top < 0) top = y;
          bottom = y;
          break;
        }
    return top < 0 ? 0 : bottom - top + 1;
  };
  const int rest = inkHeight(0);
  ASSERT_GT(rest, 40);
  const double scale = home::floatingTimerPlacement(1280, slot, 1).scale;
  ASSERT_LT(scale, 1);
  EXPECT_NEAR(inkHeight(1), rest * scale, 3) << "docked at scale " << scale;
  EXPECT_EQ(inkHeight(0), rest) << "back in its slot";
}

// Docked, a second is painted in place too, and the window shows what a whole repaint draws.
TEST(HomeScreenTick, ADockedSecondIsPaintedInPlace) {
  ClockWindow clock;
  QWidget& window = clock.window;
  TimerLayer* layer = clock.layer;
  layer->setDock(1);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  const quint64 before = layer->inPlaceFrames();
  layer->setText(QStringLiteral("24:48"));
  QApplication::processEvents();
  EXPECT_EQ(layer->inPlaceFrames(), before + 1);
  const QImage shown = static_cast<QImage*>(window.backingStore()->paintDevice())->copy();
  EXPECT_EQ(shown, window.grab().toImage().convertToFormat(shown.format()));
}

QBFrost* frostOf(HomeScreen* screen) {
  for (QWidget* w : screen->findChildren<QWidget*>())
    if (auto* f = dynamic_cast<QBFrost*>(w)) return f;
  return nullptr;
}

TEST(HomeScreenFrost, TicksNeverBlurTheBackdropAgain) {
  QBManualClockScope time;
  ScreenRig rig;
  settle(time, 2000);  // what the first state started has ended
  QBFrost* frost = frostOf(rig.screen);
  ASSERT_NE(frost, nullptr);
  const quint64 blurs = frost->blurCount();
  ASSERT_GT(blurs, 0u) << "the light look blurs what lies behind the card";
  for (int i = 0; i < 4; ++i) {
    rig.screen->setTick(FocusEngine::formatTimerText(1300 - i * 7), 0.2 + i * 0.05);
    frost->refresh();  // the card draws again, over a backdrop that must not contain the timer
    QApplication::processEvents();
  }
  EXPECT_EQ(frost->blurCount(), blurs);
}

// At rest only the pulsing pill draws, a few times a second, painted in place over a copy of
// what lies under it: nothing under it is painted, drawn or blurred again. A change of look
// sweeps the wallpaper and blurs again.
TEST(HomeScreenFrost, APulsingPillRedrawsNothingUnderIt) {
  QBManualClockScope time;
  ScreenRig rig(false);
  rig.screen->setConfig(rig.screen->config());  // the first look shows at once, later ones sweep
  QBFrost* frost = frostOf(rig.screen);
  QBLinenWallpaper* wallpaper = nullptr;
  QList<QBHeaderPill*> pulsing;
  for (QWidget* w : rig.screen->findChildren<QWidget*>()) {
    if (auto* pill = dynamic_cast<QBHeaderPill*>(w); pill && pill->active()) pulsing << pill;
    if (auto* paper = dynamic_cast<QBLinenWallpaper*>(w)) wallpaper = paper;
  }
  ASSERT_TRUE(frost && wallpaper && !pulsing.isEmpty());
  auto settle = [&](qint64 ms) {
    for (qint64 t = 0; t < ms; t += QBAnimationClock::kFrameMs) {
      time.clock.advance(QBAnimationClock::kFrameMs);
      QApplication::processEvents();
    }
  };
  settle(2500);  // the first fills and fades are over
  const quint64 captures = frost->captureCount(), blurs = frost->blurCount(), scenes = wallpaper->sceneRenders();
  ASSERT_GT(blurs, 0u);
  QHash<QBHeaderPill*, QBHalo*> halos;
  for (QWidget* w : rig.screen->findChildren<QWidget*>())
    if (auto* halo = dynamic_cast<QBHalo*>(w); halo && pulsing.contains(halo->owner())) halos[static_cast<QBHeaderPill*>(halo->owner())] = halo;
  ASSERT_EQ(halos.size(), pulsing.size());
  QHash<QBHeaderPill*, quint64> frames;
  for (QBHeaderPill* pill : pulsing) frames[pill] = halos[pill]->inPlaceFrames();
  PaintCounter counter;
  for (QWidget* w : rig.screen->findChildren<QWidget*>()) w->installEventFilter(&counter);
  const qreal before = pulsing[0]->pulse();
  settle(1000);
  EXPECT_NE(pulsing[0]->pulse(), before);
  for (QBHeaderPill* pill : pulsing) {
    const quint64 made = halos[pill]->inPlaceFrames() - frames[pill];
    EXPECT_GE(made, 2u) << "the glow moves";
    EXPECT_LE(made, 3u) << "a frame a glow step, two or three a second";
  }
  for (auto it = counter.counts.cbegin(); it != counter.counts.cend(); ++it)
    ADD_FAILURE() << typeid(*it.key()).name() << " repainted " << it.value() << " times";
  EXPECT_EQ(frost->captureCount(), captures);
  EXPECT_EQ(frost->blurCount(), blurs);
  EXPECT_EQ(wallpaper->sceneRenders(), scenes);

  FocusConfig dark = rig.screen->config();
  dark.themeMode = QStringLiteral("linenDark");
  rig.screen->setConfig(dark);
  settle(600);  // part of the way through the sweep
  EXPECT_GT(wallpaper->sceneRenders(), scenes);
  EXPECT_GT(frost->captureCount(), captures + 1);
  EXPECT_GT(frost->blurCount(), blurs + 1);
}

TEST(HomeScreenFrost, AShortWindowScrollsThePanelAndTheTimerFollowsIt) {
  ScreenRig rig;
  auto* area = rig.screen->findChild<QScrollArea*>();
  ASSERT_NE(area, nullptr);
  QBFrost* frost = frostOf(rig.screen);
  ASSERT_NE(frost, nullptr);
  EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "720 high: nothing to scroll";
  EXPECT_EQ(frost->mapTo(rig.screen, QPoint()).y(), 70);

  rig.window.resize(1100, 500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.screen->height() == 500; }, 1000));
  QApplication::processEvents();
  EXPECT_EQ(area->verticalScrollBar()->maximum(), 580 + 68 - 500);
  EXPECT_EQ(frost->mapTo(rig.screen, QPoint()).y(), 34);
  ASSERT_TRUE(rig.screen->timerSlotRect());
  const QRectF slot = *rig.screen->timerSlotRect();
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  EXPECT_EQ(frost->mapTo(rig.screen, QPoint()).y() + 580, 500 - 34) << "scrolled to the end";
  ASSERT_TRUE(rig.screen->timerSlotRect());
  EXPECT_EQ(*rig.screen->timerSlotRect(), slot.translated(0, -(580 + 68 - 500)));
}

}  // namespace
