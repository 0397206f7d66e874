/*
 * Checks the home screen's pure layout, text, widget-process and theme functions against fixed
 * expected values, mostly as tables of cases looped through one function with SCOPED_TRACE or a
 * streamed message naming the failing case. No state is shared between tests; each test that needs
 * a FocusConfig builds its own default one and changes only the fields under test.
 */
#include <gtest/gtest.h>

#include "core/config/focus_config.h"
#include "screens/home/home_layout.h"

using namespace home;

// At widths of 720 and above the left padding is 24, below it 16, so 719 yields a wider panel
// (623) than 720 (616); 1000 yields 760, the widest case here.
TEST(HomeLayout, PanelWidthFollowsTheWindowWithinBounds) {
  struct Case { double width; int left; double panel; };
  for (const Case c : {Case{1000, 24, 760}, Case{720, 24, 616}, Case{719, 16, 623}, Case{600, 16, 504}, Case{300, 16, 280}}) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(mainPanelPadding(c.width), (PanelPadding{c.left, 80, 34, 34}));
    EXPECT_DOUBLE_EQ(mainPanelWidth(c.width), c.panel);
  }
  // 500 gives 34, the same as the padding's third field, so the top is held at the padding rather
  // than going higher.
  EXPECT_DOUBLE_EQ(mainPanelTop(720), 70);
  EXPECT_DOUBLE_EQ(mainPanelTop(500), 34);  // never above the padding
}

// The main panel beside the friends panel: the friends panel expanded where both fit whole,
// its strip where only that fits, none below; the main panel never narrower than its button
// row and padding while the window holds that, and never reaching into the friends panel.
TEST(HomeLayout, TheMainPanelKeepsItsContentWholeBesideTheFriendsPanel) {
  // With five buttons this sums to 514, the narrowest the main panel may be while the window
  // allows it.
  const double whole = 200 + 10 + 40 + 4 * 46 + 80;
  EXPECT_DOUBLE_EQ(mainPanelMinWidth(5), whole);
  EXPECT_DOUBLE_EQ(mainPanelMinWidth(0), 360 + 80);  // the progress block then
  struct Case { double width; FriendsFit fit; double panel; };
  // Worked cases: 640 with a strip gives 640 - 16 - 96 = 528; at 826 the expanded room leaves 826
  // - 24 - 288 = 514, exactly the whole minimum, so expanded begins where the main panel still
  // fits whole; 1248 would leave 936 but is held at 760.
  for (const Case c : {Case{300, FriendsFit::none, 280}, Case{560, FriendsFit::none, whole}, Case{600, FriendsFit::none, whole},
                       Case{640, FriendsFit::strip, 640 - 16 - 96}, Case{800, FriendsFit::strip, 800 - 24 - 96},
                       Case{826, FriendsFit::expanded, whole}, Case{900, FriendsFit::expanded, 900 - 24 - 288},
                       Case{1248, FriendsFit::expanded, 760}, Case{1300, FriendsFit::expanded, 760}}) {
    SCOPED_TRACE(c.width);
    const FriendsFit fit = friendsPanelFit(c.width, 5);
    EXPECT_EQ(fit, c.fit);
    const QRectF panel = mainPanelRects({c.width, 720}, 5, friendsPanelRoom(fit)).panel;
    EXPECT_DOUBLE_EQ(panel.width(), c.panel);
    // The 1e-9 lets a panel that exactly touches the friends room pass despite floating-point
    // rounding.
    EXPECT_LE(panel.right(), c.width - friendsPanelRoom(fit) + 1e-9);
  }
  // Hosting adds the end-session button: the strip comes at a wider window.
  EXPECT_EQ(friendsPanelFit(640, 6), FriendsFit::none);
  EXPECT_EQ(friendsPanelFit(900, 6), FriendsFit::expanded);
}

TEST(HomeLayout, NowPlayingAndDockScalesFollowTheWidth) {
  struct Case { double width, card, dock; };
  // Below 1100 and above 1700 both scales stay flat; 1400, halfway between, gets halfway values
  // (0.98 and 0.65), as a straight ramp between those widths would.
  for (const Case c : {Case{800, 0.76, 0.5}, Case{1100, 0.76, 0.5}, Case{1400, 0.98, 0.65}, Case{1700, 1.2, 0.8}, Case{2400, 1.2, 0.8}}) {
    SCOPED_TRACE(c.width);
    EXPECT_NEAR(nowPlayingScale(c.width), c.card, 1e-9);
    EXPECT_NEAR(dockScale(c.width), c.dock, 1e-9);
  }
}

TEST(HomeLayout, FloatingTimerSitsOnItsSlotUndockedAndNearTheTopDocked) {
  const QRectF slot(300, 250, 400, 140);
  // A dock factor of 0 leaves the timer on its slot at full size; 1 is fully docked at half size.
  const TimerPlacement rest = floatingTimerPlacement(1100, slot, 0);
  EXPECT_DOUBLE_EQ(rest.scale, 1);
  EXPECT_EQ(rest.offset, QPointF(0, 0));
  const TimerPlacement docked = floatingTimerPlacement(1100, slot, 1);
  EXPECT_NEAR(docked.scale, 0.5, 1e-9);
  // Centred horizontally; level with the middle of the now-playing card.
  EXPECT_NEAR(slot.left() + docked.offset.x(), 1100 / 2.0 - 200, 1e-9);
  // 0.76 is nowPlayingScale(1100) from the table above, so the expected top is 1.12.
  EXPECT_NEAR(slot.top() + docked.offset.y(), 0.76 * 62 + 18 - 70 + 6, 1e-9);
  // The eased curve is symmetric about the middle.
  EXPECT_NEAR(dockFactor(0.5), 0.5, 1e-3);
  // At 0.2 the factor lags behind a straight line, the slow start of the easing.
  EXPECT_LT(dockFactor(0.2), 0.2);
}

TEST(HomeLayout, LookResolution) {
  struct Case { const char* themeMode; bool quorbi; const char* look; };
  // Only the exact names linenLight and linenDark are kept; other case, an empty string or quorbi
  // as a theme name fall back to linenLight, while the quorbi flag overrides any theme.
  for (const Case c : {Case{"linenLight", false, "linenLight"}, Case{"linenDark", false, "linenDark"},
                       Case{"linenDark", true, "quorbi"}, Case{"quorbi", false, "linenLight"},
                       Case{"LinenDark", false, "linenLight"}, Case{"", false, "linenLight"}}) {
    FocusConfig config;
    config.themeMode = QString::fromUtf8(c.themeMode);
    config.quorbiMode = c.quorbi;
    EXPECT_EQ(qbThemeModeName(resolveLook(config)), QString::fromUtf8(c.look)) << c.themeMode << " " << c.quorbi;
  }
}

TEST(HomeText, ProgressAndBlockLabels) {
  // 0.335 becomes 34 and 0.005 becomes 1, so an exact half rounds up.
  EXPECT_EQ(progressLabel(0.335, TimerMode::study), "34% of study block");
  EXPECT_EQ(progressLabel(0.424, TimerMode::focusBreak), "42% of break block");
  EXPECT_EQ(progressLabel(0.005, TimerMode::study), "1% of study block");  // halves round up
  EXPECT_EQ(progressLabel(0, TimerMode::study), "0% of study block");
  EXPECT_EQ(progressLabel(1, TimerMode::study), "100% of study block");
  // The index is zero-based and shown one-based.
  EXPECT_EQ(blockLabel(0), "block 1");
  EXPECT_EQ(blockLabel(4), "block 5");
}

TEST(HomeText, StatusToneRule) {
  struct Case { const char* status; StatusTone tone; };
  // Matching ignores case, and a status that begins with Settled in stays a success even when
  // nudge text follows; an empty status is info.
  for (const Case c : {Case{"Gentle nudge: come back from Firefox", StatusTone::danger},
                       Case{"GENTLE NUDGE", StatusTone::danger},
                       Case{"7s left before a reminder for Chrome", StatusTone::warning},
                       Case{"Settled in: Code - main.cpp", StatusTone::success},
                       // "gentle nudge" later in the text is not a nudge; the order of the rule counts
                       Case{"Settled in: gentle nudge notes", StatusTone::success},
                       Case{"Checking your study lane...", StatusTone::info},
                       Case{"", StatusTone::info}}) {
    EXPECT_EQ(statusTone(QString::fromUtf8(c.status)), c.tone) << c.status;
  }
}

TEST(HomeText, StatusLineAndGuardHint) {
  FocusConfig config;
  // With defaults the guard shows only while running in study; with monitorWithPomodoro off it
  // shows even paused in a break, and with monitorEnabled off it never shows.
  EXPECT_TRUE(statusLineShowsGuard(config, true, TimerMode::study));
  EXPECT_FALSE(statusLineShowsGuard(config, false, TimerMode::study));
  EXPECT_FALSE(statusLineShowsGuard(config, true, TimerMode::focusBreak));
  EXPECT_EQ(guardHintText(config), "Quorbi Focus gives you 10 seconds to wander before a gentle nudge.");
  config.monitorWithPomodoro = false;
  EXPECT_TRUE(statusLineShowsGuard(config, false, TimerMode::focusBreak));
  config.monitorEnabled = false;
  EXPECT_FALSE(statusLineShowsGuard(config, true, TimerMode::study));
  EXPECT_EQ(guardHintText(config), "Pomodoro only. Turn Focus Guard on for window nudges.");
}

TEST(HomeText, ButtonsAndFooter) {
  // When the third flag is set the label is Leave session; the accent colour is used only when
  // neither flag is set.
  EXPECT_EQ(primaryButtonLabel(TimerMode::study, false, false), "Start focus");
  EXPECT_EQ(primaryButtonLabel(TimerMode::study, true, false), "Pause focus");
  EXPECT_EQ(primaryButtonLabel(TimerMode::focusBreak, false, false), "Start break");
  EXPECT_EQ(primaryButtonLabel(TimerMode::focusBreak, true, false), "Pause break");
  EXPECT_EQ(primaryButtonLabel(TimerMode::study, false, true), "Leave session");
  EXPECT_TRUE(primaryButtonIsAccent(false, false));
  EXPECT_FALSE(primaryButtonIsAccent(true, false));
  EXPECT_FALSE(primaryButtonIsAccent(false, true));
  EXPECT_EQ(footerText(true), QString::fromUtf8("Stay with it \u2014 you're doing great."));
  EXPECT_EQ(footerText(false), "Press Start when you're ready.");
  // One guest is singular, more are plural.
  EXPECT_EQ(endSessionTooltip(1), "End session for everyone (1 guest)");
  EXPECT_EQ(endSessionTooltip(3), "End session for everyone (3 guests)");
  EXPECT_EQ(compactSecondLabel(true), "Back");
  EXPECT_EQ(compactSecondLabel(false), "Full view");
}

TEST(WidgetProcess, ArgumentListInOrder) {
  // The arguments keep a fixed order, and --hidden is appended only when the last flag is true.
  EXPECT_EQ(widgetArguments(TimerMode::focusBreak, 299, true, 4242, true),
            (QStringList{"--widget", "--mode=focusBreak", "--remaining=299", "--running=true", "--main-pid=4242", "--hidden"}));
  EXPECT_EQ(widgetArguments(TimerMode::study, 1500, false, 7, false),
            (QStringList{"--widget", "--mode=study", "--remaining=1500", "--running=false", "--main-pid=7"}));
  EXPECT_EQ(widgetExitToast(3),
            "Pop-out window failed to launch (exit 3). Showing the widget in this window instead. Antivirus may be "
            "blocking the spawned process.");
  EXPECT_EQ(widgetStartFailedToast("no such file"), "Pop-out failed: no such file. Showing the widget in this window.");
}

TEST(WidgetBounds, FileIsCompactAndReadLeniently) {
  // Writing gives compact JSON with no spaces.
  EXPECT_EQ(widgetBoundsBytes({12, -40, 230, 176}), R"({"left":12,"top":-40,"width":230,"height":176})");
  struct Case { const char* bytes; std::optional<QPoint> position; };
  // Reading accepts numbers or numeric strings with surrounding spaces and truncates toward zero
  // (150.9 to 150, -3.7 to -3); a missing top, text, null, an array, a non-object, values beyond
  // the int range, broken JSON or empty input all give no position.
  for (const Case c : {Case{R"({"left":12,"top":-40,"width":230,"height":176})", QPoint(12, -40)},
                       Case{R"({"left": "200", "top": 150.9})", QPoint(200, 150)},
                       Case{R"({"left": -3.7, "top": " 8 "})", QPoint(-3, 8)},
                       Case{R"({"left": 10})", std::nullopt},
                       Case{R"({"left": "ten", "top": 4})", std::nullopt},
                       Case{R"({"left": null, "top": 4})", std::nullopt},
                       Case{R"({"left": [1], "top": 4})", std::nullopt},
                       Case{R"([1,2])", std::nullopt},
                       Case{R"({"left": 1e300, "top": 4})", std::nullopt},
                       Case{R"({"left": -9223372036854775808, "top": 4})", std::nullopt},
                       Case{R"({"left": 18446744073709551615, "top": 4})", std::nullopt},
                       Case{"{broken", std::nullopt},
                       Case{"", std::nullopt}}) {
    EXPECT_EQ(widgetBoundsPosition(QByteArray(c.bytes)), c.position) << c.bytes;
  }
}

TEST(WidgetBounds, OverlapRule) {
  const WindowBounds screen{0, 0, 800, 600};
  struct Case { int left, top; bool ok; };
  // On an 800 by 600 screen, left 710 passes and 730 fails, top -96 passes and -97 fails, and top
  // 520 passes and 521 fails.
  for (const Case c : {Case{-300, 100, false}, Case{730, 100, false}, Case{710, 100, true}, Case{710, -96, true},
                       Case{710, -97, false}, Case{710, 520, true}, Case{710, 521, false}, Case{0, 0, true}}) {
    EXPECT_EQ(widgetPositionAcceptable(c.left, c.top, screen), c.ok) << c.left << "," << c.top;
  }
  // Without known screen bounds every position is accepted.
  EXPECT_TRUE(widgetPositionAcceptable(-5000, 9000, std::nullopt));
  // A second monitor to the left extends the virtual screen.
  EXPECT_TRUE(widgetPositionAcceptable(-300, 100, WindowBounds{-1280, 0, 2080, 1024}));
}

TEST(HomeDialogs, BarrierAndBorderFollowTheLook) {
  struct Case { QBTheme theme; quint32 barrier; double outline; };
  // The light and quorbi looks share a barrier colour and differ only in outline width, while dark
  // uses its own barrier and the thinnest outline.
  for (const Case& c : {Case{QBTheme::linenDark(), 0x99000000u, 0.8}, Case{QBTheme::linenLight(), 0x52140E0Au, 1.0},
                        Case{QBTheme::quorbi(), 0x52140E0Au, 1.5}}) {
    SCOPED_TRACE(qbThemeModeName(c.theme.mode).toStdString());
    EXPECT_EQ(c.theme.home.barrier.rgba(), c.barrier);
    EXPECT_DOUBLE_EQ(c.theme.home.dialogOutline, c.outline);
  }
}
