// The home screen's group study views offscreen against the screens' fake service: the invite
// banner, the invite dialog and a guest's waiting dialog, with the engine behind them.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "group_rig.h"
#include "kit/header_pill.h"
#include "kit/kit_fonts.h"
#include "kit_fixture.h"
#include "screens/home/group_study_view.h"
#include "screens/home/home_screen.h"
#include "screens/home/modal_host.h"
#include "screens/study_with_me/group_sync_indicator.h"
#include "screens/study_with_me/guest_waiting_dialog.h"
#include "screens/study_with_me/invite_banner.h"
#include "screens/study_with_me/invite_dialog.h"
#include "test_output.h"

using namespace grouprig;

namespace {

// The rig's engine and group on a real home screen, as the main window wires them.
struct ScreensRig : GroupRig {
  // Declared before view, so view is destroyed first even if the destructor's reset were skipped.
  std::unique_ptr<HomeScreen> screen;
  std::unique_ptr<GroupStudyView> view;

  explicit ScreensRig(const char* look = "linenLight") {
    loadKitFonts();
    QDir::setCurrent(testBuildFolder());
    FocusConfig config;
    config.themeMode = look;
    config.quorbiMode = QString::fromLatin1(look) == "quorbi";
    screen = std::make_unique<HomeScreen>(false);
    screen->setConfig(config);
    screen->resize(1100, 720);
    // The view shares the rig's sync, service and engine; each toast text is appended to toasts,
    // which the tests read with back() or compare whole.
    view = std::make_unique<GroupStudyView>(screen.get(), *sync, service, *engine, [this](const QString& t) {
      toasts.push_back(t);
    });
    // The host hands a guest's waiting dialog to the view, passing along the callback to run when
    // it closes.
    host.onGuestDialog = [this](std::function<void()> closed) { view->showWaitingDialog(std::move(closed)); };
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
  }
  // Drops the view first, then clears the hook, because the hook captures this rig and calls into
  // view.
  ~ScreensRig() {
    view.reset();
    host.onGuestDialog = nullptr;
  }

  // The widget of `T` under `root` whose accessible name is `name`.
  template <class T = QWidget>
  static T* named(QWidget* root, const QString& name) {
    // findChildren searches the whole subtree; hidden widgets are skipped so a closed row or stale
    // button never matches. A miss records a non-fatal failure and returns null, which click then
    // stops on.
    for (T* w : root->findChildren<T*>())
      if (w->accessibleName() == name && w->isVisible()) return w;
    ADD_FAILURE() << "nothing named " << name.toStdString();
    return nullptr;
  }
  void click(QWidget* w) {
    ASSERT_TRUE(w);
    // The click lands in the middle of the widget, and the posted events are processed so the
    // widget's reactions have run before the next check.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QCoreApplication::processEvents();
  }
  // An empty string stands for no banner.
  QString bannerLine() const { return view->banner() ? view->banner()->content().line : QString(); }
  QString openDialog() const { return screen->modalHost()->openName(); }
  // Lets a closed panel go (it is deleted later).
  static void settle() {
    // Deferred deletions are not run by processEvents on its own, so they are sent explicitly
    // before the remaining events are processed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
};

TEST(GroupStudyScreens, TheBannerOffersTheNewerInviteThenTheOlderAfterADecline) {
  ScreensRig rig;
  rig.service.setFriends({friendEdge("ann", "Ann"), friendEdge("bob", "Bob")});
  // The newer invite, from Bob, wins: 300 seconds without focus reads "5m break". A banner 428
  // wide on a 1100 wide screen starts at (1100 - 428) / 2 = 336.
  rig.service.setIncomingInvites({invite("older", "ann", 1500, true, 60), invite("newer", "bob", 300, false, 5)});
  ASSERT_TRUE(rig.view->banner());
  EXPECT_EQ(rig.bannerLine(), QStringLiteral("Bob \u00b7 5m break"));
  EXPECT_EQ(rig.view->banner()->geometry(), QRect(336, 18, 428, 64)) << "centred, 18 from the top";

  // Two taps on Decline must send only one answer, and that answer names the newer invite.
  rig.click(ScreensRig::named(rig.view->banner(), "Decline"));
  rig.click(ScreensRig::named(rig.view->banner(), "Decline"));
  EXPECT_EQ(rig.service.count("respondToInvite"), 1) << "one answer per banner";
  EXPECT_EQ(rig.service.last("respondToInvite").args, (QStringList{"newer", "false"}));
  rig.service.pending("respondToInvite").resolve();
  EXPECT_EQ(rig.bannerLine(), QStringLiteral("Bob \u00b7 5m break")) << "it changes when the lists reload";
  // With only the older invite left, 1500 seconds with focus reads "25m focus".
  rig.service.setIncomingInvites({invite("older", "ann", 1500, true, 60)});
  EXPECT_EQ(rig.bannerLine(), QStringLiteral("Ann \u00b7 25m focus"));

  // Accepting starts following Ann once the answer resolves; an empty invite list then removes the
  // banner.
  rig.click(ScreensRig::named(rig.view->banner(), "Accept"));
  rig.service.pending("respondToInvite").resolve();
  EXPECT_EQ(rig.toasts.back(), "Synced with Ann.");
  EXPECT_TRUE(rig.sync->following());
  rig.service.setIncomingInvites({});
  EXPECT_FALSE(rig.view->banner());

  // Nothing is offered while the service is not ready.
  rig.service.isReady = false;
  rig.service.setIncomingInvites({invite("again", "bob", 300, true, 1)});
  EXPECT_FALSE(rig.view->banner());
}

TEST(GroupStudyScreens, TheBannerCutsALongNameAndKeepsTheOffer) {
  struct Case {
    QString name;
    bool cut;
  } cases[] = {{QStringLiteral("Bob"), false}, {QString(60, QChar('W')), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    ScreensRig rig;
    rig.service.setFriends({friendEdge("bob", c.name)});
    rig.service.setIncomingInvites({invite("i1", "bob", 1500, true, 5)});
    ASSERT_TRUE(rig.view->banner());
    // shownLine is the text as drawn in the banner's theme, whereas bannerLine is the full content
    // line.
    const QString shown = rig.view->banner()->shownLine(QBTheme::of(rig.view->banner()));
    if (!c.cut) {
      EXPECT_EQ(shown, rig.bannerLine());
      continue;
    }
    // The cut falls inside the name, so the ellipsis stands just before the offer.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026 \u00b7 25m focus"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("WWW"))) << shown.toStdString();
  }
  // A narrow banner keeps a short name and cuts the end of the request instead.
  ScreensRig rig;
  rig.service.setFriends({friendEdge("bob", "Bob")});
  rig.service.setIncomingInvites({invite("r1", "bob", 60, true, 5, true)});
  ASSERT_TRUE(rig.view->banner());
  // The banner is narrowed to 350, and the resize event carries the old size so the banner lays
  // out its line again.
  QResizeEvent narrow(QSize(350, rig.view->banner()->height()), rig.view->banner()->size());
  rig.view->banner()->resize(narrow.size());
  QApplication::sendEvent(rig.view->banner(), &narrow);
  const QString shown = rig.view->banner()->shownLine(QBTheme::of(rig.view->banner()));
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Bob w"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026"))) << shown.toStdString();
}

TEST(GroupStudyScreens, TheInviteDialogOpensOnlyWithSomebodyToInvite) {
  struct Case {
    const char* name;
    bool signedIn;
    QList<FriendEdge> friends;
    QList<SessionInvite> guests;
    QString toast;
  };
  // Each case opens no dialog and gives exactly one toast explaining why.
  const Case cases[] = {
      {"signed out", false, {friendEdge("ann", "Ann")}, {}, "Sign in to invite friends."},
      {"no friends", true, {}, {}, "Add a friend first."},
      {"every friend a guest", true, {friendEdge("ann", "Ann")}, {invite("g", "ann", 60, true, 5, true)},
       "Everyone you can invite is already in your session."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreensRig rig;
    if (!c.signedIn) rig.service.setMe(std::nullopt);
    rig.service.setFriends(c.friends);
    rig.service.setAcceptedGuests(c.guests);
    // The header's invite action is pointed at the same call the test makes directly.
    rig.screen->actions.invite = [&] { rig.view->openInviteDialog(); };
    rig.view->openInviteDialog();
    EXPECT_EQ(rig.toasts, std::vector<QString>{c.toast});
    EXPECT_FALSE(rig.screen->modalHost()->isOpen());
  }
}

TEST(GroupStudyScreens, TheInviteDialogSortsSelectsAndSends) {
  ScreensRig rig;
  // Carl is offline, so he sorts after the online Bea and zed.
  rig.service.setFriends({friendEdge("c", "carl", false), friendEdge("b", "Bea"), friendEdge("z", "zed")});
  rig.view->openInviteDialog();
  InviteFriendsDialog* dialog = rig.view->inviteDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(rig.openDialog(), "Invite friends to focus");
  QStringList rows;
  // Only the friend rows have this height, which sets them apart from the dialog's other controls.
  for (QWidget* w : dialog->findChildren<QBControl*>())
    if (w->height() == InviteFriendsDialog::kRowHeight) rows << w->accessibleName();
  EXPECT_EQ(rows, (QStringList{"Bea", "zed", "carl"})) << "online first, then by name";
  EXPECT_EQ(dialog->footerText(), "Nobody selected");

  rig.click(ScreensRig::named(dialog, "Send invite"));
  EXPECT_FALSE(rig.service.hasPending("sendSessionInvites")) << "nobody selected: Send does nothing";
  // Tapping zed twice selects and then clears him, so the selection keeps tap order: c, then b.
  rig.click(ScreensRig::named(dialog, "carl"));
  rig.click(ScreensRig::named(dialog, "Bea"));
  rig.click(ScreensRig::named(dialog, "zed"));
  rig.click(ScreensRig::named(dialog, "zed"));
  EXPECT_EQ(dialog->selected(), (QStringList{"c", "b"}));
  EXPECT_EQ(dialog->footerText(), "2 friends selected");
  // This toggles the open choice off, which the later reopening keeps.
  rig.click(ScreensRig::named(dialog, "Open session"));
  EXPECT_FALSE(dialog->open());

  rig.click(ScreensRig::named(dialog, "Send invite"));
  EXPECT_TRUE(dialog->sending());
  // While sending, the button reads "Sending…" and taps on rows are ignored.
  EXPECT_TRUE(ScreensRig::named(dialog, QStringLiteral("Sending\u2026")));
  rig.click(ScreensRig::named(dialog, "Bea"));
  EXPECT_EQ(dialog->selected(), (QStringList{"c", "b"})) << "no change while sending";
  // The ids are sent joined by commas, in the order they were selected.
  EXPECT_EQ(rig.service.last("sendSessionInvites").args, (QStringList{"1500", "c,b", "true", "Profile 1"}));
  EXPECT_FALSE(rig.sync->allowJoinRequests());
  // Resolving with two ids closes the dialog; settle deletes it, and the toast counts both ids.
  rig.service.pending("sendSessionInvites").resolve(QStringList{"n1", "n2"});
  ScreensRig::settle();
  EXPECT_FALSE(rig.screen->modalHost()->isOpen());
  EXPECT_EQ(rig.toasts.back(), "Invite sent to 2 friends.");

  // Opened again it starts private, as the host chose, and a tap outside closes it.
  rig.view->openInviteDialog();
  EXPECT_FALSE(rig.view->inviteDialog()->open());
  // The point (5, 5) lies outside the centred dialog.
  QTest::mouseClick(rig.screen->modalHost(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(rig.screen->modalHost()->isOpen());
}

// Closing the screen while the invites are on their way: the late answer touches nothing.
TEST(GroupStudyScreens, AnInviteAnsweredAfterTheScreenIsGoneDoesNothing) {
  ScreensRig rig;
  rig.view->openInviteDialog();
  rig.click(ScreensRig::named(rig.view->inviteDialog(), "Ann"));
  rig.click(ScreensRig::named(rig.view->inviteDialog(), "Send invite"));
  // The view goes before the screen, the same order the rig's destructor uses, so the pending
  // answer is left with no view to reach.
  rig.view.reset();
  rig.screen.reset();
  rig.service.pending("sendSessionInvites").resolve(QStringList{"n1"});
  EXPECT_TRUE(rig.toasts.empty());
}

TEST(GroupStudyScreens, AGuestWaitsForTheHostsNextBlockThenFollowsUntilItEnds) {
  struct Case {
    const char* name;
    std::function<void(ScreensRig&)> end;
    QString toast;
  };
  // Each case ends the following in its own way and expects a matching toast and the guest's timer
  // put back.
  const Case cases[] = {
      {"the host's session ends", [](ScreensRig& r) { r.service.setPeerSessions({}); },
       QStringLiteral("Session ended \u2014 Ann.")},
      {"the host goes offline", [](ScreensRig& r) { r.service.setFriends({friendEdge("ann", "Ann", false)}); },
       QStringLiteral("Host went offline \u2014 Ann.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreensRig rig;
    rig.service.setIncomingInvites({invite("i1", "ann", 600, true, 5)});
    // Accepting Ann's 600-second focus invite leaves the guest's engine stopped at that length
    // until Ann's session appears.
    rig.click(ScreensRig::named(rig.view->banner(), "Accept"));
    rig.service.pending("respondToInvite").resolve();
    // Waiting: stopped at the offered length until the host shows.
    EXPECT_EQ(rig.engine->remaining(), 600);
    EXPECT_FALSE(rig.engine->running());
    // Following: the host's block runs out, and the guest waits in a dialog that cannot be tapped away.
    rig.service.setPeerSessions({session("ann", 595, 600)});
    EXPECT_TRUE(rig.engine->running());
    rig.advance(5400);
    EXPECT_EQ(rig.openDialog(), "Waiting for Ann");
    ASSERT_TRUE(rig.view->waitingDialog());
    EXPECT_EQ(rig.view->waitingDialog()->texts().body,
              "Ann's block just ended. Your timer will resume automatically when they start the next one.");
    // The waiting dialog ignores a tap outside it, and the engine holds its completion while the
    // guest waits.
    QTest::mouseClick(rig.screen->modalHost(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(rig.openDialog(), "Waiting for Ann");
    EXPECT_TRUE(rig.engine->completionInProgress());
    // The host's next block: the dialog closes and the guest follows the break.
    rig.service.setPeerSessions({session("ann", 0, 300, "break")});
    EXPECT_FALSE(rig.screen->modalHost()->isOpen());
    EXPECT_FALSE(rig.engine->completionInProgress());
    EXPECT_EQ(rig.engine->mode(), TimerMode::focusBreak);
    EXPECT_TRUE(rig.engine->running());

    // When following ends, the engine goes back to a stopped study block of 1500.
    c.end(rig);
    EXPECT_EQ(rig.toasts.back(), c.toast);
    EXPECT_FALSE(rig.sync->following());
    EXPECT_EQ(rig.engine->mode(), TimerMode::study);
    EXPECT_EQ(rig.engine->remaining(), 1500);
    EXPECT_FALSE(rig.engine->running());
  }
}

TEST(GroupStudyScreens, LeaveSessionInTheWaitingDialogLeavesTheGroup) {
  ScreensRig rig;
  // The guest follows Ann, and her block is run out by advancing the clock so the waiting dialog
  // opens.
  rig.acceptFromAnn(600);
  rig.service.setPeerSessions({session("ann", 599, 600)});
  rig.advance(1400);
  ASSERT_TRUE(rig.view->waitingDialog());
  // Leaving from the dialog closes it, releases the held completion and stops following.
  rig.click(ScreensRig::named(rig.view->waitingDialog(), "Leave session"));
  EXPECT_FALSE(rig.screen->modalHost()->isOpen());
  EXPECT_FALSE(rig.engine->completionInProgress());
  EXPECT_EQ(rig.toasts.back(), QStringLiteral("You left \u2014 Ann."));
  EXPECT_FALSE(rig.sync->following());
  EXPECT_EQ(rig.service.count("leaveAcceptedInvitesAsGuest"), 2) << "at the start, and now";
}

TEST(GroupStudyScreens, TheHeaderShowsTheGroupOfTheHostAndOfTheGuest) {
  ScreensRig rig;
  // Returns an empty list when the header holds no indicator or holds the plain pill instead of a
  // GroupSyncIndicator.
  auto entries = [&]() -> QStringList {
    auto* indicator = dynamic_cast<GroupSyncIndicator*>(rig.screen->groupIndicator());
    if (!indicator) return {};
    QStringList names;
    for (const auto& e : indicator->entries()) names << e.displayName;
    return names;
  };
  EXPECT_FALSE(rig.screen->groupIndicator());
  // Host: a guest who studies shows; a guest whose session ran out does not.
  rig.service.setFriends({friendEdge("ann", "Ann"), friendEdge("bob", "Bob")});
  // Being accepted guests is not enough; an entry also needs a live session.
  rig.service.setAcceptedGuests({invite("g1", "bob", 600, true, 5, true), invite("g2", "ann", 600, true, 5, true)});
  EXPECT_FALSE(rig.screen->groupIndicator()) << "nobody live yet";
  // Bob's session is live, while Ann's has already run out, so only Bob is listed.
  rig.service.setPeerSessions({session("bob", 10, 600), session("ann", 700, 600)});
  EXPECT_EQ(entries(), QStringList{"Bob"});
  EXPECT_TRUE(rig.screen->groupIndicator()->isVisible());

  // Guest of Ann: Ann first, then the other guests.
  rig.service.setAcceptedGuests({});
  // Clearing the guest list and accepting from Ann turns this user into her guest.
  rig.acceptFromAnn();
  PeerSession bob = session("bob", 10, 600);
  bob.profileName = "in a study group";
  rig.service.setPeerSessions({bob, session("ann", 10, 600)});
  EXPECT_EQ(entries(), (QStringList{"Ann", "Bob"}));
  // A host who is no friend: the plain pill.
  rig.service.setFriends({friendEdge("bob", "Bob")});
  auto* pill = dynamic_cast<QBHeaderPill*>(rig.screen->groupIndicator());
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->label(), QStringLiteral("Synced \u00b7 Ann"));
  // Unhooking the sync removes every group mark from the header.
  rig.sync->unhook("You left");
  EXPECT_FALSE(rig.screen->groupIndicator());
}

// Pictures of the banner and the invite dialog in each look for review; each look draws differently.
TEST(GroupStudyScreens, ScreenshotsOfTheBannerAndTheInviteDialog) {
  const QString dir = testOutputFolder("screenshots/swm");
  QList<QImage> shots;
  for (const char* look : {"linenLight", "linenDark", "quorbi"}) {
    SCOPED_TRACE(look);
    QBManualClockScope time;
    ScreensRig rig(look);
    QList<FriendEdge> friends{friendEdge("ann", "Ann Lee"), friendEdge("bob", "Bob"), friendEdge("cy", "Cyril", false)};
    // Bob gets an avatar and Cyril none, so both kinds of avatar appear in the pictures.
    friends[1].avatarId = 23;
    friends[2].avatarId = std::nullopt;
    rig.service.setFriends(friends);
    rig.service.setIncomingInvites({invite("i1", "ann", 1500, true, 5)});
    // The manual clock is stepped frame by frame until the banner's entrance has finished.
    settleByFrames(time, 300);  // the banner is in
    const QImage banner = rig.screen->grab().toImage();
    EXPECT_TRUE(banner.save(dir + QString("/invite-banner-%1.png").arg(look)));
    rig.view->openInviteDialog();
    // Bob's row is ticked so the pictures show a selected row.
    rig.click(ScreensRig::named(rig.view->inviteDialog(), "Bob"));
    settleByFrames(time, 400);  // the dialog is in, the row ticked
    const QImage dialog = rig.screen->grab().toImage();
    EXPECT_TRUE(dialog.save(dir + QString("/invite-dialog-%1.png").arg(look)));
    shots << dialog;
  }
  // Only the dialog pictures are compared: light with dark, and dark with quorbi.
  EXPECT_NE(shots[0], shots[1]);
  EXPECT_NE(shots[1], shots[2]);
}

}  // namespace
