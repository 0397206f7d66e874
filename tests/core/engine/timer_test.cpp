// The timer kept in the runtime-state file: encoding, the clock's read, start and pause, settings.

#include <gtest/gtest.h>

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include "engine_rig.h"
#include "hostile_json.h"

namespace {

const qint64 kStart = localMs(2026, 3, 7, 10, 0);

TEST(RuntimeState, MainWindowStartWritesAFullStoppedStudyPhase) {
  EngineRig rig;
  // A running block left behind by an earlier main window.
  EngineRig::write(StoragePaths::runtimeStateFile(),
                   R"({"mode":"focusBreak","remaining":120,"running":true,"deadline_at":"2026-03-07T10:02:00.000","anki_session_start_ms":5,"updated_at":"2026-03-07T10:00:00.000"})");
  rig.engine->start();
  EXPECT_EQ(EngineRig::read(StoragePaths::runtimeStateFile()),
            R"({"mode":"study","remaining":1500,"running":false,"deadline_at":null,"anki_session_start_ms":null,"updated_at":"2026-03-07T10:00:00.000"})");
  EXPECT_EQ(rig.host.widgetOpens, std::vector<bool>{true});
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Press Start when you\u2019re ready."));

  rig.clock.advance(250);
  rig.engine->toggle();
  EXPECT_EQ(EngineRig::read(StoragePaths::runtimeStateFile()),
            QByteArray(R"({"mode":"study","remaining":1500,"running":true,"deadline_at":"2026-03-07T10:25:00.250","anki_session_start_ms":)") +
                QByteArray::number(kStart + 250) +
                R"(,"updated_at":"2026-03-07T10:00:00.250","deadline_uptime_ms":5100250,"boot_id":"fake-boot"})");
}

TEST(RuntimeState, ReadTable) {
  struct Case {
    const char* name;
    QByteArray file;
    bool widget;
    qint64 remaining;
    bool running;
  };
  const QString now = EngineRig::iso(kStart);
  auto file = [&](const QString& remaining, const QString& running, const QString& deadline, const QString& updated) {
    return QStringLiteral(R"({"mode":"study","remaining":%1,"running":%2,"deadline_at":%3,"anki_session_start_ms":null,"updated_at":%4})")
        .arg(remaining, running, deadline, updated)
        .toUtf8();
  };
  auto q = [](qint64 ms) { return "\"" + EngineRig::iso(ms) + "\""; };
  const Case cases[] = {
      {"deadline 1.2 s ahead", file("300", "true", q(kStart + 1200), q(kStart)), false, 2, true},
      {"deadline 0.9 s ahead", file("300", "true", q(kStart + 900), q(kStart)), false, 1, true},
      {"deadline with microseconds", file("300", "true", "\"" + EngineRig::iso(kStart + 1200) + "456\"", q(kStart)), false, 2, true},
      {"deadline with a zone", file("300", "true",
                                     "\"" + QDateTime::fromMSecsSinceEpoch(kStart + 4500).toUTC().toString(Qt::ISODateWithMs) + "\"",
                                     q(kStart)),
       false, 5, true},
      {"running as text", file("300", "\"true\"", q(kStart + 60000), q(kStart)), false, 60, true},
      {"no deadline, updated 10 s ago", file("300", "true", "null", q(kStart - 10000)), false, 290, true},
      {"stopped keeps the stored seconds", file("300", "false", "null", q(kStart - 10000)), false, 300, false},
      {"deadline past, widget stops at 0", file("300", "true", q(kStart - 1), q(kStart - 300000)), true, 0, false},
      // A clock or zone jump never adds time.
      {"deadline beyond the stored seconds", file("60", "true", q(kStart + 3600000), q(kStart)), false, 60, true},
      {"update time in the future", file("300", "true", "null", q(kStart + 3600000)), false, 300, true},
      {"remaining not an integer", file("\"abc\"", "true", q(kStart + 60000), q(kStart)), false, 1500, false},
      {"remaining a fraction", file("12.5", "true", q(kStart + 60000), q(kStart)), false, 1500, false},
      {"half-written file", QByteArray(R"({"mode":"study","remaining":30)"), false, 1500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Started one clock period early, so the first read of the file happens at kStart.
    EngineRig rig(EngineOptions{.isWidget = c.widget}, nullptr, kStart - FocusEngine::kClockIntervalMs);
    rig.engine->start();
    EngineRig::write(StoragePaths::runtimeStateFile(), c.file);
    rig.clock.advance(FocusEngine::kClockIntervalMs);
    EXPECT_EQ(rig.engine->remaining(), c.remaining);
    EXPECT_EQ(rig.engine->running(), c.running);
    EXPECT_TRUE(rig.host.dialogs.empty());
  }
}

TEST(RuntimeState, HostileFilesAreNotUsed) {
  TempHome home;
  home.initStorage();
  RuntimeStateFile file(StoragePaths::runtimeStateFile());
  const QByteArray good =
      R"({"mode":"focusBreak","remaining":5,"running":false,"deadline_at":null,"anki_session_start_ms":null,"updated_at":"2026-03-07T10:00:00.000"})";
  EngineRig::write(StoragePaths::runtimeStateFile(), good);
  ASSERT_TRUE(file.read(kStart));
  for (const HostileText& c : hostileVariants(good)) {
    SCOPED_TRACE(c.name);
    EngineRig::write(StoragePaths::runtimeStateFile(), c.bytes);
    EXPECT_FALSE(file.read(kStart));
  }
}

TEST(RuntimeState, ExtremeValuesAreHeldToWhatATimerCanBe) {
  struct Case {
    const char* name;
    QByteArray remaining, running, deadline, anki;
    std::optional<qint64> secondsLeft;  // none: the file is not used
    std::optional<qint64> ankiStart;
  };
  const Case cases[] = {
      {"the largest remaining", "9223372036854775807", "false", "null", "null", FocusEngine::kMaxPhaseSeconds, {}},
      {"below any integer", "-99999999999999999999", "false", "null", "null", {}, {}},
      {"a negative remaining", "-5", "false", "null", "null", 0, {}},
      {"a deadline in the year 9999", "60", "true", "\"9999-12-31T23:59:59.999\"", "null", 60, {}},
      {"a deadline in the year 1", "60", "true", "\"0001-01-01T00:00:00.000\"", "null", 0, {}},
      {"the smallest Anki start", "60", "false", "null", "-9223372036854775808", 60, {}},
      {"the largest Anki start", "60", "false", "null", "9223372036854775807", 60, {}},
      {"a real Anki start", "60", "false", "null", "1700000000000", 60, 1700000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = R"({"mode":"study","remaining":)" + c.remaining + R"(,"running":)" + c.running +
                             R"(,"deadline_at":)" + c.deadline + R"(,"anki_session_start_ms":)" + c.anki +
                             R"(,"updated_at":"2026-03-07T10:00:00.000"})";
    const auto read = RuntimeStateFile::decode(bytes, kStart);
    ASSERT_EQ(read.has_value(), c.secondsLeft.has_value());
    if (!read) continue;
    EXPECT_EQ(read->secondsLeft, *c.secondsLeft);
    EXPECT_EQ(read->ankiStartMs, c.ankiStart);
  }
}

// Takes every free descriptor below a low limit, so the next open fails; gives them back.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    getrlimit(RLIMIT_NOFILE, &_saved);
    struct rlimit low = _saved;
    low.rlim_cur = std::min<rlim_t>(_saved.rlim_cur, 512);
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::dup(0)) >= 0;) _taken.push_back(fd);
  }
  ~DescriptorsExhausted() {
    for (int fd : _taken) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &_saved);
  }

 private:
  struct rlimit _saved {};
  std::vector<int> _taken;
};

TEST(RuntimeState, AFailedReadIsLoggedOnceAndTheTimerGoesOnAfterIt) {
  static QStringList lines;
  lines.clear();
  const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines << m; });
  EngineRig rig;
  rig.engine->start();
  rig.engine->toggle();
  {
    DescriptorsExhausted exhausted;
    rig.clock.advance(10 * 1000);
  }
  const QStringList failures = lines.filter("[timer] runtime state unreadable: ");
  ASSERT_EQ(failures.size(), 1) << lines.join('\n').toStdString();
  EXPECT_EQ(rig.engine->remaining(), 1500) << "no read got through";
  rig.clock.advance(200);
  EXPECT_EQ(rig.engine->remaining(), 1490);
  EXPECT_EQ(lines.filter("[timer] runtime state readable again").size(), 1);
  qInstallMessageHandler(previous);
}

TEST(RuntimeState, AnUnchangedFileIsNotParsedAgain) {
  TempHome home;
  const QString path = home.root() + "/state.json";
  auto put = [&](const QByteArray& bytes, int hoursAgo) {
    EngineRig::write(path, bytes);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * hoursAgo), QFileDevice::FileModificationTime));
  };
  const QByteArray running = R"({"mode":"study","remaining":300,"running":true,"deadline_at":")" +
                             EngineRig::iso(kStart + 60000).toUtf8() + R"(","updated_at":null})";
  put(running, 2);
  RuntimeStateFile file(path);
  EXPECT_EQ(file.read(kStart)->secondsLeft, 60);
  EXPECT_EQ(file.read(kStart + 30000)->secondsLeft, 30) << "the seconds still follow the clock";
  EXPECT_EQ(file.parses(), 1u);

  QByteArray later = running;  // the same size, a deadline a minute later
  later.replace(EngineRig::iso(kStart + 60000).toUtf8(), EngineRig::iso(kStart + 120000).toUtf8());
  ASSERT_EQ(later.size(), running.size());
  put(later, 1);
  EXPECT_EQ(file.read(kStart)->secondsLeft, 120);
  EXPECT_EQ(file.parses(), 2u);
  put(running, 0);
  file.read(kStart);
  file.read(kStart);
  EXPECT_EQ(file.parses(), 3u) << "parsed once after the change, not at every read";

  // Rewritten in place, its size and time kept: what the file's details cannot tell is seen.
  put(running, 3);
  EXPECT_EQ(file.read(kStart)->secondsLeft, 60);
  const QDateTime written = QFileInfo(path).lastModified();
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(later);
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
  }
  EXPECT_EQ(file.read(kStart)->secondsLeft, 120);
  EXPECT_EQ(file.parses(), 5u);
}

TEST(RuntimeState, APastDeadlineEndsThePhaseInTheMainWindowOnly) {
  EngineRig rig;
  rig.engine->start();
  rig.engine->toggle();
  rig.clock.advance(1500 * 1000);
  ASSERT_EQ(rig.host.dialogs.size(), 1u);
  EXPECT_EQ(rig.host.dialogs[0].title, QStringLiteral("Session complete"));
}

// Writes of a running block (the statistics' "Reset session", a settings save) keep its end where
// it is, wherever within a second they come.
TEST(RuntimeState, RewritingARunningBlockKeepsItsDeadline) {
  EngineRig rig;
  rig.engine->start();
  rig.engine->toggle();
  const auto deadline = [&] {
    return QString::fromStdString((*parseJson(rig.read(StoragePaths::runtimeStateFile())))["deadline_at"].get<std::string>());
  };
  const QString end = deadline();
  EXPECT_EQ(end, EngineRig::iso(kStart + 1500 * 1000));
  for (int i = 0; i < 10; ++i) {
    rig.clock.advance(350);
    rig.engine->resetStatsSession();
  }
  EXPECT_EQ(deadline(), end);

  // A pause and a start count afresh from the seconds left.
  rig.engine->toggle();
  rig.clock.advance(400);
  rig.engine->toggle();
  EXPECT_EQ(deadline(), EngineRig::iso(rig.clock.nowMs() + rig.engine->remaining() * 1000));
  rig.clock.advance(rig.engine->remaining() * 1000 + 200);
  EXPECT_EQ(rig.host.dialogs.size(), 1u) << "the block ends on time";
}

TEST(RuntimeState, TheWidgetFollowsTheMainWindowThroughTheFile) {
  EngineRig rig;
  rig.engine->start();
  FakeEngineHost widgetHost;
  FocusEngine widget({.isWidget = true, .mode = TimerMode::study, .remaining = 1500, .running = false}, rig.clock, nullptr,
                     rig.service, nullptr, testContext());
  widget.attachHost(&widgetHost);
  widget.start();
  EXPECT_TRUE(widgetHost.widgetOpens.empty());

  rig.engine->toggle();
  rig.clock.advance(200);
  EXPECT_TRUE(widget.running());
  EXPECT_EQ(widget.ankiSessionStartMs(), rig.engine->ankiSessionStartMs());
  rig.clock.advance(60 * 1000);
  EXPECT_EQ(widget.remaining(), 1440);
  EXPECT_EQ(widget.timerTick().text, QStringLiteral("24:00"));

  rig.engine->toggle();  // pause in the main window
  rig.clock.advance(200);
  EXPECT_FALSE(widget.running());
  EXPECT_EQ(widget.remaining(), 1440);
  EXPECT_EQ(widget.status(), QStringLiteral("Press Start when you\u2019re ready."));

  widget.toggle();  // Start from the widget
  rig.clock.advance(200);
  EXPECT_TRUE(rig.engine->running());
  // Only the main window ever ends the phase.
  rig.engine->stop();
  rig.clock.advance(1441 * 1000);
  EXPECT_EQ(widget.remaining(), 0);
  EXPECT_FALSE(widget.running());
  EXPECT_EQ(widget.mode(), TimerMode::study);
  EXPECT_TRUE(widgetHost.dialogs.empty());
}

// A step of the wall clock, back or forward, by hand or by a time sync, leaves the time left of
// both windows following the time that really passed; a file of an older writer, without the
// uptime deadline, still counts by the wall clock.
TEST(RuntimeState, AStepOfTheWallClockKeepsTheTimeLeftInBothWindows) {
  for (const qint64 step : {-10 * 60 * 1000LL, 10 * 60 * 1000LL, -3600 * 1000LL}) {
    SCOPED_TRACE(step);
    EngineRig rig;
    rig.engine->start();
    FakeEngineHost widgetHost;
    FocusEngine widget({.isWidget = true}, rig.clock, nullptr, rig.service, nullptr, testContext());
    widget.attachHost(&widgetHost);
    widget.start();
    rig.engine->toggle();
    rig.clock.advance(23 * 1000);
    ASSERT_EQ(rig.engine->remaining(), 1500 - 23);

    rig.clock.set(rig.clock.nowMs() + step);
    rig.clock.advance(1000);
    EXPECT_EQ(rig.engine->remaining(), 1500 - 24);
    EXPECT_EQ(widget.remaining(), 1500 - 24);
    EXPECT_EQ(widget.timerTick().text, QStringLiteral("24:36"));
    // Written again after the step (a pause and a start), the deadline is still the same.
    rig.engine->toggle();
    rig.engine->toggle();
    rig.clock.advance(1000);
    EXPECT_EQ(widget.remaining(), 1500 - 25);
    EXPECT_TRUE(rig.host.dialogs.empty());
    rig.clock.advance((1500 - 25) * 1000);
    EXPECT_EQ(rig.host.dialogs.size(), 1u) << "the block ends when its time has passed";
  }
}

// The main window follows a host's 100-minute block; its widget window reads that through the
// file: the progress counts against the host's length, and the widget's Pause asks the main
// window to leave the group, as the main window's own Pause does.
TEST(RuntimeState, AGuestsWidgetShowsTheHostsPhaseAndItsPauseLeavesTheGroup) {
  EngineRig rig;
  rig.engine->start();
  FakeEngineHost widgetHost;
  FakeStudyService widgetService;
  FocusEngine widget({.isWidget = true, .mode = TimerMode::study, .remaining = 1500, .running = false}, rig.clock, nullptr,
                     widgetService, nullptr, testContext());
  widget.attachHost(&widgetHost);
  widget.start();
  auto follow = [&](qint64 left) {
    rig.host.syncHost = "host-1";
    rig.host.syncSeconds = 6000;
    rig.engine->followTimer(TimerMode::study, left, true);
  };
  auto leave = [&] {  // what the group does on "You left"
    rig.host.syncHost.reset();
    rig.host.syncSeconds.reset();
    rig.engine->stopAtFullStudy();
  };
  follow(3000);
  rig.clock.advance(200);
  ASSERT_TRUE(widget.running());
  EXPECT_EQ(widget.timerTick(), rig.engine->timerTick());
  EXPECT_NEAR(widget.timerTick().progress, 0.5, 0.001);

  widget.toggle();
  EXPECT_TRUE(widget.running()) << "the widget does not pause a group's timer on its own";
  EXPECT_EQ(widgetService.pauses, 0);
  rig.clock.advance(200);
  ASSERT_EQ(rig.host.unhooks, std::vector<QString>{"You left"});
  leave();
  rig.clock.advance(200);
  EXPECT_FALSE(widget.running());
  EXPECT_EQ(widget.remaining(), 1500);
  EXPECT_EQ(widget.timerTick(), (TimerTick{"25:00", 0}));
  rig.clock.advance(200);
  EXPECT_EQ(rig.host.unhooks.size(), 1u) << "one ask, one leave";

  // An ask that crosses a write of the main window (the host's list changed) is made again.
  follow(2400);
  rig.clock.advance(200);
  widget.toggle();
  follow(2399);
  rig.clock.advance(400);
  EXPECT_EQ(rig.host.unhooks.size(), 2u);
  leave();

  // Out of a group the widget's Start is its own again, and a stale write from the widget that
  // says "following" does not bring a group back into the main window.
  rig.clock.advance(200);
  widget.toggle();
  rig.clock.advance(200);
  EXPECT_TRUE(rig.engine->running());
  EXPECT_EQ(widgetService.pauses, 0);
  follow(1000);
  rig.clock.advance(200);
  leave();
  widget.toggle();  // before it has read that the group ended
  rig.clock.advance(200);
  EXPECT_EQ(rig.host.unhooks.size(), 2u);
  EXPECT_FALSE(rig.engine->running());
  EXPECT_EQ(RuntimeStateFile::decode(EngineRig::read(StoragePaths::runtimeStateFile()), rig.clock.nowMs())->followed,
            std::nullopt);
  rig.clock.advance(200);
  EXPECT_FALSE(widget.running());
  EXPECT_EQ(widget.remaining(), 1500);
}

TEST(Timer, TicksArePublishedOnlyForANewTextOrAProgressStep) {
  EngineRig rig;
  rig.engine->start();
  int ticks = 0, rebuilds = 0;
  QObject::connect(rig.engine.get(), &FocusEngine::timerTickChanged, [&](const TimerTick&) { ++ticks; });
  QObject::connect(rig.engine.get(), &FocusEngine::stateChanged, [&] { ++rebuilds; });
  rig.host.animation = true;  // the guard sits out, so only the clock reads the file
  rig.engine->toggle();
  rebuilds = 0;
  for (int i = 0; i < 5; ++i) rig.clock.advance(FocusEngine::kClockIntervalMs);  // five reads, one second less
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(rig.engine->timerTick().text, QStringLiteral("24:59"));
  // A change of the seconds alone does not rebuild the screen.
  EXPECT_EQ(rebuilds, 0);
  rig.clock.advance(FocusEngine::kClockIntervalMs);
  EXPECT_EQ(ticks, 1);
}

TEST(Timer, FormatAndProgress) {
  EXPECT_EQ(FocusEngine::formatTimerText(1500), "25:00");
  EXPECT_EQ(FocusEngine::formatTimerText(59), "00:59");
  EXPECT_EQ(FocusEngine::formatTimerText(6000), "100:00");
  EXPECT_EQ(FocusEngine::formatTimerText(0), "00:00");

  EngineRig rig;
  rig.engine->start();
  rig.engine->toggle();
  rig.clock.advance(375 * 1000);
  EXPECT_EQ(rig.engine->timerTick().text, QStringLiteral("18:45"));
  EXPECT_DOUBLE_EQ(rig.engine->timerTick().progress, 0.25);
  rig.host.syncSeconds = 1500 * 2;  // a synchronised host's phase length wins
  rig.clock.advance(1000);
  EXPECT_DOUBLE_EQ(rig.engine->timerTick().progress, 1876.0 / 3000.0);
}

TEST(Timer, AbsurdPhaseLengthsAreCappedInsteadOfOverflowing) {
  struct Case {
    qint64 minutes;
    qint64 seconds;
  };
  for (const Case c : {Case{std::numeric_limits<qint64>::max(), FocusEngine::kMaxPhaseSeconds}, Case{-3, 0}, Case{40, 2400}}) {
    SCOPED_TRACE(c.minutes);
    EngineRig rig;
    FocusConfig config;
    config.studyMinutes = c.minutes;
    ASSERT_TRUE(ConfigStore(StoragePaths::settingsFile()).write(config));
    rig.engine->start();
    EXPECT_EQ(rig.engine->remaining(), c.seconds);
    const auto state = parseJson(EngineRig::read(StoragePaths::runtimeStateFile()));
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["remaining"], c.seconds);
  }
}

TEST(Timer, PauseAndResumeStartAFreshCountKeepingTheAnkiStart) {
  EngineRig rig;
  rig.engine->start();
  rig.engine->toggle();
  const auto ankiStart = rig.engine->ankiSessionStartMs();
  ASSERT_TRUE(ankiStart);
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Checking your study lane..."));
  ASSERT_EQ(rig.service.starts.size(), 1u);
  EXPECT_TRUE(rig.service.starts[0] ==
              (SessionAnnouncement{true, 1500, "study", rig.engine->config().activeProfile()->name, kStart}));

  rig.native.foreground = {.processName = "game.exe", .title = "Game"};
  rig.clock.advance(11 * 1000);
  EXPECT_GT(rig.engine->guard().sessionWarnings(), 0);

  rig.host.isUnfocused = true;
  rig.engine->toggle();  // pause
  EXPECT_EQ(rig.service.pauses, 1);
  EXPECT_EQ(rig.host.unfocusedSets, std::vector<bool>{false});
  rig.clock.advance(5000);
  rig.engine->toggle();  // resume: a new count from here
  EXPECT_EQ(rig.engine->guard().sessionWarnings(), 0);
  EXPECT_TRUE(rig.engine->guard().sessionDistractions().empty());
  EXPECT_EQ(rig.engine->ankiSessionStartMs(), ankiStart);
  // The resumed block is announced as started so far back that it ends on time.
  ASSERT_EQ(rig.service.starts.size(), 2u);
  EXPECT_EQ(rig.service.starts[1].startedAtMs, rig.clock.nowMs() - (1500 - rig.engine->remaining()) * 1000);
  EXPECT_EQ(rig.host.markActiveCalls, 3);
}

TEST(Timer, AResumeAfterTheStudyLengthChangedAnnouncesTheTimeTheTimerHasLeft) {
  for (const qint64 minutes : {10, 50}) {
    SCOPED_TRACE(minutes);
    EngineRig rig;
    rig.engine->start();
    rig.engine->toggle();
    rig.clock.advance(120 * 1000);
    FocusConfig config = rig.engine->config();
    config.studyMinutes = minutes;
    rig.engine->applyConfig(config, true);  // Customize while the block runs
    rig.engine->toggle();
    rig.engine->toggle();
    ASSERT_EQ(rig.service.starts.size(), 2u);
    const SessionAnnouncement& resumed = rig.service.starts[1];
    // What a friend's client makes of the row: the time left, within the announced phase.
    const qint64 elapsed = (rig.clock.nowMs() - resumed.startedAtMs) / 1000;
    EXPECT_EQ(std::clamp<qint64>(resumed.durationSeconds - elapsed, 0, resumed.durationSeconds),
              rig.engine->remaining())
        << "friends see the block end when this timer does";
  }
}

TEST(Timer, StartAndPauseLeaveTheGroupWhileFollowingAHost) {
  EngineRig rig;
  rig.engine->start();
  rig.host.syncHost = "host-1";
  rig.engine->toggle();
  EXPECT_EQ(rig.host.unhooks, std::vector<QString>{"You left"});
  EXPECT_FALSE(rig.engine->running());
  EXPECT_TRUE(rig.service.starts.empty());
}

// An own block paused before joining a group: once the window follows a host (accepting) or
// goes back to its own timer (leaving), the next own block counts its Anki reviews from its
// own start, never from before the group.
TEST(Timer, JoiningOrLeavingAGroupClearsTheAnkiBlockStart) {
  struct Case {
    const char* name;
    std::function<void(FocusEngine&)> change;
    QByteArray file;  // the runtime-state file right after the change
  };
  const Case cases[] = {
      {"accepting an invite", [](FocusEngine& e) { e.followTimer(TimerMode::focusBreak, 300, false); },
       R"({"mode":"focusBreak","remaining":300,"running":false,"deadline_at":null,"anki_session_start_ms":null,"updated_at":"2026-03-07T10:01:00.000"})"},
      {"leaving the group", [](FocusEngine& e) { e.stopAtFullStudy(); },
       R"({"mode":"study","remaining":1500,"running":false,"deadline_at":null,"anki_session_start_ms":null,"updated_at":"2026-03-07T10:01:00.000"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    rig.engine->start();
    rig.engine->toggle();
    rig.clock.advance(30000);
    rig.engine->toggle();
    ASSERT_EQ(rig.engine->ankiSessionStartMs(), kStart);
    rig.clock.advance(30000);
    c.change(*rig.engine);
    EXPECT_EQ(rig.engine->ankiSessionStartMs(), std::nullopt);
    EXPECT_EQ(EngineRig::read(StoragePaths::runtimeStateFile()), c.file);
    if (rig.engine->mode() == TimerMode::focusBreak) rig.engine->stopAtFullStudy();
    rig.clock.advance(5000);
    rig.engine->toggle();
    EXPECT_EQ(rig.engine->ankiSessionStartMs(), kStart + 65000);
  }
}

TEST(Timer, FollowingAHostShowsItsPhaseAndTheGuardWatchesItsStudy) {
  EngineRig rig;
  rig.engine->start();
  rig.host.syncHost = "host-1";
  rig.host.syncSeconds = 600;
  rig.engine->followTimer(TimerMode::study, 450, true);
  EXPECT_TRUE(rig.engine->running());
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Checking your study lane..."));
  EXPECT_EQ(rig.engine->timerTick(), (TimerTick{"07:30", 0.25}));
  // The other window follows through the file, a deadline included.
  EXPECT_EQ(EngineRig::read(StoragePaths::runtimeStateFile()),
            R"({"mode":"study","remaining":450,"running":true,"deadline_at":"2026-03-07T10:07:30.000","anki_session_start_ms":null,"updated_at":"2026-03-07T10:00:00.000","following_host":true,"phase_seconds":600,"deadline_uptime_ms":4050000,"boot_id":"fake-boot"})");
  rig.engine->followTimer(TimerMode::study, 440, false);
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Press Start when you\u2019re ready."));
  // No announcement of its own: the group decides what a guest announces.
  EXPECT_TRUE(rig.service.starts.empty());
  EXPECT_EQ(rig.service.pauses, 0);
}

TEST(Settings, APollPicksUpAChangedFileAndResetsAStoppedTimer) {
  EngineRig rig;
  rig.engine->start();
  const int synced = rig.host.syncControllerCalls;
  std::vector<QString> texts;
  QObject::connect(rig.engine.get(), &FocusEngine::timerTickChanged, [&](const TimerTick& tick) { texts.push_back(tick.text); });
  FocusConfig config;
  config.studyMinutes = 40;
  config.monitorEnabled = false;
  ASSERT_TRUE(ConfigStore(StoragePaths::settingsFile()).write(config));
  rig.clock.advance(FocusEngine::kMainConfigPollMs);
  EXPECT_EQ(rig.engine->config().studyMinutes, 40);
  EXPECT_TRUE(rig.engine->config().monitorWithPomodoro);
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Pomodoro only. Focus nudges are off until Focus Guard is back on."));
  EXPECT_GT(rig.host.syncControllerCalls, synced);
  // The stopped timer takes the new length, then the next read of the runtime-state file wins again.
  EXPECT_EQ(texts, (std::vector<QString>{"40:00", "25:00"}));
  EXPECT_EQ(rig.engine->remaining(), 1500);
  // An unchanged file is not read twice.
  rig.engine->setConfig({});
  rig.clock.advance(FocusEngine::kMainConfigPollMs);
  EXPECT_EQ(rig.engine->config().studyMinutes, 25);
}

TEST(Settings, RetiredBackgroundsAreDroppedAndTheWidgetTakesItsArguments) {
  TempHome home;
  home.initStorage();
  FocusConfig config;
  config.backgroundPath = " assets/penguin-beach-sunset.png ";
  config.previousBackgroundPath = "assets/mine.png";
  config.monitorWithPomodoro = false;
  ASSERT_TRUE(ConfigStore(StoragePaths::settingsFile()).write(config));
  FakeClock clock(kStart);
  FakeStudyService service;
  FakeEngineHost host;
  FocusEngine widget({.isWidget = true, .mode = TimerMode::focusBreak, .remaining = 42, .running = false}, clock, nullptr,
                     service, nullptr, testContext());
  widget.attachHost(&host);
  widget.start();
  EXPECT_EQ(widget.config().backgroundPath, QString());
  EXPECT_EQ(widget.config().previousBackgroundPath, QStringLiteral("assets/mine.png"));
  EXPECT_TRUE(widget.config().monitorWithPomodoro);
  EXPECT_EQ(widget.mode(), TimerMode::focusBreak);
  EXPECT_EQ(widget.remaining(), 42);
  EXPECT_EQ(widget.status(), QStringLiteral("Break time. Quorbi Focus is resting with you."));
  // The widget writes nothing at start.
  EXPECT_FALSE(QFile::exists(StoragePaths::runtimeStateFile()));
}

TEST(Timer, TimerPeriods) {
  EngineRig rig;
  rig.engine->start();
  FocusEngine widget({.isWidget = true}, rig.clock, &rig.native, rig.service, nullptr, testContext());
  FakeEngineHost widgetHost;
  widget.attachHost(&widgetHost);
  widget.start();
  rig.engine->toggle();
  FocusConfig config;
  config.breakMinutes = 9;
  ASSERT_TRUE(ConfigStore(StoragePaths::settingsFile()).write(config));

  rig.clock.advance(249);
  EXPECT_EQ(widget.config().breakMinutes, 5);
  rig.clock.advance(1);  // the widget polls the settings every 250 ms
  EXPECT_EQ(widget.config().breakMinutes, 9);
  rig.clock.advance(249);
  EXPECT_EQ(rig.native.foregroundQueries, 0);
  rig.clock.advance(1);  // the guard looks every 500 ms, in the main window only
  EXPECT_EQ(rig.native.foregroundQueries, 1);
  rig.clock.advance(1499);
  EXPECT_EQ(rig.native.foregroundQueries, 3);
  EXPECT_EQ(rig.engine->config().breakMinutes, 5);
  rig.clock.advance(1);  // the main window every 2 s
  EXPECT_EQ(rig.engine->config().breakMinutes, 9);
}

TEST(Timer, StartUpTimersAndTeardown) {
  EngineRig rig;
  rig.engine->start();
  EXPECT_EQ(rig.clock.activeTimers(), 3);  // clock, guard, settings poll
  rig.engine->stop();
  EXPECT_EQ(rig.clock.activeTimers(), 0);

  FocusEngine widget({.isWidget = true}, rig.clock, nullptr, rig.service, nullptr, testContext());
  widget.attachHost(&rig.host);
  widget.start();
  EXPECT_EQ(rig.clock.activeTimers(), 2);  // no guard in the widget window
}

TEST(Timer, NoSoundWithoutAPlatformAndTheFieldWinsOverTheSetting) {
  EngineRig rig;
  rig.engine->start();
  rig.engine->toggle();
  rig.host.warningField = "  ";  // blank: the setting's sound
  rig.native.foreground = {.processName = "game.exe", .title = "Game"};
  rig.clock.advance(11 * 1000);  // past the grace: a warning
  rig.native.foreground = {.processName = "anki.exe", .title = "Deck"};
  rig.clock.advance(1489 * 1000);  // the block ends
  rig.host.finishField = "/sounds/bell.wav";
  rig.clock.advance(FocusEngine::kFinishRepeatMs);  // the repeat takes the field's sound
  EXPECT_EQ(rig.native.sounds, (std::vector<std::string>{"assets/piano-alert.wav", "assets/cat-meow.wav", "/sounds/bell.wav"}));

  rig.engine->stop();  // the second main window below shares the data folder
  FakeEngineHost host;
  FocusEngine silent({}, rig.clock, nullptr, rig.service, nullptr, testContext());
  silent.attachHost(&host);
  silent.start();
  silent.toggle();
  rig.clock.advance(1500 * 1000);  // nothing to reach, nothing happens; the block still ends
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].title, QStringLiteral("Session complete"));
}

TEST(Timer, DetachingTheApplicationCancelsTheSessionUnlessAGuest) {
  EngineRig rig;
  rig.engine->handleApplicationDetached();
  rig.host.syncHost = "h";
  rig.engine->handleApplicationDetached();
  EXPECT_EQ(rig.service.ends, std::vector<bool>{true});
}

TEST(Timer, ResetGoesBackToAFullStoppedStudyPhaseAfterTheProfileAndTheSessionEnd) {
  struct Case {
    const char* name;
    bool guests;
    std::vector<bool> ends;
  };
  const Case cases[] = {
      {"alone: the announced session is cancelled", false, {true}},
      {"with accepted guests the session stays open", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    rig.engine->start();
    rig.engine->toggle();
    rig.native.foreground = {.processName = "game.exe", .title = "Game"};
    rig.clock.advance(30 * 1000);
    ASSERT_GT(rig.engine->guard().sessionWarnings(), 0);
    rig.service.guests = c.guests;
    std::function<void()> profileDone;
    rig.host.onConsumePendingProfile = [&](std::function<void()> done) { profileDone = std::move(done); };

    rig.engine->reset();
    EXPECT_EQ(rig.host.pendingProfileCalls, 1);
    EXPECT_TRUE(rig.engine->running());  // nothing changes before the profile step has finished
    EXPECT_TRUE(rig.service.ends.empty());
    profileDone();

    EXPECT_EQ(rig.service.ends, c.ends);
    EXPECT_FALSE(rig.engine->running());
    EXPECT_EQ(rig.engine->mode(), TimerMode::study);
    EXPECT_EQ(rig.engine->remaining(), 1500);
    EXPECT_FALSE(rig.engine->ankiSessionStartMs());
    EXPECT_EQ(rig.engine->guard().sessionWarnings(), 0);
    EXPECT_TRUE(rig.engine->guard().sessionDistractions().empty());
    EXPECT_EQ(rig.engine->timerTick().text, QStringLiteral("25:00"));
    EXPECT_EQ(rig.engine->status(), QStringLiteral("Press Start when you\u2019re ready."));
    EXPECT_EQ(EngineRig::read(StoragePaths::runtimeStateFile()),
              R"({"mode":"study","remaining":1500,"running":false,"deadline_at":null,"anki_session_start_ms":null,"updated_at":"2026-03-07T10:00:30.000"})");
  }
}

}  // namespace
