// The real executable under X11 with a window manager at the sizes a user gives it (a small
// screen, the size "Full view" gives, "Full view" from a maximised window) and through a change
// of look. Controls are found by their accessible names on the session's accessibility bus.
#include <QGuiApplication>
#include <QScreen>

#include "atspi_tree.h"
#include "own_display.h"
#include "screens/home/home_layout.h"
#include "x11_app.h"

using namespace x11app;

namespace {

bool maximised(const QString& window) {
  return run("xprop", {"-id", window, "_NET_WM_STATE"}).contains("_NET_WM_STATE_MAXIMIZED");
}

// The shown node of that name in the process's windows.
std::optional<QRect> extentsOf(atspi::Tree& tree, qint64 pid, const QString& name) {
  for (const atspi::Node& n : tree.nodes(pid))
    if (n.name == name && !n.extents.isEmpty()) return n.extents;
  return std::nullopt;
}

// The centre of a control on the screen, where xdotool clicks.
void clickAt(QPoint screen) {
  run("xdotool", {"mousemove", "--sync", QString::number(screen.x()), QString::number(screen.y())});
  run("xdotool", {"click", "1"});
}

// The main window with its controls on the session's accessibility bus, found there by name.
struct ReadableWindow {
  MainWindowRun app{executable()};
  atspi::Tree tree;

  // `settings`: the settings file the program starts with, if any.
  void start(const QByteArray& settings = {}) {
    if (!settings.isEmpty()) {
      QFile file(app.dataFolder + "/vizez_avu_settings.json");
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(settings);
    }
    app.extraEnv.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    app.start();
    ASSERT_TRUE(tree.connected()) << "no accessibility bus";
  }
  std::optional<QRect> extents(const QString& name) { return extentsOf(tree, app.pid(), name); }
  // The control once it shows, or none after `ms`.
  std::optional<QRect> await(const QString& name, int ms = 10000) {
    std::optional<QRect> found;
    (void)QTest::qWaitFor([&] { return (found = extents(name)).has_value(); }, ms);
    return found;
  }
  // The control once it has come to rest where it shows, or none after `ms`.
  std::optional<QRect> awaitAtRest(const QString& name, int ms = 10000) {
    return atspi::awaitAtRest([&] { return extents(name); }, ms);
  }
  // Two controls once both show, or none after `ms`; with `atRest`, once both have come to rest.
  std::optional<std::pair<QRect, QRect>> awaitBoth(const QString& first, const QString& second, int ms = 10000,
                                                   bool atRest = false) {
    const auto both = [&]() -> std::optional<std::pair<QRect, QRect>> {
      const auto a = extents(first), b = a ? extents(second) : std::nullopt;
      return b ? std::optional(std::pair(*a, *b)) : std::nullopt;
    };
    if (atRest) return atspi::awaitAtRest(both, ms);
    std::optional<std::pair<QRect, QRect>> found;
    (void)QTest::qWaitFor([&] { return (found = both()).has_value(); }, ms);
    return found;
  }
  bool clickOn(const QString& name) {
    const auto shown = await(name);
    if (shown) clickAt(shown->center());
    return shown.has_value();
  }
  // Gives the window that size, and waits until it has it.
  bool resize(QSize size) {
    run("xdotool", {"windowsize", "--sync", app.mainWindow, QString::number(size.width()), QString::number(size.height())});
    return QTest::qWaitFor([&] { return windowInfo(app.mainWindow).geometry.size() == size; }, 5000);
  }
  QRect geometry() const { return windowInfo(app.mainWindow).geometry; }
};

// The first window fits a screen smaller than it, with every control in reach.
TEST(WindowSizesX11, TheFirstWindowFitsASmallScreen) {
  OwnDisplay display({.size = {1024, 600}});
  ASSERT_TRUE(display.ready());
  MainWindowRun app(executable());
  app.start();
  const QRect screen(0, 0, 1024, 600);
  QRect shown;
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen.contains(shown = windowInfo(app.mainWindow).geometry); }, 5000))
      << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
  // Close, at the window's top right, is on the screen.
  EXPECT_TRUE(screen.contains(home::windowControlRects(shown.width())[2].translated(shown.topLeft()).toRect()));
}

// At 1100 x 720, the size "Full view" gives, the friends panel leaves the main panel's header
// uncovered: the guard's state stays in sight.
TEST(WindowSizesX11, TheFriendsPanelKeepsClearOfTheMainPanel) {
  ReadableWindow window;
  ASSERT_NO_FATAL_FAILURE(window.start());
  ASSERT_TRUE(window.resize({1100, 720}));
  const auto shown = window.awaitBoth("Guard on", "Manage friends", 15000);
  ASSERT_TRUE(shown) << "the guard pill and the friends panel's footer did not show";
  const auto& [pill, friends] = *shown;
  EXPECT_LT(pill.right(), friends.left()) << "pill ends at " << pill.right() << ", the panel begins at " << friends.left();
}

// How far apart the lightest and darkest pixels of a part of the screen are: text drawn there
// shows as a wide spread, the frosted card alone as a narrow one.
int lightnessSpread(const QRect& area) {
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  int lightest = 0, darkest = 255;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const int l = QColor(shot.pixel(x, y)).lightness();
      lightest = std::max(lightest, l);
      darkest = std::min(darkest, l);
    }
  return lightest - darkest;
}

// From a narrow window to a wide one, the main panel's controls show whole, none over another,
// and the friends panel beside them never covers them: as its strip of avatars where the
// window is too narrow for both at full width, not at all where not even that fits. The
// header's titles keep clear of its pills.
TEST(WindowSizesX11, TheMainPanelShowsWholeBesideTheFriendsPanelAtEveryWidth) {
  ReadableWindow window;
  ASSERT_NO_FATAL_FAILURE(window.start());
  const QStringList controls{"Profile 1", "Guard on", "Start focus", "Reset", "Customize", "Stats", "Pop-out",
                             "Invite friends to focus"};
  struct Case {
    int width;
    int friends;  // the friends panel's width, 0 where it does not show
  };
  for (const Case c : {Case{560, 0}, Case{640, home::kFriendsStripWidth}, Case{720, home::kFriendsStripWidth},
                       Case{800, home::kFriendsStripWidth}, Case{900, home::kFriendsPanelWidth},
                       Case{1024, home::kFriendsPanelWidth}, Case{1248, home::kFriendsPanelWidth}}) {
    SCOPED_TRACE(c.width);
    ASSERT_TRUE(window.resize({c.width, 720}));
    std::optional<QRect> panel, friends;
    QMap<QString, QRect> shown;
    const bool settled = QTest::qWaitFor([&] {
      panel = friends = std::nullopt;
      shown.clear();
      for (const atspi::Node& n : window.tree.nodes(window.app.pid())) {
        if (n.extents.isEmpty()) continue;
        if (n.name == "Timer panel") panel = n.extents;
        if (n.name == "Friends") friends = n.extents;
        if (controls.contains(n.name)) shown.insert(n.name, n.extents);
      }
      return panel && shown.size() == controls.size() && (friends ? friends->width() : 0) == c.friends;
    }, 5000);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(settled) << "the friends panel is " << (friends ? friends->width() : 0) << " wide; "
                         << shown.size() << " of the controls show";
    for (auto it = shown.begin(); it != shown.end(); ++it) {
      EXPECT_TRUE(panel->contains(*it)) << it.key().toStdString() << " is cut at the panel's edge";
      for (auto other = std::next(it); other != shown.end(); ++other)
        EXPECT_FALSE(it->intersects(*other)) << it.key().toStdString() << " lies over " << other.key().toStdString();
    }
    EXPECT_FALSE(friends && friends->intersects(*panel)) << "the friends panel covers the main panel";
    // Nothing of the titles runs under the first pill: the gap before it holds only the card.
    const QRect first = shown.value("Profile 1").left() < shown.value("Guard on").left() ? shown.value("Profile 1")
                                                                                          : shown.value("Guard on");
    const QRect gap(first.left() - 8, first.center().y() - 20, 6, 40);
    EXPECT_LT(lightnessSpread(gap), 48) << "the titles reach under the header's pills";
  }
}

// The friends panel's empty state (signed out, or without friends) keeps its line clear of its
// button in a tall window and in low ones, where it drops its picture and then scrolls.
TEST(WindowSizesX11, TheFriendsEmptyStateNeverLiesOverItself) {
  ReadableWindow window;
  ASSERT_NO_FATAL_FAILURE(window.start());
  for (const int height : {720, 400, 340, 300}) {
    SCOPED_TRACE(height);
    ASSERT_TRUE(window.resize({900, height}));
    const auto shown = window.awaitBoth("No friends yet", "Add a friend", 10000, true);
    ASSERT_TRUE(shown) << "the empty state does not show";
    const auto& [line, button] = *shown;
    EXPECT_LE(line.bottom() + 8, button.top()) << "the line ends at " << line.bottom() << ", the button begins at "
                                               << button.top();
  }
}

// "Full view" from a window maximised before it went compact: a normal window of the full
// size, its shape and layout that size too.
TEST(WindowSizesX11, FullViewFromAMaximisedWindowGivesTheFullSize) {
  // The executable is swapped, once running, for one that exits with 3, so that Pop-out turns
  // the window into the compact timer in place.
  BuildCopy copy;
  MainWindowRun app(copy.exe);
  app.extraEnv.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  ASSERT_NO_FATAL_FAILURE(copy.startWithLaunchesFailing(app, 3));
  atspi::Tree tree;
  ASSERT_TRUE(tree.connected()) << "no accessibility bus";

  click(app.mainWindow, home::windowControlRects(windowInfo(app.mainWindow).geometry.width())[1].center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return maximised(hostWindow(app.pid(), "Quorbi Focus")); }, 5000));
  // The maximised layout has placed Pop-out where the window's size puts it.
  const QPoint popOut = windowInfo(app.mainWindow).geometry.topLeft() + app.popOut().toPoint();
  EXPECT_TRUE(atspi::awaitAtRest([&]() -> std::optional<QRect> {
    const auto shown = extentsOf(tree, app.pid(), "Pop-out");
    return shown && shown->contains(popOut) ? shown : std::nullopt;
  }, 5000)) << "Pop-out is not where the maximised window has it";
  click(app.mainWindow, app.popOut());
  QString window;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    window = hostWindow(app.pid(), "Quorbi Focus");
    return windowInfo(window).geometry.size() == QSize(home::kWidgetWidth, home::kWidgetHeight);
  }, 5000)) << "no compact timer";
  // The compact timer has laid out its controls: "Full view" stands where its rectangle says.
  const QPoint fullView = windowInfo(window).geometry.topLeft() +
                          home::compactRects(QSizeF(home::kWidgetWidth, home::kWidgetHeight)).second.center().toPoint();
  EXPECT_TRUE(atspi::awaitAtRest([&]() -> std::optional<QRect> {
    const auto shown = extentsOf(tree, app.pid(), "Full view");
    return shown && shown->contains(fullView) ? shown : std::nullopt;
  }, 5000)) << "Full view is not where the compact timer has it";
  click(window, home::compactRects(QSizeF(home::kWidgetWidth, home::kWidgetHeight)).second.center());
  QSize size;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    window = hostWindow(app.pid(), "Quorbi Focus");
    return (size = windowInfo(window).geometry.size()) == QSize(home::kFullWidth, home::kFullHeight);
  }, 5000)) << size.width() << "x" << size.height();
  EXPECT_FALSE(maximised(window));
  // The layout is the window's: Close sits at its top right and takes the click.
  click(window, home::windowControlRects(home::kFullWidth)[2].center());
  EXPECT_TRUE(app.process.waitForFinished(5000)) << "Close missed";
}

// How much lighter than the field's own fill its lightest pixel is, on the screen.
int textLift(const QRect& field) {
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, field.x(), field.y(), field.width(), field.height()).toImage();
  // The fill: the pixel at the left middle, inside the box and before the text.
  const int fill = QColor(shot.pixel(4, shot.height() / 2)).lightness();
  int lightest = 0;
  for (int y = shot.height() / 4; y < shot.height() * 3 / 4; ++y)
    for (int x = 14; x < shot.width() - 14; ++x) lightest = std::max(lightest, QColor(shot.pixel(x, y)).lightness());
  return lightest - fill;
}

// A shown text field takes the new look's ink: Customize, Media, Dark, and the sound paths
// are drawn light on the dark fields.
TEST(WindowLooksX11, AShownFieldTakesTheNewLooksInk) {
  ReadableWindow window;
  ASSERT_NO_FATAL_FAILURE(window.start());
  ASSERT_TRUE(window.clickOn("Customize"));
  ASSERT_TRUE(window.clickOn("Media"));
  const auto shown = window.awaitBoth("Theme", "Warning sound", 10000, true);  // the tab's slide has ended
  ASSERT_TRUE(shown);
  const auto& [theme, field] = *shown;
  clickAt({theme.right() - theme.width() / 4, theme.center().y()});  // "Dark"
  int lift = 0;
  EXPECT_TRUE(QTest::qWaitFor([&] { return (lift = textLift(field)) > 80; }, 5000))
      << "the field's text is no lighter than its fill (" << lift << ")";
}

// A field-of-study chip that takes its check grows in its row, so its label stays whole.
TEST(WindowLooksX11, AChosenFieldChipGrowsInItsRow) {
  ReadableWindow window;
  ASSERT_NO_FATAL_FAILURE(window.start(R"({"smart_context_enabled": true})"));
  ASSERT_TRUE(window.clickOn("Customize"));
  const auto tab = window.await("Guard");
  ASSERT_TRUE(tab);
  clickAt(tab->center());
  ASSERT_TRUE(window.awaitAtRest("Law"));  // the tab's slide has ended
  // The chips are at the foot of the tab: scroll them into sight.
  const QPoint below = tab->center() + QPoint(0, 200);
  run("xdotool", {"mousemove", "--sync", QString::number(below.x()), QString::number(below.y())});
  for (int i = 0; i < 15; ++i) run("xdotool", {"click", "5"});
  const auto law = window.awaitAtRest("Law");  // scrolled as far as it goes
  ASSERT_TRUE(law);
  const int before = law->width();
  clickAt(law->center());
  int after = before;
  // The check is 18 px wide, the label bolder.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const auto shown = window.extents("Law");
    return shown && (after = shown->width()) >= before + 18;
  }, 5000)) << "the chip stayed " << after << " px wide (" << before << " before)";
}

// In a window too low for it, the sign-in overlay keeps its height and scrolls: its intro is as
// high as in a tall window, and the wheel brings its footnote into sight.
TEST(WindowSizesX11, ALowWindowScrollsTheSignInOverlay) {
  ReadableWindow window;
  ASSERT_NO_FATAL_FAILURE(window.start());
  const QString intro = "When you start a focus block, friends who are signed in and visible will see your timer count "
                        "down (no chat, no video \u2014 just presence). You can turn it off any time.";
  const QString footnote = "No password needed. Supabase will email you a one-time code and a magic link.";
  ASSERT_TRUE(window.resize({900, 720}));
  ASSERT_TRUE(window.clickOn("Manage friends"));
  const auto tall = window.await(intro);
  ASSERT_TRUE(tall);
  ASSERT_TRUE(window.resize({900, 340}));
  std::optional<QRect> low, note;
  EXPECT_TRUE(QTest::qWaitFor([&] { return (low = window.extents(intro)) && low->height() >= tall->height(); }, 5000))
      << "the intro is " << (low ? low->height() : 0) << " px high, " << tall->height() << " in a tall window";
  const QRect shown = window.geometry();
  run("xdotool", {"mousemove", "--sync", QString::number(shown.center().x()), QString::number(shown.center().y())});
  for (int i = 0; i < 10; ++i) run("xdotool", {"click", "5"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return (note = window.extents(footnote)) && shown.contains(*note); }, 5000))
      << "the footnote stays out of reach";
}

// A click on Start right after an overlay is closed starts the timer: what fades out takes no click.
TEST(WindowLooksX11, StartWorksWhileAnOverlayFadesOut) {
  for (const auto& [open, close] : {std::pair{"Customize", "Close customize"}, std::pair{"Manage friends", "Close friends"}}) {
    SCOPED_TRACE(open);
    ReadableWindow window;
    ASSERT_NO_FATAL_FAILURE(window.start());
    const auto start = window.await("Start focus", 15000);
    ASSERT_TRUE(start);
    ASSERT_TRUE(window.clickOn(open));
    const auto closer = window.awaitAtRest(close);  // fully in
    ASSERT_TRUE(closer);
    clickAt(closer->center());
    clickAt(start->center());
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return QString::fromStdString(fileText(window.app.dataFolder + "/vizez_avu_timer_state.json"))
          .contains(QRegularExpression("\"running\":\\s*true"));
    }, 3000)) << "Start missed";
  }
}

// The friends panel as the tree shows it: the panel, the arrow at its strip's foot, and that
// arrow's tip (a window of its own, outside the panel).
struct FriendsSeen {
  std::optional<QRect> panel, arrow, tip;
};
FriendsSeen friendsSeen(ReadableWindow& window) {
  FriendsSeen seen;
  QList<QRect> arrows;
  for (const atspi::Node& n : window.tree.nodes(window.app.pid())) {
    if (n.extents.isEmpty()) continue;
    if (n.name == "Friends") seen.panel = n.extents;
    if (n.name == "Expand friends panel") arrows << n.extents;
  }
  for (const QRect& r : arrows) (seen.panel && seen.panel->contains(r) ? seen.arrow : seen.tip) = r;
  return seen;
}

// The screen dims while the pointer is away from the window, and the friends panel narrows to
// its strip. A pointer coming onto the strip brightens the screen, yet the strip stays under it
// until the pointer is done with it: leaving without a press lets the panel widen, and a press of
// the arrow widens it, never landing on "Manage friends" in the arrow's place.
TEST(WindowPointerX11, APointerComingOntoTheDimmedStripPressesItsArrow) {
  ReadableWindow window;
  ASSERT_NO_FATAL_FAILURE(window.start());
  ASSERT_TRUE(window.clickOn("Start focus"));
  const QRect frame = window.geometry();
  const QPoint away = frame.bottomRight() + QPoint(40, 40);
  ASSERT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(away)) << "no room beside the window";
  const auto moveTo = [](QPoint p) { run("xdotool", {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())}); };
  // With the pointer away, the strip's arrow once the panel has narrowed.
  const auto dimmed = [&] {
    moveTo(away);
    FriendsSeen seen;
    (void)QTest::qWaitFor([&] {
      seen = friendsSeen(window);
      return seen.panel && seen.panel->width() == home::kFriendsStripWidth && seen.arrow;
    }, 15000);
    return seen.arrow;
  };
  // The pointer has rested on the arrow for its tip to show, and the strip is still there.
  const auto heldUnderThePointer = [&] {
    return QTest::qWaitFor([&] {
      const FriendsSeen seen = friendsSeen(window);
      return seen.tip && seen.arrow && seen.panel->width() == home::kFriendsStripWidth;
    }, 5000);
  };
  const auto widens = [&] {
    return QTest::qWaitFor([&] {
      const FriendsSeen seen = friendsSeen(window);
      return seen.panel && seen.panel->width() == home::kFriendsPanelWidth;
    }, 5000);
  };

  std::optional<QRect> arrow = dimmed();
  ASSERT_TRUE(arrow) << "the screen did not dim";
  moveTo(arrow->center());
  ASSERT_TRUE(heldUnderThePointer()) << "the strip went from under the pointer";
  moveTo(frame.center());
  EXPECT_TRUE(widens()) << "the panel stays narrow after the pointer has left it";

  arrow = dimmed();
  ASSERT_TRUE(arrow) << "the screen did not dim again";
  moveTo(arrow->center());
  ASSERT_TRUE(heldUnderThePointer()) << "the strip went from under the pointer";
  run("xdotool", {"click", "1"});
  EXPECT_TRUE(widens()) << "the press of the arrow did not widen the panel";
  EXPECT_FALSE(window.extents("Send sign-in code")) << "the press landed on \"Manage friends\"";
}

}  // namespace
