// The real executable under X11 with a window manager: the widget window process as the user
// sees it. Input goes through xdotool at the places the layout puts the controls.
#include "x11_app.h"

#include "window_show_probe.h"

#include <QColor>
#include <QElapsedTimer>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace x11app;

namespace {

// Until what `read` samples of the screen stays the same in reads 300 ms apart: the frames a
// window or a compositor draws after it maps have all reached the screen.
template <class Read>
bool awaitStillScreen(Read read, int timeoutMs = 10000) {
  decltype(read()) last = read();
  QElapsedTimer still;
  still.start();
  return QTest::qWaitFor([&] {
    const auto now = read();
    if (now != last) {
      last = now;
      still.start();
    }
    return still.elapsed() >= 300;
  }, timeoutMs);
}

// A pixel of the screen as the X server holds it (not window by window, as xwd dumps do).
QColor screenPixel(xcb_connection_t* c, QPoint p) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(p.x()), int16_t(p.y()), 1, 1, ~0u), nullptr);
  if (!reply) return {};
  quint32 value = 0;
  std::memcpy(&value, xcb_get_image_data(reply), std::min<int>(4, xcb_get_image_data_length(reply)));
  std::free(reply);
  return QColor::fromRgb(value & 0xFFFFFF);
}

const QStringList kHiddenArgs = {"--widget", "--mode=study", "--remaining=1500", "--running=false"};

TEST(WidgetWindowX11, HiddenWidgetStartsWithTheArgumentListAndStaysUnmapped) {
  MainWindowRun app(executable());
  app.start();
  const qint64 widget = app.widgetPid();
  QStringList expected = kHiddenArgs;
  expected << QString("--main-pid=%1").arg(app.pid()) << "--hidden";
  const QStringList args = cmdline(widget);
  ASSERT_FALSE(args.isEmpty());
  EXPECT_EQ(QFileInfo(args[0]).canonicalFilePath(), QFileInfo(executable()).canonicalFilePath());
  EXPECT_EQ(args.mid(1), expected);
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowShowListening(widget); }, 10000));
  const QString window = app.widgetWindow();
  if (!window.isEmpty()) {
    EXPECT_FALSE(windowInfo(window).viewable);
  }
  EXPECT_EQ(app.widgetPid(), widget) << "the hidden widget keeps running";
}

TEST(WidgetWindowX11, PopOutShowsTheWidgetBackHidesItAndClosingTheMainWindowEndsIt) {
  MainWindowRun app(executable());
  app.start();
  const qint64 widget = app.widgetPid();
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowShowListening(widget); }, 10000));
  click(app.mainWindow, app.popOut());
  QString window;
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(window = app.widgetWindow()).viewable; }, 5000))
      << app.output().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(window).geometry.size() == QSize(230, 176); }, 5000))
      << windowInfo(window).geometry.width() << "x" << windowInfo(window).geometry.height();
  EXPECT_EQ(app.widgetPid(), widget) << "Pop-out shows the running widget, it starts none";

  const QRectF back = home::compactRects(QSizeF(230, 176)).second;
  click(window, back.center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !windowInfo(window).viewable; }, 5000)) << "Back hides the widget";
  EXPECT_TRUE(windowInfo(app.mainWindow).viewable);
  EXPECT_EQ(app.widgetPid(), widget) << "the widget keeps running hidden";

  click(app.mainWindow, app.close());
  EXPECT_TRUE(app.process.waitForFinished(5000)) << "Close ends the main window";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(widget); }, 5000)) << "and the widget with it";
}

TEST(WidgetWindowX11, AWidgetWhoseMainWindowDiedEndsItself) {
  MainWindowRun app(executable());
  app.start();
  const qint64 widget = app.widgetPid();
  ::kill(pid_t(app.pid()), SIGKILL);  // a crash: nothing is cleaned up
  app.process.waitForFinished(3000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(widget), 0) != 0; }, 5000));
}

TEST(WidgetWindowX11, ALauncherThatExitsEarlyTurnsTheMainWindowIntoTheCompactTimer) {
  // A copy of the build whose executable is swapped, once running, for one that exits with 3.
  // Pop-out must not reach the window before it has learnt of the hidden widget's end.
  BuildCopy copy;
  MainWindowRun app(copy.exe);
  ASSERT_NO_FATAL_FAILURE(copy.startWithLaunchesFailing(app, 3));
  EXPECT_FALSE(app.output().contains("Pop-out window failed")) << "a late exit is no launch failure";

  click(app.mainWindow, app.popOut());
  const QString toast = home::widgetExitToast(3);
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.output().contains(toast); }, 5000)) << app.output().toStdString();
  // Changing the window's kind may give it a new X window: look it up again.
  QSize size;
  EXPECT_TRUE(QTest::qWaitFor([&] { return (size = windowInfo(hostWindow(app.pid(), "Quorbi Focus")).geometry.size()) == QSize(230, 176); }, 5000))
      << "compact-in-place, not " << size.width() << "x" << size.height();
}

// The widget's saved bounds at `at`, as the widget window writes them.
bool saveWidgetBounds(const MainWindowRun& app, QPoint at) {
  QFile bounds(app.dataFolder + "/vizez_avu_widget_bounds.json");
  return bounds.open(QIODevice::WriteOnly) && bounds.write(home::widgetBoundsBytes({at.x(), at.y(), 230, 176})) > 0;
}

// The saved position: restored when the window stays on screen, ignored when it would not.
TEST(WidgetWindowX11, WidgetBoundsAreRestoredOnlyWhenTheWindowStaysOnScreen) {
  const QRect screen(0, 0, 1920, 1080);
  for (const QPoint saved : {QPoint(300, 200), QPoint(1900, 200)}) {
    SCOPED_TRACE(saved.x());
    MainWindowRun app(executable());
    ASSERT_TRUE(saveWidgetBounds(app, saved));
    app.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowShowListening(app.widgetPid()); }, 10000));
    click(app.mainWindow, app.popOut());
    QString window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(window = app.widgetWindow()).viewable; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(window).geometry.size() == QSize(230, 176); }, 5000));
    const QRect g = windowInfo(window).geometry;
    const bool acceptable = home::widgetPositionAcceptable(saved.x(), saved.y(), WindowBounds{0, 0, 1920, 1080});
    if (acceptable) EXPECT_EQ(g.topLeft(), saved);
    else EXPECT_NE(g.topLeft(), saved);
    EXPECT_TRUE(screen.intersects(g));
  }
}

// Over the main window, the popped-out widget's cut corners show the main window as it was
// drawn there, read back from the screen itself.
TEST(WidgetWindowX11, TheWidgetsCutCornersShowTheWindowUnderIt) {
  MainWindowRun app(executable());
  const QPoint at(300, 200);  // over the main window
  ASSERT_TRUE(saveWidgetBounds(app, at));
  app.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowShowListening(app.widgetPid()); }, 10000));
  // The screen's own pixels, as the X server composed them.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  auto pixel = [&](QPoint p) { return screenPixel(c, p); };
  const QPoint corners[] = {at + QPoint(1, 1), at + QPoint(228, 1), at + QPoint(1, 174), at + QPoint(228, 174)};
  const QPoint inside = at + QPoint(115, 6);
  // What lies under the widget's place once the main window's first frames are on the screen:
  // drawn over the bare screen's black, and no longer changing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pixel(inside) != QColor(Qt::black); }, 10000)) << "the main window is not drawn";
  ASSERT_TRUE(awaitStillScreen([&] {
    QList<QColor> seen{pixel(inside)};
    for (QPoint corner : corners) seen << pixel(corner);
    return seen;
  }));
  QList<QColor> under;
  for (QPoint corner : corners) under << pixel(corner);
  const QColor insideBefore = pixel(inside);
  click(app.mainWindow, app.popOut());
  QString window;
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(window = app.widgetWindow()).viewable; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(window).geometry == QRect(at, QSize(230, 176)); }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return pixel(inside) != insideBefore; }, 5000)) << "the widget shows";
  // Its shape comes with the window's chrome, once it is shown.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    for (int i = 0; i < 4; ++i)
      if (pixel(corners[i]) != under[i]) return false;
    return true;
  }, 5000));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pixel(corners[i]), under[i]) << "corner " << i;
  xcb_disconnect(c);
}


// A display of its own with a window manager and a compositing manager, so that no other test
// on the shared display sees a compositor. Set as DISPLAY while it lives.
class CompositedDisplay {
 public:
  CompositedDisplay() {
    for (int n = 140; n < 180 && name.isEmpty(); ++n)
      if (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) && !QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
        name = QString(":%1").arg(n);
    if (name.isEmpty()) return;
    server.start("Xvfb", {name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    if (!QTest::qWaitFor([&] { return QFile::exists("/tmp/.X11-unix/X" + name.mid(1)); }, 10000)) return;
    previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", name.toUtf8());
    windowManager.start("openbox", {});
    QTest::qWaitFor([&] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }, 5000);
    compositor.start("xcompmgr", {});
    c = xcb_connect(name.toUtf8().constData(), nullptr);
    if (xcb_connection_has_error(c)) return;
    const char* selectionName = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(selectionName)), selectionName), nullptr);
    if (!atom) return;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    ready = QTest::qWaitFor([&] {
      xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
      const bool owned = r && r->owner != XCB_NONE;
      std::free(r);
      return owned;
    }, 5000);
  }
  ~CompositedDisplay() {
    if (c) xcb_disconnect(c);
    for (QProcess* p : {&compositor, &windowManager, &server}) {
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(1000);
    }
    if (!name.isEmpty()) qputenv("DISPLAY", previous);
  }

  // The screen's own pixel, as the compositor drew it.
  QColor pixel(QPoint p) const { return screenPixel(c, p); }

  QString name;
  bool ready = false;

 private:
  QByteArray previous;
  QProcess server, windowManager, compositor;
  xcb_connection_t* c = nullptr;
};

// Under a compositing manager the widget has an alpha visual and no X shape, so its rounded
// corners are antialiased: some pixels of a corner's arc lie part way between what lies
// under it and the widget's own fill.
TEST(WidgetWindowX11, UnderACompositorTheWidgetsCornersAreAntialiased) {
  CompositedDisplay display;
  ASSERT_TRUE(display.ready) << "no composited display on " << display.name.toStdString();
  MainWindowRun app(executable());
  const QPoint at(40, 40);  // beside the centred main window, over the bare screen
  ASSERT_TRUE(saveWidgetBounds(app, at));
  app.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowShowListening(app.widgetPid()); }, 10000));
  constexpr int kSquare = 12;  // holds the arc of the top-left corner
  ASSERT_TRUE(awaitStillScreen([&] {  // the compositor's first frames of the screen
    QList<QColor> seen;
    for (int y = 0; y < kSquare; ++y)
      for (int x = 0; x < kSquare; ++x) seen << display.pixel(at + QPoint(x, y));
    return seen;
  }));
  QColor under[kSquare][kSquare];
  for (int y = 0; y < kSquare; ++y)
    for (int x = 0; x < kSquare; ++x) under[y][x] = display.pixel(at + QPoint(x, y));
  click(app.mainWindow, app.popOut());
  QString window;
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(window = app.widgetWindow()).viewable; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(window).geometry == QRect(at, QSize(230, 176)); }, 5000));
  const QColor bare = under[kSquare - 1][kSquare - 1];
  ASSERT_TRUE(QTest::qWaitFor([&] { return display.pixel(at + QPoint(kSquare - 1, kSquare - 1)) != bare; }, 5000))
      << "the widget shows";
  // Its alpha comes with the window's chrome, once it is shown.
  EXPECT_TRUE(QTest::qWaitFor([&] { return display.pixel(at) == under[0][0]; }, 5000))
      << "the outermost corner pixel shows what lies under it";
  const QColor fill = display.pixel(at + QPoint(20, 20));
  auto distance = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  int partial = 0;
  for (int y = 0; y < kSquare; ++y)
    for (int x = 0; x < kSquare; ++x) {
      const QColor now = display.pixel(at + QPoint(x, y));
      const int span = distance(under[y][x], fill);
      if (span < 60) continue;  // too close to tell apart
      if (distance(now, under[y][x]) > span / 5 && distance(now, fill) > span / 5) ++partial;
    }
  EXPECT_GE(partial, 3) << "the corner's edge has only whole pixels";
}

}  // namespace
