// Own-window operations on a real Qt window, showing another process's window by its pid, and
// sounds, all under Xvfb with a window manager.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QMediaPlayer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "native/native_platform.h"
#include "platform/native_x11.h"
#include "platform/own_window.h"
#include "platform/window_show_listener.h"
#include "window_show_probe.h"
#include "x11_probe.h"

namespace {

std::unique_ptr<X11Native> makeNative(X11NativeOptions options = {}) {
  auto created = X11Native::create(std::move(options));
  return created ? std::move(*created) : nullptr;
}

// A home window like the host's: a plain top-level window, handed to the platform layer as the
// app hands its own.
struct HomeWindow {
  HomeWindow() {
    window = std::make_unique<QWidget>();
    window->setWindowTitle("Home under test");
    window->setGeometry(100, 120, 640, 480);
    setHomeWindow(window.get());
  }
  void show() {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  std::unique_ptr<QWidget> window;
};

class OwnWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(probe.ok());
    native = makeNative();
    ASSERT_TRUE(native);
  }
  X11Probe probe;
  std::unique_ptr<X11Native> native;
};

TEST_F(OwnWindow, TheFactoryGivesTheX11LayerOnAnX11Display) {
  auto platform = createNativePlatform();
  ASSERT_TRUE(platform) << platform.error();
  EXPECT_NE(dynamic_cast<X11Native*>(platform->get()), nullptr);
}

TEST_F(OwnWindow, AlwaysOnTopReachesTheWindowManager) {
  HomeWindow home;
  home.show();
  const xcb_atom_t above = probe.atom("_NET_WM_STATE_ABOVE");
  auto hasAbove = [&] {
    const auto state = probe.atomList(xcb_window_t(home.window->windowHandle()->winId()), "_NET_WM_STATE");
    return std::find(state.begin(), state.end(), above) != state.end();
  };
  EXPECT_FALSE(hasAbove());
  native->setActiveWindowAlwaysOnTop(true);
  EXPECT_TRUE(home.window->isVisible());
  EXPECT_TRUE(QTest::qWaitFor(hasAbove, 5000));
  native->setActiveWindowAlwaysOnTop(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !hasAbove(); }, 5000));
}

TEST_F(OwnWindow, BorderlessFixedSizeKeepsTheCornerAndRoundsTheMask) {
  HomeWindow home;
  home.show();
  QWidget* w = home.window.get();
  // The manager's frame appears around the window a moment after it is mapped.
  (void)QTest::qWaitFor([&] { return w->frameGeometry() != w->geometry(); }, 2000);
  const QPoint corner = w->frameGeometry().topLeft();

  native->makeActiveWindowBorderlessFixedSize(16, 230, 176);
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->minimumSize(), QSize(230, 176));
  EXPECT_EQ(w->maximumSize(), QSize(230, 176));
  auto serverRect = [&] { return probe.rootRect(xcb_window_t(w->windowHandle()->winId())); };
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverRect() == QRect(corner, QSize(230, 176)); }, 5000))
      << "server has " << serverRect().x() << "," << serverRect().y();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->frameGeometry() == QRect(corner, QSize(230, 176)); }, 5000))
      << "frame at " << w->frameGeometry().x() << "," << w->frameGeometry().y() << " "
      << w->frameGeometry().width() << "x" << w->frameGeometry().height() << ", corner was " << corner.x() << ","
      << corner.y();

  const QRegion mask = w->mask();
  EXPECT_EQ(mask.boundingRect(), QRect(0, 0, 230, 176));
  EXPECT_TRUE(mask.contains(QPoint(115, 88)));
  EXPECT_TRUE(mask.contains(QPoint(16, 0)));
  EXPECT_TRUE(mask.contains(QPoint(0, 88)));
  for (QPoint cut : {QPoint(0, 0), QPoint(229, 0), QPoint(0, 175), QPoint(229, 175), QPoint(2, 2)})
    EXPECT_FALSE(mask.contains(cut)) << cut.x() << "," << cut.y();

  // Back to the main window's size: the corner stays and the size is free again.
  native->resizeActiveWindow(1100, 720);
  EXPECT_TRUE(QTest::qWaitFor([&] { return serverRect() == QRect(corner, QSize(1100, 720)); }, 5000));
  EXPECT_NE(w->minimumSize(), w->maximumSize());

  native->makeActiveWindowBorderless(0);
  EXPECT_TRUE(w->mask().isEmpty());
  native->makeActiveWindowBorderless(12);
  EXPECT_EQ(w->mask().boundingRect(), QRect(QPoint(0, 0), w->size()));
  EXPECT_FALSE(w->mask().contains(QPoint(0, 0)));
}

// The size of the window's bounding shape as the X server holds it.
QSize xShapeExtents(QWidget* w) {
  QProcess xwininfo;
  xwininfo.start("xwininfo", {"-id", QString::number(w->windowHandle()->winId()), "-shape"});
  if (!xwininfo.waitForFinished(5000)) return {};
  const QString out = QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
  const auto m = QRegularExpression(R"(Window shape extents:\s+(\d+)x(\d+))").match(out);
  return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

// Maximise, restore, a resize by the window manager and the way back from the compact size
// each give the rounded shape the window's new size.
TEST_F(OwnWindow, TheRoundedShapeFollowsEverySizeChange) {
  HomeWindow home;
  home.show();
  QWidget* w = home.window.get();
  native->makeActiveWindowBorderless(18);
  auto shapeFits = [&] {
    return xShapeExtents(w) == w->size() && w->mask().boundingRect() == w->rect() && !w->mask().contains(QPoint(0, 0));
  };
  auto waitFor = [&](const char* step, const std::function<bool()>& sized) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return sized() && shapeFits(); }, 5000))
        << step << ": window " << w->width() << "x" << w->height() << ", shape " << xShapeExtents(w).width() << "x"
        << xShapeExtents(w).height();
  };
  waitFor("borderless", [&] { return true; });
  const QSize normal = w->size();
  native->toggleMaximizeActiveWindow();
  waitFor("maximised", [&] { return w->isMaximized() && w->size() != normal; });
  native->toggleMaximizeActiveWindow();
  waitFor("restored", [&] { return !w->isMaximized() && w->size() == normal; });

  const QString id = QString::number(w->windowHandle()->winId());
  ASSERT_EQ(QProcess::execute("xdotool", {"windowsize", id, "700", "500"}), 0);
  waitFor("resized by the manager", [&] { return w->size() == QSize(700, 500); });

  native->makeActiveWindowBorderlessFixedSize(22, 230, 176);
  waitFor("compact", [&] { return w->size() == QSize(230, 176); });
  native->resizeActiveWindow(1100, 720);  // Full view
  native->makeActiveWindowBorderless(18);
  waitFor("full view", [&] { return w->size() == QSize(1100, 720); });
}

TEST_F(OwnWindow, AWindowCoveredEntirelyIsMarkedUntilItShowsAgain) {
  HomeWindow home;
  home.show();
  QWidget* w = home.window.get();
  auto covered = [w] { return w->property("qbCovered").toBool(); };
  QTest::qWait(200);  // nothing covers it: it stays unmarked meanwhile
  EXPECT_FALSE(covered());
  struct Case {
    const char* name;
    QRect other;  // another program's window, in screen coordinates
    bool covered;
  };
  const QRect frame = w->frameGeometry();
  const Case cases[] = {
      {"half of it covered", QRect(frame.topLeft(), QSize(frame.width() / 2, frame.height())), false},
      {"all of it covered", frame.adjusted(-20, -40, 20, 20), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess other;
    other.start("xlogo", {"-geometry", QStringLiteral("%1x%2+%3+%4").arg(c.other.width()).arg(c.other.height())
                                           .arg(c.other.x()).arg(c.other.y())});
    ASSERT_TRUE(other.waitForStarted());
    if (c.covered) {
      EXPECT_TRUE(QTest::qWaitFor(covered, 5000));
    } else {
      QTest::qWait(1000);  // a window over part of it marks nothing, however long it stays
      EXPECT_FALSE(covered());
    }
    other.kill();
    other.waitForFinished();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !covered(); }, 5000)) << "shown again";
  }
}

TEST_F(OwnWindow, BoundsRoundTripAndTheVirtualScreen) {
  HomeWindow home;
  home.show();
  const WindowBounds wanted{200, 150, 500, 400};
  native->restoreActiveWindow(wanted);
  EXPECT_TRUE(QTest::qWaitFor([&] { return native->getActiveWindowBounds() == wanted; }, 5000));
  const auto b = native->getActiveWindowBounds();
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, wanted) << b->left << "," << b->top << " " << b->width << "x" << b->height;
  // The server agrees: the client area sits inside that frame.
  QWidget* w = home.window.get();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return probe.rootRect(xcb_window_t(w->windowHandle()->winId())) == w->geometry(); }, 5000));
  EXPECT_TRUE(QRect(wanted.left, wanted.top, wanted.width, wanted.height).contains(w->geometry()));

  const QRect root = probe.rootGeometry();
  EXPECT_EQ(native->getVirtualScreenBounds(), (WindowBounds{0, 0, root.width(), root.height()}));
}

TEST_F(OwnWindow, MinimiseMaximiseHideAndBringBack) {
  HomeWindow home;
  home.show();
  QWidget* w = home.window.get();
  // What the window manager says of the window.
  auto wmState = [&](const char* name) {
    const auto state = probe.atomList(xcb_window_t(w->windowHandle()->winId()), "_NET_WM_STATE");
    return std::find(state.begin(), state.end(), probe.atom(name)) != state.end();
  };
  native->minimizeActiveWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->isMinimized() && wmState("_NET_WM_STATE_HIDDEN"); }, 5000));
  native->bringSelfToForeground();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isMinimized() && !wmState("_NET_WM_STATE_HIDDEN"); }, 5000));

  native->toggleMaximizeActiveWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->isMaximized() && wmState("_NET_WM_STATE_MAXIMIZED_VERT"); }, 5000));
  native->toggleMaximizeActiveWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isMaximized() && !wmState("_NET_WM_STATE_MAXIMIZED_VERT"); }, 5000));

  native->hideActiveWindow();
  EXPECT_FALSE(w->isVisible());
  native->bringSelfToForeground();
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe.activeWindow() == xcb_window_t(w->windowHandle()->winId()); }, 5000));

  native->closeActiveWindow();
  EXPECT_FALSE(w->isVisible());
}

TEST_F(OwnWindow, DragMovesTheWindowWithThePressedButton) {
  HomeWindow home;
  home.show();
  QWidget* w = home.window.get();
  const QRect before = probe.rootRect(xcb_window_t(w->windowHandle()->winId()));
  const QPoint grab = before.center();
  auto xdotool = [](const QStringList& args) { return QProcess::execute("xdotool", args) == 0; };
  ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(grab.x()), QString::number(grab.y())}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::mouseButtons() & Qt::LeftButton; }, 3000));
  native->dragActiveWindow();
  // The window manager moves the window from the press with the pointer's moves once it has
  // taken the move, which tells this process nothing: the pointer moves on until the window is
  // where it leads, then lets go.
  const QPoint to = grab + QPoint(120, 80);
  const bool followed = QTest::qWaitFor([&] {
    (void)xdotool({"mousemove", "--sync", QString::number(to.x() + 1), QString::number(to.y())});
    (void)xdotool({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())});
    return QTest::qWaitFor(
        [&] { return probe.rootRect(xcb_window_t(w->windowHandle()->winId())).topLeft() == before.topLeft() + QPoint(120, 80); },
        200);
  }, 5000);
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  EXPECT_TRUE(followed && QTest::qWaitFor(
      [&] { return probe.rootRect(xcb_window_t(w->windowHandle()->winId())).topLeft() == before.topLeft() + QPoint(120, 80); },
      5000))
      << "now at " << probe.rootRect(xcb_window_t(w->windowHandle()->winId())).x() << ","
      << probe.rootRect(xcb_window_t(w->windowHandle()->winId())).y() << ", was " << before.x() << "," << before.y();
}

TEST_F(OwnWindow, TheHomeWindowIsTargetedNotADialogAndNothingWithoutOne) {
  {
    HomeWindow home;
    home.show();
    QDialog dialog(home.window.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    native->hideActiveWindow();
    EXPECT_FALSE(home.window->isVisible());
  }
  // No window of our own: nothing to act on, and no foreign window is touched.
  X11Probe other;
  const xcb_window_t foreign = other.createWindow("Foreign", "", "foreign", "Foreign");
  ASSERT_TRUE(other.activate(foreign));
  native->hideActiveWindow();
  native->closeActiveWindow();
  native->makeActiveWindowBorderlessFixedSize(16, 230, 176);
  native->setActiveWindowAlwaysOnTop(true);
  native->bringSelfToForeground();
  EXPECT_FALSE(native->getActiveWindowBounds());
  EXPECT_FALSE(native->enableTransparentWindow());
  EXPECT_TRUE(other.isViewable(foreign));
  EXPECT_EQ(other.activeWindow(), foreign);
  other.destroyWindow(foreign);
}

TEST_F(OwnWindow, TransparencyOnlyWithACompositor) {
  HomeWindow home;
  home.show();
  auto depth = [&] { return probe.depth(xcb_window_t(home.window->windowHandle()->winId())); };
  EXPECT_EQ(depth(), 24);
  EXPECT_FALSE(native->enableTransparentWindow());
  EXPECT_FALSE(home.window->testAttribute(Qt::WA_TranslucentBackground));

  probe.ownSelection("_NET_WM_CM_S0", true);
  EXPECT_TRUE(native->enableTransparentWindow());
  EXPECT_TRUE(home.window->testAttribute(Qt::WA_TranslucentBackground));
  // The shown window now has an alpha channel.
  EXPECT_TRUE(home.window->isVisible());
  EXPECT_EQ(depth(), 32);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(home.window.get()));
  probe.ownSelection("_NET_WM_CM_S0", false);
}

// ---- the other window of the pair ----

QProcessEnvironment childEnvironment(const QString& dataHome) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", dataHome);
  env.remove("QT_QPA_PLATFORM");
  return env;
}

TEST_F(OwnWindow, ShowsTheHiddenWidgetWindowOfAnotherProcessByPid) {
  const QString exe = qEnvironmentVariable("QB_EXECUTABLE");
  ASSERT_FALSE(exe.isEmpty());
  QTemporaryDir dataHome;
  QProcess widget;
  widget.setProcessEnvironment(childEnvironment(dataHome.path()));
  widget.setProcessChannelMode(QProcess::ForwardedChannels);
  widget.start(exe, {"--widget", "--hidden"});
  ASSERT_TRUE(widget.waitForStarted(5000));
  const int pid = int(widget.processId());
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowShowListening(pid); }, 10000));

  auto shownWindow = [&] {
    for (xcb_window_t w : probe.clientList())
      if (native->windowPid(w) == pid && probe.isViewable(w)) return w;
    return xcb_window_t(XCB_NONE);
  };
  QTest::qWait(300);  // time enough for a window that would show itself
  EXPECT_EQ(shownWindow(), xcb_window_t(XCB_NONE)) << "started hidden";

  // This test program is not the app's executable; tell the layer which one is.
  auto pairNative = makeNative({.ownExecutable = exe.toStdString()});
  native->restoreWindowForProcess(pid);  // this program's own executable: refused
  pairNative->restoreWindowForProcess(0);
  pairNative->restoreWindowForProcess(-5);
  pairNative->restoreWindowForProcess(pid);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownWindow() != XCB_NONE; }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe.activeWindow() == shownWindow(); }, 5000));

  widget.kill();
  widget.waitForFinished(3000);
  // A dead pid: nothing, quietly.
  pairNative->restoreWindowForProcess(pid);
  QTest::qWait(50);  // nothing comes of it meanwhile
}

TEST_F(OwnWindow, ASecondMainWindowRaisesTheFirst) {
  const QString exe = qEnvironmentVariable("QB_EXECUTABLE");
  auto portAnswers = [] {
    QTcpSocket port;
    port.connectToHost(QHostAddress::LocalHost, 51947);
    const bool up = port.waitForConnected(200);
    port.abort();
    return up;
  };
  // A main window of an earlier test may still be closing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !portAnswers(); }, 10000)) << "another main window holds the instance port";
  QTemporaryDir dataHome;
  QProcess first;
  first.setProcessEnvironment(childEnvironment(dataHome.path()));
  first.setProcessChannelMode(QProcess::ForwardedChannels);
  first.start(exe, {"--hidden"});
  ASSERT_TRUE(first.waitForStarted(5000));
  const int pid = int(first.processId());
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowShowListening(pid); }, 10000))
      << (first.state() == QProcess::Running ? "running" : "exited");
  auto shown = [&] {
    for (xcb_window_t w : probe.clientList())
      if (native->windowPid(w) == pid && probe.isViewable(w)) return true;
    return false;
  };
  EXPECT_FALSE(shown());

  QProcess second;
  second.setProcessEnvironment(childEnvironment(dataHome.path()));
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start(exe, {});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(QTest::qWaitFor(shown, 10000)) << "the first window comes forward on \"raise\"";
  first.kill();
  first.waitForFinished(3000);
}

TEST_F(OwnWindow, AStalePidOfAnotherProgramIsNotAsked) {
  const QString sleepExe = QStandardPaths::findExecutable("sleep");
  ASSERT_FALSE(sleepExe.isEmpty());
  QProcess sleeper;
  sleeper.start(sleepExe, {"30"});
  ASSERT_TRUE(sleeper.waitForStarted(5000));
  const int pid = int(sleeper.processId());

  // A listener where that pid's window process would listen.
  int shows = 0;
  WindowShowListener listener([&] { ++shows; });
  ASSERT_TRUE(listener.listen(WindowShowListener::socketName(pid)));

  makeNative({.ownExecutable = qEnvironmentVariable("QB_EXECUTABLE").toStdString()})->restoreWindowForProcess(pid);
  // The control: the same pid when it does run the expected program is asked.
  makeNative({.ownExecutable = sleepExe.toStdString()})->restoreWindowForProcess(pid);
  EXPECT_TRUE(QTest::qWaitFor([&] { return shows > 0; }, 5000));
  QTest::qWait(100);  // the other program's pid asks nothing: no second show follows
  EXPECT_EQ(shows, 1);
  sleeper.kill();
  sleeper.waitForFinished(3000);
}

// ---- sounds ----

TEST_F(OwnWindow, SoundsPlayThroughQtAndAreReleased) {
  auto quick = makeNative({.soundRelease = std::chrono::milliseconds(200)});
  auto sounds = [] { return qApp->findChildren<QObject*>("qbSound", Qt::FindDirectChildrenOnly); };
  const QString wav = qEnvironmentVariable("QB_SOURCE_DIR") + "/assets/piano-alert.wav";
  ASSERT_TRUE(QFile::exists(wav));
  QTemporaryDir dir;
  const QString upper = dir.path() + "/ALERT.WAV";
  const QString mp3 = dir.path() + "/alert.mp3";
  ASSERT_TRUE(QFile::copy(wav, upper));
  ASSERT_TRUE(QFile::copy(wav, mp3));

  quick->playSound((dir.path() + "/missing.wav").toStdString());
  quick->playSound(dir.path().toStdString());  // a folder is no sound
  EXPECT_TRUE(sounds().isEmpty());

  quick->playSound(upper.toStdString());
  ASSERT_EQ(sounds().size(), 1);
  auto* effect = qobject_cast<QSoundEffect*>(sounds().front());
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->source(), QUrl::fromLocalFile(upper));

  quick->playSound(wav.toStdString());  // replaces the WAV still playing
  quick->playSound(mp3.toStdString());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto playing = sounds();
  ASSERT_EQ(playing.size(), 2);
  EXPECT_EQ(qobject_cast<QSoundEffect*>(playing[0])->source(), QUrl::fromLocalFile(wav));
  auto* player = qobject_cast<QMediaPlayer*>(playing[1]);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->source(), QUrl::fromLocalFile(mp3));

  EXPECT_TRUE(QTest::qWaitFor([&] { return sounds().isEmpty(); }, 5000));
}

}  // namespace
