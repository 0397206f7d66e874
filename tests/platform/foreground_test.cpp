// The foreground snapshot against real X clients under a window manager.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>

#include "native/native_platform.h"
#include "platform/native_x11.h"
#include "own_display.h"
#include "x11_probe.h"

// The host's URL exports, found by name at run time like the real host's.
namespace {
std::vector<std::uintptr_t> requested;
std::map<std::uintptr_t, std::u16string> hostCache;
int syncCalls = 0;

int copyOut(const std::u16string& text, char16_t* buffer, int capacity) {
  const int n = std::min(int(text.size()), capacity);
  std::copy_n(text.data(), n, buffer);
  return n;
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void qb_request_url_for_hwnd(std::uintptr_t window) {
  requested.push_back(window);
}
__attribute__((visibility("default"))) int qb_get_cached_url(std::uintptr_t window, char16_t* buffer, int capacity) {
  auto it = hostCache.find(window);
  return it == hostCache.end() ? 0 : copyOut(it->second, buffer, capacity);
}
__attribute__((visibility("default"))) int qb_get_url_for_hwnd(std::uintptr_t, char16_t*, int) {
  ++syncCalls;
  return 0;
}
}

namespace {

std::string canonical(const std::string& path) {
  std::error_code ec;
  return std::filesystem::canonical(path, ec).string();
}

class Foreground : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(probe.ok()) << "needs an X11 display";
    auto created = X11Native::create();
    ASSERT_TRUE(created) << created.error();
    native = std::move(*created);
  }

  // Activates the window and takes snapshots until the manager has it in front.
  ForegroundInfo snapshotOf(xcb_window_t window, const std::string& title) {
    ForegroundInfo info;
    (void)QTest::qWaitFor(
        [&] {
          probe.activate(window, 1000);
          info = native->getForegroundInfo();
          return info.title == title;
        },
        8000);
    return info;
  }

  X11Probe probe;
  std::unique_ptr<X11Native> native;
};

TEST_F(Foreground, SnapshotOfAnotherProgramsWindow) {
  const QString xmessage = QStandardPaths::findExecutable("xmessage");
  ASSERT_FALSE(xmessage.isEmpty());
  // The same program under an upper-case name, removed from disk while it runs (as after an
  // upgrade): the kernel then calls it "... (deleted)".
  QTemporaryDir dir;
  const QString copy = dir.path() + "/XMessageCopy";
  ASSERT_TRUE(QFile::copy(xmessage, copy));

  struct Case {
    QString program, title;
    bool removeAfterStart;
    std::string path, name;
  };
  const std::vector<Case> cases{
      {xmessage, "Probe title", false, canonical(xmessage.toStdString()), "xmessage"},
      {copy, "Probe copy", true, canonical(copy.toStdString()), "xmessagecopy"},
  };
  for (const Case& c : cases) {
    QProcess client;
    client.start(c.program, {"-name", "probe", "-title", c.title, "hello"});
    ASSERT_TRUE(client.waitForStarted(5000));
    const int pid = int(client.processId());
    if (c.removeAfterStart) {
      ASSERT_TRUE(QFile::remove(c.program));
    }

    xcb_window_t window = XCB_NONE;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (xcb_window_t w : probe.clientList())
            if (native->windowPid(w) == pid) window = w;
          return window != XCB_NONE;
        },
        8000));

    const ForegroundInfo info = snapshotOf(window, c.title.toStdString());
    EXPECT_EQ(info.title, c.title.toStdString());
    EXPECT_EQ(info.className, "Xmessage");
    EXPECT_EQ(info.appId, "probe");
    EXPECT_EQ(info.processPath, c.path);
    EXPECT_EQ(info.processName, c.name);
    client.kill();
    client.waitForFinished(3000);
  }
}

TEST_F(Foreground, TitlesClassesAndTheOwningProcess) {
  // 509 letters, then a character outside the BMP across the 511-unit cut.
  const std::string longTitle = std::string(509, 'a') + "\xC3\xA9" + "\xF0\x9F\x98\x80" + std::string(80, 'z');
  struct Case {
    std::string netWmName, wmName, expectedTitle;
  };
  const std::vector<Case> cases{
      {"Caf\xC3\xA9 \xE2\x80\x94 notes", "ignored", "Caf\xC3\xA9 \xE2\x80\x94 notes"},
      {"", "Caf\xE9 latin", "Caf\xC3\xA9 latin"},  // WM_NAME alone, Latin-1
      {longTitle, "", std::string(509, 'a') + "\xC3\xA9"},
      // A letter and its combining mark, and a joined emoji sequence, across the cut: dropped whole.
      {std::string(510, 'a') + "e\xCC\x81", "", std::string(510, 'a')},
      {std::string(505, 'a') + "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "",
       std::string(505, 'a')},
  };
  for (const Case& c : cases) {
    // _NET_WM_PID lies: the X server's own record of the client wins.
    const xcb_window_t w = probe.createWindow(c.netWmName, c.wmName, "qbinstance", "QbProbeClass", 1);
    const ForegroundInfo info = snapshotOf(w, c.expectedTitle);
    EXPECT_EQ(info.title, c.expectedTitle);
    EXPECT_EQ(info.className, "QbProbeClass");
    EXPECT_EQ(info.appId, "qbinstance");
    EXPECT_EQ(info.processPath, canonical("/proc/self/exe"));
    EXPECT_EQ(info.processName, "platform_x11_foreground_test");
    EXPECT_TRUE(info.url.empty());
    probe.destroyWindow(w);
  }
}

TEST_F(Foreground, ClassNameIsCutLikeTheTitle) {
  const xcb_window_t w = probe.createWindow("Long class", "", std::string(300, 'i'), std::string(300, 'c'));
  const ForegroundInfo info = snapshotOf(w, "Long class");
  EXPECT_EQ(info.className, std::string(255, 'c'));
  EXPECT_EQ(info.appId, std::string(255, 'i'));
  probe.destroyWindow(w);
}

TEST_F(Foreground, WindowGoneBeforeOrDuringTheQueryGivesAnEmptySnapshot) {
  // Gone for sure: the root still names a destroyed window.
  const xcb_window_t dead = probe.createWindow("Doomed", "", "doomed", "Doomed");
  probe.destroyWindow(dead);
  probe.setActiveProperty(dead);
  EXPECT_EQ(native->getForegroundInfo(), ForegroundInfo{});

  // Racing: the window goes while the snapshot's requests are on their way.
  int full = 0, empty = 0, other = 0;
  for (int i = 0; i < 200; ++i) {
    const xcb_window_t w = probe.createWindow("Racer", "", "racer", "Racer");
    probe.setActiveProperty(w);
    xcb_destroy_window(probe.connection(), w);
    xcb_flush(probe.connection());
    const ForegroundInfo info = native->getForegroundInfo();
    if (info == ForegroundInfo{})
      ++empty;
    else if (info.title == "Racer" && info.className == "Racer" && !info.processPath.empty())
      ++full;
    else if (info.title == "Racer" || info.className == "Racer")
      ADD_FAILURE() << "a partial snapshot: title '" << info.title << "' class '" << info.className << "'";
    else
      ++other;  // the window manager moved the focus meanwhile
  }
  EXPECT_EQ(full + empty + other, 200);
  EXPECT_GT(empty, 0);
  probe.setActiveProperty(XCB_NONE);
  EXPECT_EQ(native->getForegroundInfo(), ForegroundInfo{});
}

// On a display of its own without a window manager: only the test changes the server. (A
// window manager writes the root's active window again, unchanged, a moment after a change of
// the window's title or class, and a snapshot must then ask which window it names.)
class ForegroundAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display.ready()) << "Xvfb did not start";
    ASSERT_TRUE(probe.ok());
    auto created = X11Native::create();
    ASSERT_TRUE(created) << created.error();
    native = std::move(*created);
  }

  OwnDisplay display{{.windowManager = false}};
  X11Probe probe;
  std::unique_ptr<X11Native> native;
};

// Between snapshots the server's events tell what changed: after each change the snapshot is
// what a connection that keeps nothing reads from the server, and while a window (or none)
// stays in front with the same title, class and owner, a snapshot asks the server nothing.
TEST_F(ForegroundAlone, SnapshotsFollowTheServersEventsAndAskNothingWhileNothingChanges) {
  const xcb_window_t a = probe.createWindow("Alpha", "", "alpha", "Alpha");
  const xcb_window_t b = probe.createWindow("Beta", "", "beta", "Beta");
  probe.setActiveProperty(a);
  ASSERT_EQ(native->getForegroundInfo().title, "Alpha");
  auto fromServer = [] {
    auto fresh = X11Native::create();
    return fresh ? (*fresh)->getForegroundInfo() : ForegroundInfo{};
  };
  auto followsTheServer = [&] {
    return QTest::qWaitFor([&] { return native->getForegroundInfo() == fromServer(); }, 3000);
  };
  auto asksNothing = [&] {
    const std::uint64_t asked = native->serverSnapshots();
    const ForegroundInfo first = native->getForegroundInfo();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(native->getForegroundInfo(), first);
    return native->serverSnapshots() == asked;
  };
  ASSERT_TRUE(asksNothing());
  struct Case {
    const char* change;
    std::function<void()> apply;
    bool settled;  // a live window or none in front
  };
  const std::vector<Case> cases{
      {"a new title", [&] { probe.setText(a, "_NET_WM_NAME", "UTF8_STRING", "Alpha, chapter two"); }, true},
      {"the old convention's title alone",
       [&] {
         probe.setText(a, "_NET_WM_NAME", "UTF8_STRING", "");
         probe.setText(a, "WM_NAME", "STRING", "Alpha old");
       },
       true},
      {"a new class", [&] { probe.setText(a, "WM_CLASS", "STRING", std::string("alpha2\0Alpha2\0", 14)); }, true},
      {"another window in front", [&] { probe.setActiveProperty(b); }, true},
      {"the window in front gone",
       [&] {
         probe.destroyWindow(b);
         probe.setText(a, "_NET_WM_NAME", "UTF8_STRING", "");  // a round trip: the destruction is applied
       },
       false},
      {"no window in front", [&] { probe.setActiveProperty(XCB_NONE); }, true},
      {"the first window in front again", [&] { probe.setActiveProperty(a); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    c.apply();
    EXPECT_TRUE(followsTheServer());
    if (c.settled) {
      EXPECT_TRUE(asksNothing());
    }
  }
  EXPECT_EQ(native->getForegroundInfo().title, "Alpha old");

  // Left alone for a while it stops listening; what changed meanwhile is read again.
  QTest::qWait(X11Native::kIdleMs + 500);  // nothing asks it for longer than its idle time
  probe.setText(a, "WM_NAME", "STRING", "Alpha, unheard");
  EXPECT_EQ(native->getForegroundInfo().title, "Alpha, unheard");
  EXPECT_EQ(native->getForegroundInfo(), fromServer());
  probe.destroyWindow(a);
}

// Another program's window asks the host for its address and reads it from the cache; a window
// of this program asks nothing.
TEST_F(Foreground, UrlComesFromTheHostsCacheThroughTheExportsFoundByName) {
  const QString xmessage = QStandardPaths::findExecutable("xmessage");
  ASSERT_FALSE(xmessage.isEmpty());
  QProcess browser;
  browser.start(xmessage, {"-name", "browser", "-title", "Browser", "hello"});
  ASSERT_TRUE(browser.waitForStarted(5000));
  xcb_window_t w = XCB_NONE;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (xcb_window_t c : probe.clientList())
          if (native->windowPid(c) == int(browser.processId())) w = c;
        return w != XCB_NONE;
      },
      8000));
  requested.clear();
  syncCalls = 0;
  hostCache.clear();
  // First sight of the window: a probe is queued, nothing cached yet.
  const ForegroundInfo first = snapshotOf(w, "Browser");
  EXPECT_EQ(first.url, "");
  ASSERT_FALSE(requested.empty());
  EXPECT_EQ(requested.back(), std::uintptr_t(w));

  hostCache[w] = u"https://example.org/\u00e9t\u00e9";
  const ForegroundInfo later = native->getForegroundInfo();
  EXPECT_EQ(later.url, "https://example.org/\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(syncCalls, 0) << "with the request/cached pair the synchronous probe is not used";
  browser.kill();
  browser.waitForFinished(3000);

  const xcb_window_t own = probe.createWindow("Own window", "", "own", "Own");
  hostCache[own] = u"https://example.org/";
  requested.clear();
  const ForegroundInfo mine = snapshotOf(own, "Own window");
  EXPECT_TRUE(requested.empty()) << "a window of this program woke the probe";
  EXPECT_EQ(mine.url, "");
  probe.destroyWindow(own);
}

}  // namespace
