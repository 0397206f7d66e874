// Pictures of the sign-in form, the friends manager and its avatar picker, opened from the home screen on its modal
// host in each look, written to the build folder's screenshots/swm/ for review.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include "kit/kit_fonts.h"
#include "kit_fixture.h"
#include "pending_screen_service.h"
#include "screens/home/home_screen.h"
#include "screens/home/modal_host.h"
#include "screens/study_with_me/friends_manager.h"
#include "screens/study_with_me/sign_in_overlay.h"
#include "test_output.h"

namespace {

// Every picture goes under the test output folder's screenshots/swm.
QString shotFolder() {
  return testOutputFolder("screenshots/swm");
}

// userA and userB are the two ids in sorted order, so which one is "me" depends on the ids. An
// accepted edge is accepted one minute after the request, and a null avatar leaves the friend
// without a chosen avatar.
FriendEdge edge(const QString& other, const QString& name, bool accepted, bool mine, std::optional<int> avatar,
                qint64 weekSeconds = 0) {
  FriendEdge f;
  f.myId = QStringLiteral("me");
  f.userA = std::min(f.myId, other);
  f.userB = std::max(f.myId, other);
  f.requestedBy = mine ? f.myId : other;
  f.requestedAt = QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00Z"), Qt::ISODate);
  if (accepted) f.acceptedAt = f.requestedAt.addSecs(60);
  f.displayName = name;
  f.avatarId = avatar;
  f.weekSeconds = weekSeconds;
  return f;
}

TEST(FriendsOverlayShots, SignInFormAndFriendsManagerInTheThreeLooks) {
  loadKitFonts();
  QBManualClockScope time;  // animations move only when the test says
  // Assets resolve as they do for the installed program, which keeps them beside itself.
  QDir::setCurrent(testBuildFolder());
  QList<QImage> managers;
  for (const char* look : {"linenLight", "linenDark", "quorbi"}) {
    SCOPED_TRACE(look);
    PendingScreenService fake;
    FocusConfig config;
    config.themeMode = look;
    // The quorbi look needs quorbiMode set as well as themeMode; the other two looks leave it
    // false.
    config.quorbiMode = QString::fromLatin1(look) == "quorbi";
    HomeScreen screen(false);
    screen.setConfig(config);
    screen.resize(1100, 720);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));

    screen.openFriendsOverlay(fake, {});
    ASSERT_TRUE(screen.modalHost()->isOpen());
    // Animations move only on the manual clock, so each grab follows a settle.
    settle(time, 300);
    const QImage signIn = screen.grab().toImage();
    EXPECT_TRUE(signIn.save(shotFolder() + QString("/sign-in-%1.png").arg(look)));

    MyProfile me;
    me.id = QStringLiteral("me");
    me.displayName = QStringLiteral("Maya");
    me.shareCode = QStringLiteral("quorbi-7hx2kq");
    me.statusText = QStringLiteral("Anki cards, Bio 101");
    me.avatarId = 7;
    // The four friends cover an incoming request, a friend with 5400 s this week, a friend who
    // asked first with 20 s, and a sent request.
    fake.setFriends({edge("u1", "Ines", false, false, 12), edge("u2", "Bruno", true, true, std::nullopt, 5400),
                     edge("u3", "Aiko", true, false, 23, 20), edge("u4", "Sam", false, true, 41)});
    fake.setMe(me);
    settle(time, 300);
    const QImage manager = screen.grab().toImage();
    EXPECT_TRUE(manager.save(shotFolder() + QString("/friends-manager-%1.png").arg(look)));
    // Setting the friends and a profile turns the sign-in form into the friends manager, so the
    // two pictures must differ.
    EXPECT_NE(signIn, manager);
    managers << manager;

    // The overlay is found by its object name under the home screen.
    auto* overlay = dynamic_cast<SignInAndFriendsOverlay*>(screen.findChild<QWidget*>("friends-overlay"));
    ASSERT_TRUE(overlay && overlay->manager());
    overlay->manager()->avatarCard()->openPicker();
    settle(time, 200);
    // This picture is grabbed from the whole window, not from the screen widget.
    EXPECT_TRUE(screen.window()->grab().toImage().save(shotFolder() + QString("/avatar-picker-%1.png").arg(look)));
    screen.modalHost()->close();
  }
  // The manager must look different in each look; the three are compared in neighbouring pairs.
  EXPECT_NE(managers[0], managers[1]);
  EXPECT_NE(managers[1], managers[2]);
}

}  // namespace
