// The platform pieces that need no X11 display: file resolution, pickers, the URL binding and
// memo, the "show" listener, and the factory on an offscreen session.

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLocalSocket>
#include <QTest>
#include <filesystem>

#include "native/native_platform.h"
#include "platform/host_url.h"
#include "platform/native_files.h"
#include "platform/window_show_listener.h"
#include "temp_home.h"

namespace fs = std::filesystem;

namespace {

// A file that exists for the test's duration.
struct Placed {
  explicit Placed(const fs::path& p) : path(p) {
    fs::create_directories(p.parent_path());
    TempHome::writeFile(QString::fromStdString(p.string()), "x");
  }
  ~Placed() {
    std::error_code ec;
    fs::remove(path, ec);
  }
  fs::path path;
};

TEST(ResolveExistingFile, CandidatesInOrder) {
  TempHome home;  // working folder: a fresh temporary folder
  const fs::path cwd = fs::current_path();
  const fs::path exeDir = fs::canonical("/proc/self/exe").parent_path();
  const std::string tag = "qb-resolve-" + std::to_string(QCoreApplication::applicationPid());

  const Placed inCwd(cwd / (tag + "-cwd.wav"));
  const Placed besideExe(exeDir / (tag + "-exe.wav"));
  const Placed inAssets(exeDir / "assets" / (tag + "-asset.wav"));
  const Placed both1(cwd / (tag + "-both.wav"));
  const Placed both2(exeDir / (tag + "-both.wav"));
  fs::create_directories(cwd / (tag + "-folder"));

  struct Case {
    std::string path;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"", std::nullopt},
      {"   ", std::nullopt},
      {tag + "-cwd.wav", tag + "-cwd.wav"},  // relative to the working folder, as given
      {"  " + tag + "-cwd.wav\t", tag + "-cwd.wav"},
      {tag + "-exe.wav", (exeDir / (tag + "-exe.wav")).string()},
      {tag + "-asset.wav", (exeDir / "assets" / (tag + "-asset.wav")).string()},
      {tag + "-both.wav", tag + "-both.wav"},  // the working folder comes first
      {inCwd.path.string(), inCwd.path.string()},
      {(cwd / "nowhere" / (tag + "-exe.wav")).string(), std::nullopt},  // absolute: only itself
      {tag + "-folder", std::nullopt},  // a folder does not count
      {tag + "-missing.wav", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveExistingFile(c.path), c.expected) << "'" << c.path << "'";
}

TEST(Pickers, FiltersAndTheChosenOrCancelledPath) {
  EXPECT_EQ(dialogNameFilters(kImageFileFilter),
            QStringList({"Image and GIF files (*.png *.jpg *.jpeg *.bmp *.gif)", "All files (*)"}));
  EXPECT_EQ(dialogNameFilters(kAudioFileFilter),
            QStringList({"Audio files (*.wav *.mp3 *.mp4 *.m4a)", "All files (*)"}));

  QTemporaryDir dir;
  const QString chosen = dir.path() + QString::fromUtf8("/m\u00fcsik.mp3");
  TempHome::writeFile(chosen, "x");
  auto openDialog = [] {
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) found = d;
      return found != nullptr;
    });
    return found;
  };

  std::vector<std::optional<std::string>> results;
  pickAudioFile([&](std::optional<std::string> path) { results.push_back(path); });
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->nameFilters(), dialogNameFilters(kAudioFileFilter));
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  dialog->selectFile(chosen);
  static_cast<QDialog*>(dialog)->accept();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], chosen.toStdString());

  pickImageFile([&](std::optional<std::string> path) { results.push_back(path); });
  dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->nameFilters(), dialogNameFilters(kImageFileFilter));
  dialog->reject();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1], std::nullopt);
}

TEST(Factory, NoPlatformOffscreen) {
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  EXPECT_FALSE(createNativePlatform());
}

// ---- host URL functions ----

struct FakeHost {
  std::map<HostWindowHandle, std::u16string> pages;
  int probes = 0;
  HostUrlFunctions syncOnly() {
    HostUrlFunctions f;
    f.getUrlForHwnd = [this](HostWindowHandle w, char16_t* buffer, int capacity) {
      ++probes;
      const std::u16string& page = pages[w];
      const int n = std::min(int(page.size()), capacity);
      std::copy_n(page.data(), n, buffer);
      return n;
    };
    return f;
  }
};

TEST(HostUrl, SynchronousProbeIsRememberedPerWindowForEightSeconds) {
  using namespace std::chrono;
  FakeHost host;
  steady_clock::time_point now{};  // the clock's epoch: the first read still probes
  ForegroundUrlReader reader(host.syncOnly(), [&] { return now; });

  struct Step {
    milliseconds at;
    HostWindowHandle window;
    std::u16string page;  // what the browser shows now
    std::string expected;
    int probes;
  };
  const std::vector<Step> steps{
      {0ms, 5, u"https://a.example/", "https://a.example/", 1},
      {7999ms, 5, u"https://b.example/", "https://a.example/", 1},  // remembered
      {8000ms, 5, u"https://b.example/", "https://b.example/", 2},  // 8 s: probe again
      {8100ms, 6, u"", "", 3},                                      // another window probes at once
      {9000ms, 6, u"https://c.example/", "", 3},                    // an empty memo is reused
      {9100ms, 5, u"https://d.example/\u00e9", "https://d.example/\xC3\xA9", 4},
      {9200ms, 0, u"https://zero.example/", "", 5},  // no window: nothing to ask
  };
  for (const Step& s : steps) {
    now = steady_clock::time_point{} + s.at;
    host.pages[s.window] = s.page;
    EXPECT_EQ(reader.urlFor(s.window), s.expected) << "at " << s.at.count() << " ms";
    EXPECT_EQ(host.probes, s.window == 0 ? 4 : s.probes) << "at " << s.at.count() << " ms";
  }
}

TEST(HostUrl, MissingExportsLeaveTheUrlEmptyAndSayWhy) {
  static QStringList lines;
  lines.clear();
  const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines << m; });
  const HostUrlFunctions none = bindHostUrlFunctions([](const char*, std::string& error) -> void* {
    error = "undefined symbol";
    return nullptr;
  });
  qInstallMessageHandler(previous);
  EXPECT_FALSE(none.getUrlForHwnd || none.requestUrlForHwnd || none.getCachedUrl);
  EXPECT_EQ(lines, QStringList{"[quorbi_focus] qb_get_url_for_hwnd lookup failed: undefined symbol"});
  ForegroundUrlReader reader(none, {});
  EXPECT_EQ(reader.urlFor(42), "");

  // This test program exports nothing: the process lookup finds none of the three.
  const HostUrlFunctions real = bindHostUrlFunctions(processSymbolLookup());
  EXPECT_FALSE(real.getUrlForHwnd || real.requestUrlForHwnd || real.getCachedUrl);
}

// ---- the "show" listener ----

TEST(WindowShowListener, AnswersShowLinesOnly) {
  int shows = 0;
  WindowShowListener listener([&] { ++shows; });
  const QString name = WindowShowListener::socketName(QCoreApplication::applicationPid()) + "-test";
  ASSERT_TRUE(listener.listen(name));
  EXPECT_EQ(QFileInfo(name).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
            QFile::Permissions{});

  // Sends the chunks, each read by the listener (or the connection ended) before the next goes:
  // the bytes it has not read yet stay on the sender's account. Then it ends the stream; the
  // listener has read it all once it closes the connection at the stream's end.
  auto send = [&](const QList<QByteArray>& chunks) {
    QLocalSocket socket;
    socket.connectToServer(name);
    EXPECT_TRUE(socket.waitForConnected(2000));
    const auto unread = [&socket] {
      int bytes = -1;
      return ::ioctl(int(socket.socketDescriptor()), SIOCOUTQ, &bytes) == 0 ? bytes : -errno;
    };
    for (const QByteArray& chunk : chunks) {
      socket.write(chunk);
      socket.flush();
      EXPECT_TRUE(QTest::qWaitFor([&] {
        return socket.state() == QLocalSocket::UnconnectedState || (socket.bytesToWrite() == 0 && unread() == 0);
      }, 3000));
    }
    if (socket.state() == QLocalSocket::ConnectedState) ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 3000))
        << "the listener kept the connection";
  };
  send({"show\n"});
  EXPECT_EQ(shows, 1);
  send({"hide\n", "showing\n", "  show \r\n"});
  EXPECT_EQ(shows, 2);
  send({"sh", "ow\n"});
  EXPECT_EQ(shows, 3);
  send({QByteArray(WindowShowListener::kMaxLineBytes + 10, 'x'), "show\n"});
  EXPECT_EQ(shows, 3) << "an over-long line ends the connection";
}

}  // namespace
