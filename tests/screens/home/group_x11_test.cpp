// Study together with the real executable under X11 against the local stand-in: the program's
// user signs in and adds a friend on the program's own screens, sees the friend studying in the
// friends panel, follows the friend's invite and then hosts the friend. The friend is a second
// user driven through the service in this test (the instance port allows one main window per
// user). Controls are found by their accessible names on the session's accessibility bus.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include "atspi_tree.h"
#include "guest_window.h"
#include "kit/kit_fonts.h"
#include "pausable_proxy.h"
#include "standin_held.h"
#include "screens/home/home_layout.h"
#include "screens/study_with_me/invite_dialog.h"
#include "x11_app.h"
#include "test_output.h"

using namespace x11app;
using namespace standin;

namespace {

// Realtime delivery and a repaint, well under the 25 s poll; generous, as the machine may be
// loaded.
constexpr int kScreenMs = 30000;

QPointF centreIn(QWidget* root, const QString& name) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->accessibleName() == name) return QRectF(w->mapTo(root, QPoint(0, 0)), w->size()).center();
  ADD_FAILURE() << "no " << name.toStdString();
  return {};
}

// The invite dialog laid out as the modal host places it on a window of `size`.
struct DialogPlace {
  QPointF friendRow, send;
};
DialogPlace inviteDialog(QSize size, const InviteFriendsDialog::Params& params, const QString& friendName) {
  InviteFriendsDialog dialog(params);
  const int width = std::min(460, std::max(120, size.width() - 48));
  const int height = dialog.heightForWidth(width);
  dialog.resize(width, height);
  dialog.show();  // lays the rows out
  const QPointF origin((size.width() - width) / 2.0, std::max(24.0, (size.height() - height) / 2.0));
  DialogPlace place{centreIn(&dialog, friendName) + origin, centreIn(&dialog, "Send invite") + origin};
  dialog.hide();
  return place;
}

// A picture of the whole display for a failing step, beside the other pictures of the build.
std::string failureShot() {
  const QString path = testOutputFolder("screenshots/swm") + "/group-x11-failure.png";
  QGuiApplication::primaryScreen()->grabWindow(0).save(path);
  return "\nthe display: " + path.toStdString();
}

Json stateFile(const QString& folder) {
  const auto parsed = parseJson(QByteArray::fromStdString(fileText(folder + "/vizez_avu_timer_state.json")));
  return parsed ? *parsed : Json();
}

// The program's window as its accessibility tree shows it: controls are found by name, clicked
// where they are on the screen, and typed into with the keyboard.
struct Screen {
  MainWindowRun& app;
  atspi::Tree tree;

  // The control of that name; with `last`, the last of them (a field comes after its label).
  std::optional<atspi::Node> node(const QString& name, bool last = false) {
    std::optional<atspi::Node> found;
    for (const atspi::Node& n : tree.nodes(app.pid()))
      if (n.name == name && !n.extents.isEmpty() && (last || !found)) found = n;
    return found;
  }
  // Waits until the control shows.
  std::optional<atspi::Node> await(const QString& name, bool last = false) {
    std::optional<atspi::Node> found;
    (void)QTest::qWaitFor([&] { return (found = node(name, last)).has_value(); }, kScreenMs);
    return found;
  }
  // Until the control of that name has come to rest over `at`, a point of the main window.
  bool awaitOver(const QString& name, QPointF at) {
    const QPoint point = windowInfo(app.mainWindow).geometry.topLeft() + at.toPoint();
    return atspi::awaitAtRest([&]() -> std::optional<atspi::Node> {
      const auto n = node(name);
      return n && n->extents.contains(point) ? n : std::nullopt;
    }, kScreenMs).has_value();
  }
  // The field of that name once it has the keyboard.
  bool awaitKeyboardIn(const QString& name) {
    return QTest::qWaitFor([&] {
      const QList<atspi::Node> nodes = tree.nodes(app.pid());
      std::optional<QRect> field;
      for (const atspi::Node& n : nodes)
        if (n.name == name && !n.extents.isEmpty()) field = n.extents;
      for (const atspi::Node& n : nodes)
        if (field && n.focused && n.editable && n.extents.intersects(*field)) return true;
      return false;
    }, kScreenMs);
  }
  bool click(const QString& name, bool last = false) {
    const auto n = await(name, last);
    if (!n) return false;
    run("xdotool", {"mousemove", "--sync", QString::number(n->extents.center().x()), QString::number(n->extents.center().y())});
    run("xdotool", {"click", "1"});
    return true;
  }
  // Replaces the field's text by typing.
  bool type(const QString& field, const QString& text) {
    run("xdotool", {"windowactivate", "--sync", app.mainWindow});
    if (!click(field, true) || !awaitKeyboardIn(field)) return false;
    run("xdotool", {"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
    run("xdotool", {"type", "--delay", "30", text});
    return true;
  }
};

// Starts the program signed out, pointed at the stand-in, with its controls on the
// accessibility bus.
void startAtTheStandIn(MainWindowRun& app, const Env& env) {
  const QString config = app.home.path() + "/config";
  {
    QSettings settings(config + "/QuorbiFocus/QuorbiFocus.conf", QSettings::IniFormat);
    settings.setValue("backend/url", env.url);
    settings.setValue("backend/publishableKey", env.key);
  }
  app.extraEnv.insert("XDG_CONFIG_HOME", config);
  app.extraEnv.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  app.start();
}

// What Ctrl+A and Ctrl+C copy where the program has the keyboard.
QString copyAll() {
  const QString nothing = QStringLiteral("(nothing copied)");
  QGuiApplication::clipboard()->setText(nothing);
  run("xdotool", {"key", "--clearmodifiers", "ctrl+a", "ctrl+c"});
  // Read while the selection changes hands, the clipboard may answer empty.
  QString copied = nothing;
  (void)QTest::qWaitFor([&] {
    copied = QGuiApplication::clipboard()->text();
    return !copied.isEmpty() && copied != nothing;
  }, 5000);
  return copied;
}

// Signing in by the keyboard alone: Enter in the e-mail field sends the code, and the code form
// that comes in its place has the keyboard for the code and the Enter that checks it. In the
// friends manager then, a share code sent with Enter that matches nobody leaves the keyboard in
// its field.
TEST(GroupStudyX11, SignsInAndAddsWithTheKeyboard) {
  const Env env;
  ASSERT_TRUE(env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  MainWindowRun app(executable());
  ASSERT_NO_FATAL_FAILURE(startAtTheStandIn(app, env));
  Screen screen{app, {}};
  ASSERT_TRUE(screen.tree.connected()) << "no accessibility bus";
  ASSERT_TRUE(screen.click("Manage friends")) << failureShot();
  const QString email = uniqueEmail("kim");
  ASSERT_TRUE(screen.type("Email", email)) << failureShot();
  run("xdotool", {"key", "Return"});
  QString code;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(code = codeFor(env, email)).isEmpty(); }, kScreenMs)) << failureShot();
  ASSERT_TRUE(screen.awaitKeyboardIn("Code")) << failureShot();
  run("xdotool", {"type", "--delay", "30", code});
  run("xdotool", {"key", "Return"});
  ASSERT_TRUE(screen.await("Edit display name")) << "the code went elsewhere" << failureShot();

  ASSERT_TRUE(screen.type("Share code", "qz4e3jf7")) << failureShot();
  run("xdotool", {"key", "Return"});
  ASSERT_TRUE(screen.await("No friend with that code.")) << failureShot();
  run("xdotool", {"type", "--delay", "30", "xy"});
  EXPECT_EQ(copyAll(), "qz4e3jf7xy") << "the letters went elsewhere" << failureShot();
}

TEST(GroupStudyX11, SignsInAddsAFriendFollowsTheirInviteAndIsFollowedAsHost) {
  const Env env;
  ASSERT_TRUE(env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  loadKitFonts();
  QDir::setCurrent(testBuildFolder());

  // The friend.
  QTemporaryDir bobDir;
  standin::User bob(env, bobDir.path());
  bob.signIn(env, uniqueEmail("bob"));
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->updateDisplayName("Bob", d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.me() && !bob.me()->shareCode.isEmpty(); }, kScreenMs));
  const QString bobCode = bob.me()->shareCode;

  // The program, signed out, pointed at the stand-in.
  MainWindowRun app(executable());
  ASSERT_NO_FATAL_FAILURE(startAtTheStandIn(app, env));
  const QSize size = windowInfo(app.mainWindow).geometry.size();
  Screen screen{app, {}};
  ASSERT_TRUE(screen.tree.connected()) << "no accessibility bus";

  // Sign in on the friends panel's way to the friends manager, with the code of the outbox.
  ASSERT_TRUE(screen.click("Manage friends")) << app.output().toStdString() << failureShot();
  const QString email = uniqueEmail("mia");
  ASSERT_TRUE(screen.type("Email", email)) << failureShot();
  ASSERT_TRUE(screen.click("Send sign-in code"));
  QString code;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(code = codeFor(env, email)).isEmpty(); }, kScreenMs))
      << "no code in the outbox" << failureShot();
  ASSERT_TRUE(screen.type("Code", code)) << failureShot();
  ASSERT_TRUE(screen.click("Verify"));

  // In the friends manager: her name, then Bob by his share code.
  ASSERT_TRUE(screen.click("Edit display name")) << app.output().toStdString() << failureShot();
  ASSERT_TRUE(screen.type("Display name", "  Mia  ")) << failureShot();
  run("xdotool", {"key", "Return"});
  ASSERT_TRUE(screen.await("Edit display name")) << "the name editor stays open" << failureShot();
  // A code that matches nobody; then, without a click, the right one typed and sent with a
  // double click: the keys land in the field again (not in the notes sheet), and the second
  // click of the pair is no new attempt.
  ASSERT_TRUE(screen.type("Share code", "qz4e3jf7")) << failureShot();
  ASSERT_TRUE(screen.click("Add"));
  ASSERT_TRUE(screen.await("No friend with that code.")) << failureShot();
  run("xdotool", {"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
  run("xdotool", {"type", "--delay", "30", bobCode});
  const auto add = screen.await("Add");
  ASSERT_TRUE(add);
  run("xdotool", {"mousemove", "--sync", QString::number(add->extents.center().x()), QString::number(add->extents.center().y())});
  run("xdotool", {"click", "--repeat", "2", "--delay", "90", "1"});
  QString myId;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (const FriendEdge& f : *bob.service->friends.value())
      if (f.isIncoming()) myId = f.otherId();
    return !myId.isEmpty();
  }, kScreenMs)) << "Bob got no friend request" << failureShot();
  QTest::qWait(1000);  // a second attempt, had the second click made one, would have failed by now
  EXPECT_FALSE(screen.node("Paste a friend's share code.")) << "the double click's second half" << failureShot();
  EXPECT_FALSE(fileText(app.dataFolder + "/vizez_avu_notes.json").contains("f7")) << "keys went to the notes sheet";
  bob.acceptFriend(myId);

  // The name editor reopens with the saved name, not the blanks typed around it: a letter typed
  // at its end is saved right after "Mia".
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.friendEdge(myId) && bob.friendEdge(myId)->displayName == "Mia"; }, kScreenMs));
  ASSERT_TRUE(screen.click("Edit display name"));
  ASSERT_TRUE(screen.awaitKeyboardIn("Display name")) << failureShot();
  run("xdotool", {"key", "End"});
  run("xdotool", {"type", "X"});
  run("xdotool", {"key", "Return"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return bob.friendEdge(myId)->displayName == "MiaX"; }, kScreenMs))
      << bob.friendEdge(myId)->displayName.toStdString() << failureShot();
  ASSERT_TRUE(screen.click("Edit display name"));
  ASSERT_TRUE(screen.awaitKeyboardIn("Display name")) << failureShot();
  run("xdotool", {"key", "BackSpace", "Return"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.friendEdge(myId)->displayName == "Mia"; }, kScreenMs));
  // A status of 79 letters and an emoji (81 units, 80 allowed): stored without the emoji, never half of it.
  ASSERT_TRUE(screen.click("Add status")) << failureShot();
  ASSERT_TRUE(screen.awaitKeyboardIn("Status text")) << failureShot();
  run("xdotool", {"type", "--delay", "10", QString(79, QLatin1Char('p')) + QString::fromUtf8("\xF0\x9F\x93\x9A")});
  run("xdotool", {"key", "Return"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bob.friendEdge(myId)->statusText.isEmpty(); }, kScreenMs)) << failureShot();
  EXPECT_EQ(bob.friendEdge(myId)->statusText, QString(79, QLatin1Char('p')));
  ASSERT_TRUE(screen.click("Done"));
  // The program's heartbeat shows it signed in.
  const QDateTime started = QDateTime::currentDateTimeUtc();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const FriendEdge* mia = bob.friendEdge(myId);
    return mia && mia->lastSeen >= started.addSecs(-2);
  }, 2 * kScreenMs)) << app.output().toStdString();

  // Bob studies: his row in the friends panel says so, with the time left in his block.
  QElapsedTimer sinceStart;
  sinceStart.start();
  ASSERT_TRUE(awaitVoid([&](auto d) {
    bob.service->broadcastSessionStart(true, 1500, "study", std::nullopt, QDateTime::currentDateTimeUtc().addSecs(-60), d);
  }));
  std::optional<atspi::Node> bobsRow;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    bobsRow = screen.node("Bob");
    return bobsRow && bobsRow->description.startsWith(QStringLiteral("studying \u00b7 "));
  }, kScreenMs)) << (bobsRow ? bobsRow->description.toStdString() : "no row of Bob") << failureShot();
  const auto minutes = QRegularExpression(QStringLiteral("(\\d+)m$")).match(bobsRow->description);
  ASSERT_TRUE(minutes.hasMatch()) << bobsRow->description.toStdString();
  EXPECT_LE(minutes.captured(1).toInt(), 24);
  EXPECT_GE(minutes.captured(1).toInt(), (1440 - sinceStart.elapsed() / 1000) / 60 - 1);

  // Bob invites Mia; she accepts on the banner and her timer follows his.
  auto invited = awaitValue<std::expected<QStringList, QString>>(
      [&](auto d) { bob.service->sendSessionInvites(1440, {myId}, true, std::nullopt, d); });
  ASSERT_TRUE(invited && *invited && !(*invited)->isEmpty());
  // The banner shows once the program's invites reload: Accept is pressed until it answers.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return screen.click("Accept") &&
           QTest::qWaitFor([&] { return app.output().contains("[home] toast: Synced with Bob."); }, 1500);
  }, 2 * kScreenMs)) << app.output().toStdString() << failureShot();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stateFile(app.dataFolder)["running"] == true; }, kScreenMs))
      << fileText(app.dataFolder + "/vizez_avu_timer_state.json");
  // Bob's block had 1440 s left when he started it; it has run on since.
  const qint64 followed = stateFile(app.dataFolder)["remaining"].get<qint64>();
  EXPECT_LE(followed, 1441);
  EXPECT_GE(followed, 1440 - sinceStart.elapsed() / 1000 - 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.service->acceptedGuests.value()->size() == 1; }, kScreenMs));

  // Bob pauses: so does Mia's timer.
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->broadcastSessionPause(d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stateFile(app.dataFolder)["running"] == false; }, kScreenMs))
      << fileText(app.dataFolder + "/vizez_avu_timer_state.json");

  // Mia leaves ("Leave session" is the primary button while she follows), starts her own block
  // and invites Bob, whose window follows hers.
  click(app.mainWindow, home::mainPanelRects(size, 4).buttons[0].center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().contains(QStringLiteral("[home] toast: You left \u2014 Bob.")); },
                              kScreenMs))
      << app.output().toStdString();
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->broadcastSessionEnd(true, d); }));
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->sweepAcceptedGuestInvites(d); }));
  GuestWindow bobsWindow(*bob.service);
  ASSERT_TRUE(screen.awaitOver("Start focus", home::mainPanelRects(size, 5).buttons[0].center())) << failureShot();
  click(app.mainWindow, home::mainPanelRects(size, 5).buttons[0].center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.peer(myId) != nullptr; }, kScreenMs)) << "Mia's block was not announced";

  InviteFriendsDialog::Params params;
  params.friends = {*bob.friendEdge(myId)};
  params.friends[0].displayName = "Bob";
  params.offer = {1500, true, true, std::nullopt};
  const DialogPlace dialog = inviteDialog(size, params, "Bob");
  click(app.mainWindow, home::mainPanelRects(size, 5).buttons[5].center());
  ASSERT_TRUE(screen.awaitOver("Send invite", dialog.send)) << "the invite dialog is not where it shows" << failureShot();
  click(app.mainWindow, dialog.friendRow);
  click(app.mainWindow, dialog.send);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[home] toast: Invite sent to 1 friend."); }, kScreenMs))
      << app.output().toStdString();

  // Mia's invite as Bob's banner shows it, once it reaches him.
  auto miasInvite = [&] {
    std::optional<groupsync::BannerContent> shown;
    (void)QTest::qWaitFor([&] {
      shown = groupsync::bannerContent(*bob.service->incomingInvites.value(), *bob.service->friends.value(),
                                       QDateTime::currentDateTimeUtc());
      return shown.has_value();
    }, kScreenMs);
    return shown;
  };
  const auto offered = miasInvite();
  ASSERT_TRUE(offered) << "the invite never reached Bob";
  EXPECT_EQ(offered->name, "Mia");
  bobsWindow.group->accept(*offered);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bobsWindow.group->hostSeen() && bobsWindow.engine->running(); }, kScreenMs))
      << bobsWindow.file().dump();
  EXPECT_NEAR(bobsWindow.file()["remaining"].get<qint64>(), stateFile(app.dataFolder)["remaining"].get<qint64>(), 5);

  // Mia pauses her block (with a guest, the end-session button follows the invite button): Bob's
  // stops too.
  ASSERT_TRUE(screen.awaitOver(home::endSessionTooltip(1), home::mainPanelRects(size, 6).buttons[6].center()) &&
              screen.awaitOver("Pause focus", home::mainPanelRects(size, 6).buttons[0].center()))
      << failureShot();
  click(app.mainWindow, home::mainPanelRects(size, 6).buttons[0].center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bobsWindow.file()["running"] == false; }, kScreenMs))
      << bobsWindow.file().dump() << app.output().toStdString();

  // Mia's program is killed in her block and started again: her session row ends with it, and
  // Bob, who still followed it, is back on his own timer.
  const qint64 widget = app.widgetPid();
  ::kill(pid_t(app.pid()), SIGKILL);
  if (widget) ::kill(pid_t(widget), SIGKILL);
  ASSERT_TRUE(app.process.waitForFinished(5000));
  ASSERT_NO_FATAL_FAILURE(app.start());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.peer(myId) == nullptr && !bobsWindow.group->following(); }, kScreenMs))
      << "Mia's old session stayed: " << app.output().toStdString();
  EXPECT_EQ(bobsWindow.toasts.back(), QStringLiteral("Session ended \u2014 Mia."));

  // Bob studies and invites Mia; she follows. With `longBlock` his block is 100 minutes, half gone.
  auto joinBob = [&](bool longBlock) {
    const qint64 length = longBlock ? 6000 : 1500, gone = longBlock ? 3000 : 30;
    ASSERT_TRUE(awaitVoid([&](auto d) {
      bob.service->broadcastSessionStart(true, length, "study", std::nullopt, QDateTime::currentDateTimeUtc().addSecs(-gone), d);
    }));
    auto invitedAgain = awaitValue<std::expected<QStringList, QString>>(
        [&](auto d) { bob.service->sendSessionInvites(length - gone, {myId}, true, std::nullopt, d); });
    ASSERT_TRUE(invitedAgain && *invitedAgain && !(*invitedAgain)->isEmpty());
    // Accept is pressed until her window follows. Not by the toast's log line: the log writes a
    // line repeated within a second once, and she may have synced with Bob just before.
    ASSERT_FALSE(screen.node("Leave session")) << failureShot();
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return screen.click("Accept") && QTest::qWaitFor([&] {
        return screen.node("Leave session") && stateFile(app.dataFolder)["following_host"] == true;
      }, 1500);
    }, 2 * kScreenMs)) << app.output().toStdString() << failureShot();
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return bob.peer(myId) && bob.service->acceptedGuests.value()->size() == 1;
    }, kScreenMs)) << "Mia never showed in Bob's group";
  };

  // In her widget window the bar counts against Bob's 100 minutes (half full, not empty at her own
  // 25), and its Pause leaves his group as her main window's would.
  ASSERT_NO_FATAL_FAILURE(joinBob(true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stateFile(app.dataFolder)["phase_seconds"] == 6000; }, kScreenMs))
      << fileText(app.dataFolder + "/vizez_avu_timer_state.json");
  ASSERT_TRUE(screen.click("Pop-out"));
  QString widgetWin;
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(widgetWin = app.widgetWindow()).viewable; }, kScreenMs))
      << app.output().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(widgetWin).geometry.size() == QSize(230, 176); }, kScreenMs));
  const home::CompactRects compact = home::compactRects(QSizeF(230, 176));
  auto barAt = [&](double fraction) {
    const QRect g = windowInfo(widgetWin).geometry;
    const QPointF at = g.topLeft() + QPointF(compact.progress.left() + fraction * compact.progress.width(),
                                             compact.progress.center().y());
    return QGuiApplication::primaryScreen()->grabWindow(0, int(at.x()), int(at.y()), 1, 1).toImage().pixelColor(0, 0);
  };
  // The track shows at 95 % either way; the fill reaches past 40 % but not 60 %.
  EXPECT_TRUE(QTest::qWaitFor([&] { return barAt(0.4) != barAt(0.95) && barAt(0.6) == barAt(0.95); }, kScreenMs))
      << "the widget's bar is not half full" << failureShot();
  const QString left = QStringLiteral("[home] toast: You left \u2014 Bob.");
  const qsizetype leftBefore = app.output().count(left);
  click(widgetWin, compact.toggle.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().count(left) > leftBefore; }, kScreenMs))
      << "the widget's Pause did not leave the group: " << app.output().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return bob.peer(myId) == nullptr && bob.service->acceptedGuests.value()->isEmpty();
  }, kScreenMs)) << "Mia stayed in Bob's group";
  EXPECT_EQ(stateFile(app.dataFolder)["running"], false);
  EXPECT_EQ(stateFile(app.dataFolder)["remaining"], 1500);
  click(widgetWin, compact.second.center());  // Back: the widget goes out of the way
  ASSERT_TRUE(QTest::qWaitFor([&] { return !windowInfo(widgetWin).viewable; }, kScreenMs));

  // What the server holds of her as a guest: the hosts of her accepted invites and her row.
  Held server;
  auto held = [&] { return server.acceptedHosts(myId) + "|" + server.session(myId); };
  auto outOfBobsGroup = [&] {
    return bob.peer(myId) == nullptr && bob.service->acceptedGuests.value()->isEmpty() &&
           held().startsWith(QLatin1Char('|')) && !held().endsWith("active");
  };

  // She follows again, then closes her window: she leaves his group.
  ASSERT_NO_FATAL_FAILURE(joinBob(false));
  EXPECT_EQ(held(), bob.id() + "|active");
  click(app.mainWindow, app.close());
  ASSERT_TRUE(app.process.waitForFinished(10000)) << app.output().toStdString();
  ASSERT_TRUE(QTest::qWaitFor(outOfBobsGroup, kScreenMs))
      << "Mia stayed in Bob's group after closing: " << held().toStdString() << app.output().toStdString();

  // She follows again; her program is killed and started again: out of his group too.
  ASSERT_NO_FATAL_FAILURE(app.start());
  ASSERT_NO_FATAL_FAILURE(joinBob(false));
  if (const qint64 guestWidget = app.widgetPid()) ::kill(pid_t(guestWidget), SIGKILL);
  ::kill(pid_t(app.pid()), SIGKILL);
  ASSERT_TRUE(app.process.waitForFinished(5000));
  ASSERT_NO_FATAL_FAILURE(app.start());
  ASSERT_TRUE(QTest::qWaitFor(outOfBobsGroup, kScreenMs))
      << "Mia stayed in Bob's group after a restart: " << held().toStdString() << app.output().toStdString();

  // She follows again and signs out in the friends manager: she leaves his group first, and her
  // window says so and is back on her own stopped study phase.
  ASSERT_NO_FATAL_FAILURE(joinBob(false));
  // The output holds the earlier runs' lines too: what counts is what this sign-out adds.
  const qsizetype leftBeforeSignOut = app.output().count(left);
  const QString endedByBob = QStringLiteral("[home] toast: Session ended \u2014 Bob.");
  const qsizetype endedByBobBefore = app.output().count(endedByBob);
  ASSERT_TRUE(screen.click("Manage friends")) << failureShot();
  ASSERT_TRUE(screen.click("Sign out")) << failureShot();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.node("Send sign-in code").has_value(); }, kScreenMs))
      << "still signed in" << failureShot();
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.output().count(left) > leftBeforeSignOut; }, kScreenMs))
      << app.output().toStdString();
  EXPECT_EQ(app.output().count(endedByBob), endedByBobBefore);
  ASSERT_TRUE(QTest::qWaitFor(outOfBobsGroup, kScreenMs))
      << "Mia stayed in Bob's group after signing out: " << held().toStdString() << app.output().toStdString();
  EXPECT_EQ(stateFile(app.dataFolder)["running"], false);
  EXPECT_EQ(stateFile(app.dataFolder)["remaining"], 1500);
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->broadcastSessionEnd(true, d); }));

  // Signed in again, she hosts Bob and signs out in her block: she ends the session for
  // everyone first, so Bob is back on his own timer and the server holds no group of hers.
  server.db.allowNextCode(email.toUtf8());
  ASSERT_TRUE(screen.type("Email", email)) << failureShot();
  ASSERT_TRUE(screen.click("Send sign-in code"));
  QString secondCode;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (secondCode = codeFor(env, email)) != code && !secondCode.isEmpty(); }, kScreenMs))
      << "no second code in the outbox" << failureShot();
  ASSERT_TRUE(screen.type("Code", secondCode)) << failureShot();
  ASSERT_TRUE(screen.click("Verify"));
  ASSERT_TRUE(screen.click("Done")) << failureShot();
  click(app.mainWindow, home::mainPanelRects(size, 5).buttons[0].center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.peer(myId) != nullptr; }, kScreenMs)) << "Mia's block was not announced";
  const QString sentLine = QStringLiteral("[home] toast: Invite sent to 1 friend.");
  const qsizetype sentBefore = app.output().count(sentLine);
  click(app.mainWindow, home::mainPanelRects(size, 5).buttons[5].center());
  ASSERT_TRUE(screen.await("Send invite")) << failureShot();
  click(app.mainWindow, dialog.friendRow);
  click(app.mainWindow, dialog.send);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().count(sentLine) > sentBefore; }, kScreenMs))
      << app.output().toStdString();
  const auto hers = miasInvite();
  ASSERT_TRUE(hers) << "the invite never reached Bob";
  bobsWindow.group->accept(*hers);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bobsWindow.group->hostSeen() && bobsWindow.engine->running(); }, kScreenMs));
  auto hosted = [&] { return server.acceptedGuests(myId) + "|" + server.session(myId); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return hosted() == "1|active"; }, kScreenMs)) << hosted().toStdString();
  const QString endedLine = QStringLiteral("[home] toast: Session ended.");
  const qsizetype endedBefore = app.output().count(endedLine);
  ASSERT_TRUE(screen.click("Manage friends")) << failureShot();
  ASSERT_TRUE(screen.click("Sign out")) << failureShot();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.node("Send sign-in code").has_value(); }, kScreenMs))
      << "still signed in" << failureShot();
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.output().count(endedLine) > endedBefore; }, kScreenMs))
      << app.output().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return hosted() == "0|cancelled"; }, kScreenMs)) << hosted().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bobsWindow.group->following(); }, kScreenMs));
  EXPECT_EQ(bobsWindow.toasts.back(), QStringLiteral("Session ended \u2014 Mia."));
  EXPECT_EQ(stateFile(app.dataFolder)["running"], false);
}

// A one-minute block in the real program, the stand-in out of reach from 10 s before its end
// until 20 s after: once it answers again, the day's row on the server holds what the program's
// daily file holds.
TEST(GroupStudyX11, ABlockThatEndsWhileTheStandInIsDownReachesTheServerOnceItIsBack) {
  const Env env;
  ASSERT_TRUE(env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  PausableProxy standinLink{QUrl(env.url)};
  MainWindowRun app(executable());
  QString myId;
  {
    // Signed in before the start: the program finds the session in its folder.
    standin::User seed(env, app.dataFolder);
    seed.signIn(env, uniqueEmail("lea"));
    myId = seed.id();
  }
  QFile settings(app.dataFolder + "/vizez_avu_settings.json");
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write(R"({"study_minutes":1,"break_minutes":1})");
  settings.close();
  ASSERT_NO_FATAL_FAILURE(startAtTheStandIn(app, env.via(standinLink.url())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[swm] heartbeat written for " + myId); }, kScreenMs))
      << app.output().toStdString();

  click(app.mainWindow, home::mainPanelRects(windowInfo(app.mainWindow).geometry.size(), 5).buttons[0].center());
  QDateTime deadline;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    deadline = QDateTime::fromString(QString::fromStdString(stateFile(app.dataFolder).value("deadline_at", "")),
                                     Qt::ISODateWithMs);
    return deadline.isValid();
  }, kScreenMs)) << fileText(app.dataFolder + "/vizez_avu_timer_state.json");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTime() >= deadline.addSecs(-10); }, 70000));
  standinLink.stop();
  auto dailySeconds = [&] {
    const auto daily = parseJson(QByteArray::fromStdString(fileText(app.dataFolder + "/vizez_avu_daily.json")));
    qint64 sum = 0;
    if (daily && daily->is_object())
      for (const auto& [day, seconds] : daily->items())
        if (seconds.is_number_integer()) sum += seconds.get<qint64>();
    return sum;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return dailySeconds() == 60; }, 40000)) << app.output().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTime() >= deadline.addSecs(20); }, 40000));
  ASSERT_TRUE(standinLink.start());

  Held server;
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.dayCounts(myId) == "60/1"; }, 90000))
      << server.dayCounts(myId).toStdString() << app.output().toStdString();
}

}  // namespace
