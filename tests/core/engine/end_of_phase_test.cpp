// The end of a study block or a break in the main window, and a guest's end of phase.

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <deque>

#include "fake_anki_server.h"

#include "engine_rig.h"

namespace {

// Answers each request with the next scripted result; an empty script stalls (never answers).
class ScriptedAnki : public AnkiReviewSource {
 public:
  std::deque<AnkiStatsResult> answers;
  std::vector<qint64> sinceCalls, minuteCalls;
  QPointer<QObject> lastContext;

  // Records the requested start time so tests can check the bound the engine asked for, then hands
  // the request to the shared scripted reply.
  void reviewStatsSince(qint64 sinceMs, QObject* context, AnkiStatsCallback done) override {
    sinceCalls.push_back(sinceMs);
    answer(context, std::move(done));
  }
  // Records the requested minute count, which is the engine's fallback query, then answers from
  // the same script as the start-time query.
  void reviewStatsForLastMinutes(qint64 minutes, QObject* context, AnkiStatsCallback done) override {
    minuteCalls.push_back(minutes);
    answer(context, std::move(done));
  }

 private:
  // Stores the context before checking the script, so a stalled request still exposes it.
  // Returning without calling done models a peer that never replies. When an answer exists, done
  // runs synchronously, inside the engine's own request call.
  void answer(QObject* context, AnkiStatsCallback done) {
    lastContext = context;
    if (answers.empty()) return;
    auto next = answers.front();
    answers.pop_front();
    done(next);
  }
};

// Fills the fields in the order AnkiReviewStats takes them, with zeros in the second and third and
// total minus good in the fifth. For example, stats(3, 2, 90000) gives {3, 0, 0, 2, 1, 90000}.
AnkiReviewStats stats(qint64 total, qint64 good, qint64 durationMs) { return {total, 0, 0, good, total - good, durationMs}; }

struct PhaseRig : EngineRig {
  // The settings file is written before make() builds the engine over the given review source, so
  // the tracker flag is in place when start() runs.
  explicit PhaseRig(AnkiReviewSource* anki = nullptr, bool ankiTracker = false) : EngineRig({}, nullptr) {
    FocusConfig config;
    config.ankiTrackerEnabled = ankiTracker;
    EXPECT_TRUE(ConfigStore(StoragePaths::settingsFile()).write(config));
    make({}, anki);
    engine->start();
  }
  // Starts a block and runs the clock to its end.
  void runStudyBlock() {
    // Toggle starts a study block, and 1500 s of fake clock is exactly the 25-minute block, so the
    // deadline fires inside advance().
    engine->toggle();
    clock.advance(1500 * 1000);
  }
  // Returns the raw bytes, so a test can compare the whole file, not only parsed fields.
  QByteArray runtime() const { return read(StoragePaths::runtimeStateFile()); }
};

// Study blocks and breaks of one minute.
struct MinuteRig : EngineRig {
  // One-minute phases make a study or break end arrive after 60 s of fake clock, which keeps the
  // crash and limit tests short.
  MinuteRig() {
    FocusConfig config;
    config.studyMinutes = 1;
    config.breakMinutes = 1;
    EXPECT_TRUE(ConfigStore(StoragePaths::settingsFile()).write(config));
    make();
    engine->start();
  }
};

TEST(EndOfStudy, CountsWritesShowsAndStartsTheBreakAfterOk) {
  PhaseRig rig;
  rig.native.foreground = {.processName = "game.exe", .title = "Game"};
  rig.runStudyBlock();

  ASSERT_EQ(rig.host.dialogs.size(), 1u);
  EXPECT_EQ(rig.host.dialogs[0].title, QStringLiteral("Session complete"));
  EXPECT_EQ(rig.host.dialogs[0].lines,
            (QStringList{"Nice work.", "Most distracting today: Game (24m 50s).", "Press OK to start your break."}));
  EXPECT_EQ(rig.host.dialogs[0].message(),
            QStringLiteral("Nice work.\n\nMost distracting today: Game (24m 50s).\n\nPress OK to start your break."));
  // Between the deadline and OK the flow is in progress but the timer is stopped, so remaining
  // time no longer falls.
  EXPECT_TRUE(rig.engine->completionInProgress());
  EXPECT_FALSE(rig.engine->running());
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Study session complete. Waiting for your paw tap."));
  EXPECT_EQ(rig.engine->stats().appStudyBlocks(), 1);
  EXPECT_EQ(rig.engine->stats().allTime().focusSeconds, 1500);
  EXPECT_EQ(rig.engine->stats().lastBlock().warnings, rig.engine->guard().sessionWarnings());
  EXPECT_EQ(distractionValue(rig.engine->stats().appDistractions(), "Game"), 1490 * 1000);
  ASSERT_EQ(rig.service.dayCounts.size(), 1u);
  EXPECT_TRUE(rig.service.dayCounts[0] == (FocusCounts{.seconds = 1500,
                                                        .studyBlocks = 1,
                                                        .warnings = rig.engine->guard().sessionWarnings(),
                                                        .recoveries = 0}));

  // The files say the block is over: a stopped study phase at 0.
  const auto state = parseJson(rig.runtime());
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["mode"], "study");
  EXPECT_EQ((*state)["remaining"], 0);
  EXPECT_EQ((*state)["running"], false);
  const auto totals = parseJson(EngineRig::read(StoragePaths::allTimeStatsFile()));
  ASSERT_TRUE(totals);
  EXPECT_EQ((*totals)["focus_seconds"], 1500);
  // The daily file is keyed by the fake clock's local date and written with two-space indentation.
  EXPECT_EQ(EngineRig::read(StoragePaths::dailyFocusFile()), "{\n  \"2026-03-07\": 1500\n}");

  // The finish sound repeats every 3 s while the dialog is open.
  const auto finishSounds = [&] { return std::count(rig.native.sounds.begin(), rig.native.sounds.end(), "assets/cat-meow.wav"); };
  EXPECT_EQ(finishSounds(), 1);
  // The first sound plays at the deadline. Another 9000 ms adds three repeats at 3 s each, for 4
  // in all.
  rig.clock.advance(9000);
  EXPECT_EQ(finishSounds(), 4);
  EXPECT_EQ(rig.host.dialogs.size(), 1u);  // the clock keeps ticking but starts no second flow

  // OK hands the profile step to the host once and reports one session end to the service before
  // the break starts.
  rig.host.pressOk();
  EXPECT_EQ(rig.host.pendingProfileCalls, 1);
  EXPECT_EQ(rig.service.ends, std::vector<bool>{false});
  EXPECT_FALSE(rig.engine->completionInProgress());
  EXPECT_EQ(rig.engine->mode(), TimerMode::focusBreak);
  EXPECT_TRUE(rig.engine->running());
  EXPECT_EQ(rig.engine->remaining(), 300);
  // A break keeps no review start time, so the next block's Anki query starts fresh.
  EXPECT_FALSE(rig.engine->ankiSessionStartMs());
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Break started. Quorbi Focus is resting with you."));
  EXPECT_EQ(rig.service.starts.back().mode, QStringLiteral("break"));
  EXPECT_EQ(rig.service.starts.back().durationSeconds, 300);
  // Once the dialog is closed, nothing repeats the sound: 9 more seconds add none.
  rig.clock.advance(9000);
  EXPECT_EQ(finishSounds(), 4);
  EXPECT_EQ((*parseJson(rig.runtime()))["mode"], "focusBreak");
}

// A file that still shows the deadline that ended (a write of the end that did not reach it, or
// a writer that had not seen it) ends no second phase, also after OK.
TEST(EndOfStudy, TheEndedDeadlineEndsNoSecondPhase) {
  MinuteRig rig;
  rig.engine->toggle();
  // This snapshot is the file as written while the block ran, with its deadline still in the
  // future.
  const QByteArray running = EngineRig::read(StoragePaths::runtimeStateFile());
  rig.clock.advance(60 * 1000 + 200);
  ASSERT_EQ(rig.host.dialogs.size(), 1u);
  // Each round rewrites the stale running file, lets the engine see it, presses OK and ticks
  // again. Three rounds check that the already-ended deadline is never taken for a new one, before
  // or after the break begins.
  for (int ok = 0; ok < 3; ++ok) {
    EngineRig::write(StoragePaths::runtimeStateFile(), running);
    rig.clock.advance(1000);
    rig.host.pressOk();
    rig.clock.advance(1000);
  }
  EXPECT_EQ(rig.host.dialogs.size(), 1u);
  EXPECT_EQ(rig.engine->stats().allTime().studyBlocks, 1);
}

TEST(EndOfStudy, TopDistractionLine) {
  // The top entry is the largest in milliseconds, and every other entry with time counts as an
  // "other": here 1, and 2 with C.
  EXPECT_EQ(topDistractionLine({{"A", 30000}, {"B", 120000}}),
            QStringLiteral("Most distracting today: B (2m), plus 1 other."));
  EXPECT_EQ(topDistractionLine({{"A", 30000}, {"B", 120000}, {"C", 500}}),
            QStringLiteral("Most distracting today: B (2m), plus 2 others."));
  // A zero entry is not counted among the others. Half a second is shown as 1s, so sub-second time
  // rounds up.
  EXPECT_EQ(topDistractionLine({{"A", 0}, {"B", 500}}), QStringLiteral("Most distracting today: B (1s)."));
  // A map with no time at all, or no entries, gives no line, and the dialog omits it.
  EXPECT_EQ(topDistractionLine({{"A", 0}}), std::nullopt);
  EXPECT_EQ(topDistractionLine({}), std::nullopt);
}

TEST(EndOfStudy, AnkiSummaryFallbackAndFailure) {
  struct Case {
    const char* name;
    std::vector<AnkiStatsResult> answers;
    QString line;
    qint64 total;
    size_t minuteRequests;
  };
  // Each case lists the scripted answers in request order, the expected dialog line, the review
  // total expected in both the all-time and the app stats, and how many fallback queries by
  // minutes should happen.
  const Case cases[] = {
      {"reviews since the block start", {stats(3, 2, 90000)}, stats(3, 2, 90000).summary(), 3, 0},
      {"only the last minutes find them", {AnkiReviewStats{}, stats(2, 2, 60000)}, stats(2, 2, 60000).summary(), 2, 1},
      {"nothing reviewed", {AnkiReviewStats{}, AnkiReviewStats{}}, AnkiReviewStats{}.summary(), 0, 1},
      {"the request fails", {std::unexpected(QStringLiteral("HTTP 500: boom"))},
       QStringLiteral("AnkiConnect stats were unavailable: HTTP 500: boom"), 0, 0},
      {"the fallback fails", {AnkiReviewStats{}, std::unexpected(QStringLiteral("x"))},
       QStringLiteral("AnkiConnect stats were unavailable: x"), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAnki anki;
    anki.answers.assign(c.answers.begin(), c.answers.end());
    PhaseRig rig(&anki, true);
    rig.runStudyBlock();
    ASSERT_EQ(rig.host.dialogs.size(), 1u);
    EXPECT_EQ(rig.host.dialogs[0].lines.at(1), c.line);
    EXPECT_EQ(rig.engine->stats().allTime().anki.total, c.total);
    EXPECT_EQ(rig.engine->stats().appAnki().total, c.total);
    ASSERT_EQ(anki.sinceCalls.size(), 1u);
    // The start-time query reaches 5000 ms before the block's recorded start, and that start is
    // still readable until OK clears it.
    EXPECT_EQ(anki.sinceCalls[0], *rig.engine->ankiSessionStartMs() - 5000);
    EXPECT_EQ(anki.minuteCalls.size(), c.minuteRequests);
    if (c.minuteRequests) {
      // The fallback asks for 26 minutes for this 25-minute block. It happens only after an empty
      // first answer; a failed first answer goes straight to the unavailable line.
      EXPECT_EQ(anki.minuteCalls[0], 26);
    }
  }
}

TEST(EndOfStudy, AStalledAnkiPeerStillEndsTheBlockAtTheDeadline) {
  // An empty script never calls back, so only the engine's own deadline can finish the flow.
  ScriptedAnki anki;  // never answers
  PhaseRig rig(&anki, true);
  rig.runStudyBlock();
  EXPECT_TRUE(rig.engine->completionInProgress());
  EXPECT_TRUE(rig.host.dialogs.empty());
  // 200 ms short of kAnkiDeadlineMs, the dialog still waits. At the deadline, the unavailable line
  // fills the Anki slot and the block is still counted.
  rig.clock.advance(FocusEngine::kAnkiDeadlineMs - 200);
  EXPECT_TRUE(rig.host.dialogs.empty());
  rig.clock.advance(200);
  ASSERT_EQ(rig.host.dialogs.size(), 1u);
  EXPECT_EQ(rig.host.dialogs[0].lines.at(1),
            QStringLiteral("AnkiConnect stats were unavailable: AnkiConnect did not answer within 10 s."));
  EXPECT_TRUE(anki.lastContext.isNull());  // the abandoned requests were cancelled
  EXPECT_EQ(rig.engine->stats().allTime().studyBlocks, 1);
  rig.host.pressOk();
  EXPECT_FALSE(rig.engine->completionInProgress());
  EXPECT_TRUE(rig.engine->running());
}

TEST(EndOfStudy, ARealClientAgainstASilentPeerIsCutOffAtTheDeadline) {
  FakeAnkiServer server;
  server.handler = [](const auto&) { return FakeAnkiServer::Reply::silence(); };
  AnkiConnectClient client(QStringLiteral("127.0.0.1"), server.port(), 6);
  PhaseRig rig(&client, true);
  rig.runStudyBlock();
  // qWaitFor spins the real event loop until the request reaches the server. The fake clock only
  // then jumps past the deadline, so the cut-off hits a request in flight.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }, 5000));
  EXPECT_TRUE(rig.host.dialogs.empty());
  rig.clock.advance(FocusEngine::kAnkiDeadlineMs);
  ASSERT_EQ(rig.host.dialogs.size(), 1u);
  EXPECT_TRUE(rig.host.dialogs[0].lines.at(1).startsWith(QStringLiteral("AnkiConnect stats were unavailable: ")));
  // The waiting request is dropped, not left hanging.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.disconnects == 1; }, 5000));
}

TEST(EndOfStudy, NoStepLeavesTheFlowStuck) {
  {
    SCOPED_TRACE("the screen goes away while the dialog is open");
    // Detaching the host ends the flow at once. The sound repeat stops, and a later OK on the old
    // dialog does not start the break.
    PhaseRig rig;
    rig.runStudyBlock();
    rig.engine->detachHost();
    EXPECT_FALSE(rig.engine->completionInProgress());
    const auto sounds = rig.native.sounds.size();
    rig.clock.advance(9000);
    EXPECT_EQ(rig.native.sounds.size(), sounds);
    EXPECT_FALSE(rig.engine->running());
    rig.host.pressOk();  // a late close does nothing
    EXPECT_FALSE(rig.engine->running());
  }
  {
    SCOPED_TRACE("the screen goes away inside the profile step");
    PhaseRig rig;
    std::function<void()> heldDone;
    // The host keeps the profile step's continuation instead of calling it. Calling it after
    // detachHost must not start the break.
    rig.host.onConsumePendingProfile = [&](std::function<void()> done) { heldDone = std::move(done); };
    rig.runStudyBlock();
    rig.host.pressOk();
    EXPECT_TRUE(rig.engine->completionInProgress());
    rig.engine->detachHost();
    EXPECT_FALSE(rig.engine->completionInProgress());
    heldDone();
    EXPECT_FALSE(rig.engine->running());
  }
  {
    SCOPED_TRACE("the session end is never confirmed");
    PhaseRig rig;
    // With ends never confirmed, the flow waits kServiceDeadlineMs and then starts the break
    // anyway.
    rig.service.confirmEnds = false;
    rig.runStudyBlock();
    rig.host.pressOk();
    EXPECT_TRUE(rig.engine->completionInProgress());
    rig.clock.advance(FocusEngine::kServiceDeadlineMs);
    EXPECT_FALSE(rig.engine->completionInProgress());
    EXPECT_EQ(rig.engine->mode(), TimerMode::focusBreak);
    EXPECT_TRUE(rig.engine->running());
  }
  {
    SCOPED_TRACE("a host with accepted guests keeps its session open");
    PhaseRig rig;
    // With accepted guests, OK sends no session end but still reports the break start.
    rig.service.guests = true;
    rig.runStudyBlock();
    rig.host.pressOk();
    EXPECT_TRUE(rig.service.ends.empty());
    EXPECT_EQ(rig.service.starts.back().mode, QStringLiteral("break"));
  }
}

TEST(EndOfBreak, CountsAppliesTheProfileAndStartsTheNextBlockAfterOk) {
  PhaseRig rig;
  rig.runStudyBlock();
  rig.host.pressOk();
  std::vector<std::string> order;
  // Set after the first OK, so only the break end's profile step is recorded. It runs before the
  // second dialog's OK.
  rig.host.onConsumePendingProfile = [&](std::function<void()> done) {
    order.push_back("profile");
    done();
  };
  const auto sounds = rig.native.sounds.size();
  rig.host.animation = true;  // the guard sits out: its idle text would replace the status at once
  // The 300 s break ends. Unlike the study end, its sound plays once and does not repeat while the
  // dialog is open.
  rig.clock.advance(300 * 1000);

  ASSERT_EQ(rig.host.dialogs.size(), 2u);
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Break complete. Waiting for your paw tap."));
  EXPECT_EQ(rig.host.dialogs[1], (CompletionDialog{"Break complete", {"Break complete. Press OK to start your next study block."}}));
  EXPECT_EQ(order, std::vector<std::string>{"profile"});
  // Two ends: one after the study block's OK, one at the break's end.
  EXPECT_EQ(rig.service.ends, (std::vector<bool>{false, false}));
  EXPECT_EQ(rig.native.sounds.size(), sounds + 1);  // once, no repeat
  rig.clock.advance(9000);
  EXPECT_EQ(rig.native.sounds.size(), sounds + 1);
  EXPECT_EQ(rig.engine->stats().appBreaks(), 1);
  EXPECT_TRUE(rig.service.dayCounts.back() == FocusCounts{.breaks = 1});
  // Before OK, the file already shows the next study block, full at 1500 s and stopped.
  const auto state = parseJson(rig.runtime());
  EXPECT_EQ((*state)["mode"], "study");
  EXPECT_EQ((*state)["remaining"], 1500);
  EXPECT_EQ((*state)["running"], false);
  EXPECT_EQ((*parseJson(EngineRig::read(StoragePaths::allTimeStatsFile())))["breaks"], 1);

  rig.host.pressOk();
  EXPECT_FALSE(rig.engine->completionInProgress());
  EXPECT_TRUE(rig.engine->running());
  EXPECT_EQ(rig.engine->mode(), TimerMode::study);
  // The new block's review start time is the moment of OK.
  EXPECT_EQ(rig.engine->ankiSessionStartMs(), rig.clock.nowMs());
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Checking your study lane..."));
  EXPECT_EQ(rig.service.starts.back().mode, QStringLiteral("study"));
}

TEST(EndOfPhase, AGuestStopsInMemoryAndLeavesEveryFileAsItWas) {
  PhaseRig rig;
  // Setting a sync host makes this window a guest that follows the state file.
  rig.host.syncHost = "host-1";
  // The guest's runtime state, as the sync wrote it: the host's break ran out.
  const QByteArray file =
      QStringLiteral(R"({"mode":"focusBreak","remaining":300,"running":true,"deadline_at":"%1","anki_session_start_ms":null,"updated_at":"%2"})")
          .arg(EngineRig::iso(rig.clock.nowMs() + 300000), EngineRig::iso(rig.clock.nowMs()))
          .toUtf8();
  // After the 200 ms tick the engine has taken up the written state and runs the host's break.
  EngineRig::write(StoragePaths::runtimeStateFile(), file);
  rig.clock.advance(200);
  EXPECT_TRUE(rig.engine->running());
  rig.native.foreground = {.processName = "game.exe"};
  rig.clock.advance(300 * 1000);

  // A guest ends the break in memory only. It shows a guest dialog instead of the completion
  // dialog, plays no sound, writes no file (the runtime file stays byte for byte), reports no day
  // counts, and brings its own window forward.
  EXPECT_EQ(rig.host.guestDialogs, 1);
  EXPECT_TRUE(rig.host.dialogs.empty());
  EXPECT_TRUE(rig.engine->completionInProgress());
  EXPECT_FALSE(rig.engine->running());
  EXPECT_EQ(rig.engine->remaining(), 0);
  EXPECT_EQ(rig.engine->mode(), TimerMode::focusBreak);
  EXPECT_EQ(rig.runtime(), file);
  EXPECT_FALSE(QFile::exists(StoragePaths::allTimeStatsFile()));
  EXPECT_FALSE(QFile::exists(StoragePaths::dailyFocusFile()));
  EXPECT_TRUE(rig.service.dayCounts.empty());
  EXPECT_EQ(rig.engine->stats().appBreaks(), 0);
  EXPECT_TRUE(rig.native.sounds.empty());
  EXPECT_NE(std::find(rig.native.calls.begin(), rig.native.calls.end(), "bringSelfToForeground"), rig.native.calls.end());

  // Further ticks past the ended deadline open no second guest dialog. Only closing it ends the
  // flow.
  rig.clock.advance(5000);
  EXPECT_EQ(rig.host.guestDialogs, 1);
  rig.host.closeGuestDialog();
  EXPECT_FALSE(rig.engine->completionInProgress());
}

TEST(EndOfPhase, DamagedTotalsAndDailyFilesAreKeptAside) {
  PhaseRig rig;
  // The totals file is cut-off JSON, and the daily file is an array, not an object.
  EngineRig::write(StoragePaths::allTimeStatsFile(), "{\"focus_seconds\": 12");
  EngineRig::write(StoragePaths::dailyFocusFile(), "[1, 2]");
  rig.runStudyBlock();
  const QDir folder(StoragePaths::baseFolder());
  // Each damaged file is moved aside under its name plus a corrupt- suffix, with its bytes
  // unchanged. The new totals hold only this block's 1500 s.
  const QStringList totalsAside = folder.entryList({"vizez_avu_totals.json.corrupt-*"});
  const QStringList dailyAside = folder.entryList({"vizez_avu_daily.json.corrupt-*"});
  ASSERT_EQ(totalsAside.size(), 1);
  ASSERT_EQ(dailyAside.size(), 1);
  EXPECT_EQ(EngineRig::read(folder.filePath(totalsAside[0])), "{\"focus_seconds\": 12");
  EXPECT_EQ(EngineRig::read(folder.filePath(dailyAside[0])), "[1, 2]");
  EXPECT_EQ((*parseJson(EngineRig::read(StoragePaths::allTimeStatsFile())))["focus_seconds"], 1500);
}

// The process dies just before one step of a phase end that changes a file: from there on
// nothing reaches the disk. The next start of the main window finishes the phase end once.
TEST(EndOfPhase, APhaseEndCutShortAnywhereIsFinishedOnceAtTheNextStart) {
  struct Case {
    const char* name;
    bool breakEnd;
    // The journal name appears twice in a phase end: once when it is written and once when it
    // goes.
    const char* diesAt;  // file name of the step
    int occurrence;      // of that file among the phase end's steps
    // Whether the block counts after a restart: dying before the journal leaves nothing to replay,
    // and from the journal on the end is finished.
    bool counted;
  };
  const Case cases[] = {
      {"before the journal", false, "vizez_avu_phase_end.json", 1, false},
      {"before the totals", false, "vizez_avu_totals.json", 1, true},
      {"between the totals and the daily file", false, "vizez_avu_daily.json", 1, true},
      {"before the runtime state", false, "vizez_avu_timer_state.json", 1, true},
      {"before the journal goes", false, "vizez_avu_phase_end.json", 2, true},
      {"a break, before its totals", true, "vizez_avu_totals.json", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MinuteRig rig;
    rig.engine->toggle();
    // For a break end, the study block completes fully first and OK starts the one-minute break.
    // Either way, 59 s plus 1 s then reaches the deadline under the hook.
    if (c.breakEnd) {
      rig.clock.advance(60 * 1000);
      rig.host.pressOk();
    }
    rig.clock.advance(59 * 1000);
    int seen = 0;
    bool dead = false;
    setDataFileStepHook([&](const QString& path) {
      // Once the chosen step is reached, this step and every later one return false, so nothing
      // more reaches the disk, as if the process had died.
      if (!dead && QFileInfo(path).fileName() == QLatin1String(c.diesAt) && ++seen == c.occurrence) dead = true;
      return !dead;
    });
    rig.clock.advance(1000);
    ASSERT_TRUE(dead);
    // The engine is destroyed while the hook still refuses writes, so teardown cannot save
    // anything the crash would have lost.
    rig.engine.reset();
    setDataFileStepHook(nullptr);

    // A break end always has one counted block, the study block that ended cleanly before it.
    const qint64 blocks = c.breakEnd || c.counted ? 1 : 0;
    const qint64 breaks = c.breakEnd ? 1 : 0;
    // A second start after recovery must find no journal and must add nothing again.
    for (int start = 0; start < 2; ++start) {  // exactly once, also after a second start
      rig.make();
      rig.engine->start();
      EXPECT_EQ(rig.engine->stats().allTime().studyBlocks, blocks);
      EXPECT_EQ(rig.engine->stats().allTime().breaks, breaks);
      const auto totals = parseJson(EngineRig::read(StoragePaths::allTimeStatsFile()));
      // A missing totals file counts as 0 focus seconds. Otherwise, each counted one-minute block
      // adds 60.
      EXPECT_EQ(totals ? jsonread::integer(jsonField(*totals, "focus_seconds"), -1) : 0, blocks * 60);
      EXPECT_EQ(EngineRig::read(StoragePaths::dailyFocusFile()), blocks ? QByteArray("{\n  \"2026-03-07\": 60\n}") : QByteArray());
      EXPECT_FALSE(QFile::exists(StoragePaths::phaseEndJournalFile()));
      rig.engine.reset();
    }
  }
}

TEST(EndOfPhase, CountsAtTheLimitsStayThere) {
  MinuteRig rig;
  // study_blocks in the file is above the qint64 maximum, so loading must hold it at the maximum
  // rather than wrap.
  EngineRig::write(StoragePaths::allTimeStatsFile(),
                   R"({"focus_seconds": 9223372036854775807, "study_blocks": 18446744073709551615, "breaks": 9223372036854775807})");
  EngineRig::write(StoragePaths::dailyFocusFile(), R"({"2026-03-07": 9223372036854775807})");
  rig.make();
  rig.engine->start();
  // One study block and one break each add to counts already at the maximum. All stay at qint64
  // max, and so does the day's focus.
  rig.engine->toggle();
  rig.clock.advance(60 * 1000);
  rig.host.pressOk();
  rig.clock.advance(60 * 1000);
  const auto totals = parseJson(EngineRig::read(StoragePaths::allTimeStatsFile()));
  ASSERT_TRUE(totals);
  EXPECT_EQ((*totals)["focus_seconds"], std::numeric_limits<qint64>::max());
  EXPECT_EQ((*totals)["study_blocks"], std::numeric_limits<qint64>::max());
  EXPECT_EQ((*totals)["breaks"], std::numeric_limits<qint64>::max());
  EXPECT_EQ(EngineRig::read(StoragePaths::dailyFocusFile()), "{\n  \"2026-03-07\": 9223372036854775807\n}");
}

TEST(EndOfPhase, ExtremeSettingsRunWithoutOverflow) {
  const QByteArray cases[] = {
      R"({"study_minutes": 9223372036854775807, "break_minutes": 9223372036854775807, "grace_seconds": 9223372036854775807,
          "alert_cooldown_seconds": 9223372036854775807, "anki_tracker_enabled": true})",
      R"({"study_minutes": 25, "grace_seconds": -9223372036854775808, "alert_cooldown_seconds": -9223372036854775808})",
      R"({"study_minutes": -9223372036854775808, "break_minutes": -9223372036854775808, "anki_tracker_enabled": true})",
  };
  for (const QByteArray& settings : cases) {
    SCOPED_TRACE(settings.toStdString());
    ScriptedAnki anki;
    // The first answer has the largest qint64 duration, to test adding review time at the limit.
    anki.answers = {stats(1, 1, std::numeric_limits<qint64>::max()), stats(1, 1, 1)};
    EngineRig rig({}, &anki);
    EngineRig::write(StoragePaths::settingsFile(), settings);
    rig.native.foreground = {.processName = "game.exe", .title = "Game"};
    rig.engine->start();
    rig.engine->toggle();
    rig.clock.advance(30 * 1000);  // guard ticks off task, and a zero-length block ends
    // Only some settings reach a completion dialog within 30 s, so OK is pressed only when one is
    // open. The checks ask only that no value goes negative.
    if (rig.host.closeDialog) {
      rig.host.pressOk();
      rig.clock.advance(1000);
    }
    EXPECT_GE(rig.engine->remaining(), 0);
    EXPECT_GE(rig.engine->stats().allTime().focusSeconds, 0);
  }
}

TEST(EndOfPhase, TotalsAndDailyAreLoadedAtStart) {
  TempHome home;
  home.initStorage();
  EngineRig::write(StoragePaths::allTimeStatsFile(), R"({"focus_seconds": 60, "distractions": {"Game": 1000}})");
  // At start, a widget engine loads totals with their distractions. It keeps the day before the
  // clock's date and drops both the 2025 key and the key that is not a date.
  EngineRig::write(StoragePaths::dailyFocusFile(), R"({"2026-03-06": 60, "2025-01-01": 5, "x": 3})");
  FakeClock clock(localMs(2026, 3, 7, 10, 0));
  FakeStudyService service;
  FakeEngineHost host;
  FocusEngine widget({.isWidget = true}, clock, nullptr, service, nullptr, testContext());
  widget.attachHost(&host);
  widget.start();
  EXPECT_EQ(widget.stats().allTime().focusSeconds, 60);
  EXPECT_EQ(widget.stats().allTime().distractions, (DistractionMap{{"Game", 1000}}));
  EXPECT_EQ(widget.stats().daily(), (DailyFocus{{"2026-03-06", 60}}));
}

}  // namespace
