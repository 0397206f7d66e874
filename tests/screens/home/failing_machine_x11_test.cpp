// The real program on a machine that fails under it: a full or read-only disk (a small tmpfs of
// the test's own, in a mount namespace), a session bus that is killed, a wall clock that is
// stepped (libfaketime), a credential service that appears (gnome-keyring on a bus of the
// test's own). What the user sees is read through the accessibility tree; the files on disk.
#include <QDateTime>

#include "atspi_tree.h"
#include "core/backend/auth_session.h"
#include "core/config/data_file.h"
#include "core/engine/engine_clock.h"
#include "core/engine/runtime_state_file.h"
#include "core/home_model/notes.h"
#include "private_bus.h"
#include "small_disk.h"
#include "x11_app.h"

using namespace x11app;

namespace {

const QByteArray kTenBlocks = R"({"focus_seconds":600,"study_blocks":10})";

qint64 storedBlocks(const QString& path) {
  const DataFileRead totals = readDataFile(path);
  return totals.state == DataFileState::Valid ? jsonread::integer(jsonField(totals.value, "study_blocks"), -1) : -1;
}

// The shown controls and texts of the program's windows, by name.
struct Screen {
  atspi::Tree tree;
  qint64 pid = 0;
  bool shows(const QString& name) {
    for (const atspi::Node& n : tree.nodes(pid))
      if (n.name == name && !n.extents.isEmpty()) return true;
    return false;
  }
  bool click(const QString& name) {
    for (const atspi::Node& n : tree.nodes(pid)) {
      if (n.name != name || n.extents.isEmpty()) continue;
      run("xdotool", {"mousemove", "--sync", QString::number(n.extents.center().x()), QString::number(n.extents.center().y())});
      QTest::qWait(150);
      run("xdotool", {"click", "1"});
      return true;
    }
    return false;
  }
};

// A running study block of the main window that ends `secondsLeft` from now, as either window
// writes it.
void runBlockEndingIn(const QString& dataFolder, qint64 secondsLeft) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const Uptime up = SystemEngineClock::instance().uptime();
  ASSERT_TRUE(writeDataFile(dataFolder + "/vizez_avu_timer_state.json",
                            RuntimeStateFile::encode({TimerMode::study, secondsLeft, true, now}, now, now + secondsLeft * 1000,
                                                     std::nullopt, Uptime{up.ms + secondsLeft * 1000, up.boot})));
}

enum class Failure { full, readOnly };

TEST(FailingMachineX11, ABlockEndingOnAFailingDiskIsToldCountedOnceAndSavedOnceItCanBe) {
  QString why;
  if (!SmallDisk::available(&why)) GTEST_SKIP() << why.toStdString();
  for (const Failure failure : {Failure::full, Failure::readOnly}) {
    SCOPED_TRACE(failure == Failure::full ? "full" : "read-only");
    MainWindowRun app{executable()};
    SmallDisk disk(app.dataFolder, 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    ASSERT_TRUE(writeDataFile(app.dataFolder + "/vizez_avu_totals.json", kTenBlocks));
    app.extraEnv.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    app.start();
    Screen screen{{}, app.pid()};
    ASSERT_TRUE(screen.tree.connected()) << "no accessibility bus";

    runBlockEndingIn(app.dataFolder, 2);
    if (failure == Failure::full) disk.fill();
    else disk.setReadOnly(true);
    const QString reason = failure == Failure::full ? "the disk is full" : "the disk is read-only";
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.shows("OK"); }, 10000)) << app.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return screen.shows("Could not save your statistics and the timer: " + reason + ". Trying again."); }, 3000))
        << app.output().toStdString();
    EXPECT_EQ(readDataFileBytes(app.dataFolder + "/vizez_avu_totals.json").bytes, kTenBlocks) << "the old file stays whole";

    ASSERT_TRUE(screen.click("OK"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.shows("OK"); }, 5000));
    if (failure == Failure::full) disk.makeRoom();
    else disk.setReadOnly(false);
    // Saved once the disk takes it: the block counted once, the break running.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      const DataFileRead state = readDataFile(app.dataFolder + "/vizez_avu_timer_state.json");
      return storedBlocks(app.dataFolder + "/vizez_avu_totals.json") == 11 &&
             jsonread::text(jsonField(state.value, "mode"), {}) == "focusBreak";
    }, 10000)) << fileText(app.dataFolder + "/vizez_avu_totals.json") << app.output().toStdString();
    EXPECT_FALSE(screen.shows("OK")) << "one deadline ends one phase";
    EXPECT_FALSE(QFile::exists(app.dataFolder + "/vizez_avu_phase_end.json"));
    EXPECT_EQ(app.output().count("[files] could not save your statistics"), 1);
  }
}

// A letter typed into the notes on a full disk: the notes file stays as it was, the user is
// told, and the letter is saved once there is room.
TEST(FailingMachineX11, NotesTypedOnAFullDiskAreKeptAndSavedOnceThereIsRoom) {
  QString why;
  if (!SmallDisk::available(&why)) GTEST_SKIP() << why.toStdString();
  MainWindowRun app{executable()};
  SmallDisk disk(app.dataFolder, 256 * 1024);
  ASSERT_TRUE(disk.mounted());
  const QString notes = app.dataFolder + "/vizez_avu_notes.json";
  const QByteArray old = notes_file::encode({{std::nullopt, "old note"}});
  ASSERT_TRUE(writeDataFile(notes, old, nullptr));
  app.extraEnv.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  app.start();
  Screen screen{{}, app.pid()};
  ASSERT_TRUE(screen.tree.connected()) << "no accessibility bus";

  disk.fill();
  run("xdotool", {"windowactivate", "--sync", app.mainWindow});
  run("xdotool", {"key", "j"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.shows("Done"); }, 8000)) << "J opens the notes";
  QTest::qWait(500);  // the sheet's slide ends
  run("xdotool", {"type", "--delay", "60", "x"});
  run("xdotool", {"key", "Escape"});  // closes the notes and writes them at once
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return screen.shows("Could not save your notes: the disk is full. Trying again."); }, 5000))
      << app.output().toStdString();
  EXPECT_EQ(readDataFileBytes(notes).bytes, old) << "the old file stays whole";
  disk.makeRoom();
  EXPECT_TRUE(QTest::qWaitFor([&] { return notes_file::decode(readDataFileBytes(notes).bytes) == NoteLines{{std::nullopt, "old notex"}}; },
                              10000))
      << fileText(notes) << app.output().toStdString();
}

// Killed while a block runs, the session bus takes neither window with it; the block ends.
TEST(FailingMachineX11, ASessionBusKilledMidBlockEndsNeitherWindow) {
  PrivateBus bus;
  ASSERT_TRUE(bus.running());
  MainWindowRun app{executable()};
  app.extraEnv.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
  app.start();
  const qint64 widget = app.widgetPid();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[swm] no credential service reachable"); }, 10000));
  runBlockEndingIn(app.dataFolder, 3);
  bus.kill();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[bus] the session bus has gone"); }, 5000))
      << app.output().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return storedBlocks(app.dataFolder + "/vizez_avu_totals.json") == 1; }, 10000))
      << app.output().toStdString();
  EXPECT_EQ(app.process.state(), QProcess::Running) << app.output().toStdString();
  EXPECT_TRUE(alive(widget));
  EXPECT_EQ(app.output().count("[bus] the session bus has gone"), 1);
}

// The program's wall clock steps back or forward by ten minutes right after the block's last
// seconds began: the block still ends when they have passed, not ten minutes later or at once.
TEST(FailingMachineX11, AStepOfTheWallClockKeepsTheBlocksEnd) {
  // Debian keeps it in the multiarch folder of the machine's architecture.
  QString library;
  for (const QFileInfo& arch : QDir("/usr/lib").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (QFile::exists(arch.filePath() + "/faketime/libfaketime.so.1")) library = arch.filePath() + "/faketime/libfaketime.so.1";
  if (library.isEmpty()) GTEST_SKIP() << "no libfaketime (Debian package libfaketime)";
  for (const char* step : {"-600", "+600"}) {
    SCOPED_TRACE(step);
    MainWindowRun app{executable()};
    const QString offset = app.home.path() + "/clock-offset";
    {
      QFile f(offset);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("+0");
    }
    app.extraEnv.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    app.extraEnv.insert("LD_PRELOAD", library);
    app.extraEnv.insert("FAKETIME_TIMESTAMP_FILE", offset);
    app.extraEnv.insert("FAKETIME_NO_CACHE", "1");
    app.extraEnv.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");  // a step moves the wall clock only
    app.start();
    Screen screen{{}, app.pid()};
    ASSERT_TRUE(screen.tree.connected()) << "no accessibility bus";

    constexpr qint64 kLeft = 8;
    QElapsedTimer since;
    since.start();
    runBlockEndingIn(app.dataFolder, kLeft);
    {
      QFile f(offset);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(step);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.shows("OK"); }, int(kLeft + 10) * 1000)) << app.output().toStdString();
    EXPECT_GE(since.elapsed(), (kLeft - 2) * 1000) << "the block ended early";
  }
}

// Signed in while no credential service was reachable, the session is in its file; at the next
// start a credential service answers: the session goes into it and the file goes.
TEST(FailingMachineX11, AFileSessionMovesIntoTheCredentialServiceThatAppeared) {
  PrivateBus bus;
  ASSERT_TRUE(bus.running());
  QString why;
  if (!bus.startKeyring(&why)) GTEST_SKIP() << why.toStdString();
  MainWindowRun app{executable()};
  AuthSession session{"access-token", "refresh-token", QDateTime::currentSecsSinceEpoch() + 3600, 3600, "user-1", "mia@example.test"};
  const QString file = app.dataFolder + "/swm_session.json";
  bool saved = false;
  FileSessionStore(app.dataFolder).save(session, [&](std::expected<void, QString> r) { saved = r.has_value(); });
  ASSERT_TRUE(saved);
  app.extraEnv.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
  app.start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[swm] the sign-in session moved"); }, 10000))
      << app.output().toStdString();
  EXPECT_FALSE(QFile::exists(file));
  const QByteArray stored = bus.lookUpSecret({"server", "QuorbiFocus", "user", "backend-session"});
  EXPECT_EQ(AuthSession::fromStored(QByteArray::fromBase64(stored.trimmed())), session) << stored.toStdString();
}

}  // namespace
