// The Focus Guard's tick and its text helpers.

#include <gtest/gtest.h>

#include "core/engine/focus_guard.h"
#include "engine_rig.h"

namespace {

// The guard treats the game window as off task and the Anki deck window as on task.
const ForegroundInfo kGame{.processName = "game.exe", .title = "Game"};
const ForegroundInfo kAnki{.processName = "anki.exe", .title = "Deck"};

// A running study block in the main window; the guard looks every half second.
struct GuardRig : EngineRig {
  // The guard's grace and cooldown are written to the settings file before start, then toggle
  // starts a study block.
  explicit GuardRig(qint64 grace = 10, qint64 cooldown = 8) {
    FocusConfig config;
    config.graceSeconds = grace;
    config.alertCooldownSeconds = cooldown;
    EXPECT_TRUE(ConfigStore(StoragePaths::settingsFile()).write(config));
    engine->start();
    engine->toggle();
  }
  // Runs the clock to the guard's next look.
  void nextLook() { clock.advance(FocusEngine::kMonitorIntervalMs); }
  const FocusGuard& guard() const { return engine->guard(); }
};

// Counted from the first look, the countdown shows whole seconds left, rounded up. At 0.5 s it
// still reads 10s, at 1.0 s it reads 9s, and at 9.5 s it reads 1s.
TEST(Guard, GraceCountdownThenNudge) {
  GuardRig rig(10);
  rig.native.foreground = kGame;
  rig.nextLook();  // the spell starts
  EXPECT_EQ(rig.engine->status(), QStringLiteral("10s left before a reminder for game.exe - Game"));
  rig.nextLook();  // half a second is not a whole one
  EXPECT_EQ(rig.engine->status(), QStringLiteral("10s left before a reminder for game.exe - Game"));
  rig.nextLook();
  EXPECT_EQ(rig.engine->status(), QStringLiteral("9s left before a reminder for game.exe - Game"));
  rig.clock.advance(8500);  // 9.5 s away
  EXPECT_EQ(rig.engine->status(), QStringLiteral("1s left before a reminder for game.exe - Game"));
  EXPECT_TRUE(rig.native.sounds.empty());
  EXPECT_TRUE(rig.guard().sessionDistractions().empty());
  // At 10 s the nudge, sound and warnings come together. Only this tick's 500 ms is recorded as
  // distraction.
  rig.nextLook();  // 10 whole seconds
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Gentle nudge: come back from game.exe - Game"));
  EXPECT_EQ(rig.native.sounds, std::vector<std::string>{"assets/piano-alert.wav"});
  EXPECT_EQ(rig.guard().sessionWarnings(), 1);
  EXPECT_EQ(rig.guard().appWarnings(), 1);
  EXPECT_EQ(distractionValue(rig.guard().sessionDistractions(), "Game"), 500);
}

TEST(Guard, GraceZeroNudgesAndWarnsOnTheFirstTick) {
  GuardRig rig(0);
  rig.native.foreground = kGame;
  rig.nextLook();
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Gentle nudge: come back from game.exe - Game"));
  EXPECT_EQ(rig.guard().sessionWarnings(), 1);
  EXPECT_EQ(rig.native.sounds.size(), 1u);
}

// awayMs is the time from the first off-task look to the look that sees Anki. Leaving before the
// grace runs out counts a recovery; at 10000 ms the nudge has already fired, so none is counted.
TEST(Guard, RecoveryCountsOnlyInsideTheGrace) {
  struct Case {
    qint64 awayMs;
    qint64 recoveries;
  };
  for (const Case c : {Case{4000, 1}, Case{9500, 1}, Case{10000, 0}, Case{12000, 0}}) {
    SCOPED_TRACE(c.awayMs);
    GuardRig rig(10);
    rig.native.foreground = kGame;
    rig.nextLook();
    // The first look already took one interval, so the clock runs the rest of awayMs before the
    // switch.
    rig.clock.advance(c.awayMs - FocusEngine::kMonitorIntervalMs);
    rig.native.foreground = kAnki;
    rig.nextLook();
    EXPECT_EQ(rig.guard().sessionRecoveries(), c.recoveries);
    EXPECT_EQ(rig.guard().appRecoveries(), c.recoveries);
    EXPECT_EQ(rig.engine->status(), QStringLiteral("Settled in: anki.exe - Deck"));
    EXPECT_FALSE(rig.guard().offTask());
  }
}

// With grace 0, every off-task tick adds 500 ms: 60 ticks give 30000 ms. The 8 s cooldown spaces
// the four warnings at 0, 8, 16 and 24 s.
TEST(Guard, CooldownSpacesTheWarningsAndEveryOffTaskTickAddsHalfASecond) {
  GuardRig rig(0, 8);
  rig.native.foreground = {.processName = "chrome.exe", .title = "Video", .url = "https://www.video.example/watch?v=1"};
  int rebuilds = 0;
  QObject::connect(rig.engine.get(), &FocusEngine::stateChanged, [&] { ++rebuilds; });
  std::vector<qint64> warnedAt;
  for (int i = 0; i < 60; ++i) {  // 30 s away
    const qint64 before = rig.guard().sessionWarnings();
    rig.nextLook();
    if (rig.guard().sessionWarnings() > before) warnedAt.push_back(i * 500);
  }
  EXPECT_EQ(warnedAt, (std::vector<qint64>{0, 8000, 16000, 24000}));
  EXPECT_EQ(rig.native.sounds.size(), 4u);
  EXPECT_EQ(rig.guard().sessionDistractions(),
            (DistractionMap{{QStringLiteral("Chrome \u00C2\u00B7 video.example"), 30000}}));
  // Only the ticks that changed the status or a counter rebuilt the screen.
  EXPECT_EQ(rebuilds, 4);

  // The cooldown runs across spells: a new spell inside it nudges without a sound.
  rig.native.foreground = kAnki;
  // The last warning was at 24 s. The return to the game comes at 30.5 s, 6.5 s later and still
  // inside the cooldown, so it nudges in text only.
  rig.nextLook();
  rig.native.foreground = kGame;
  rig.nextLook();
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Gentle nudge: come back from game.exe - Game"));
  EXPECT_EQ(rig.native.sounds.size(), 4u);
}

TEST(Guard, SkipsAndIdleStates) {
  GuardRig rig(10);
  rig.native.foreground = kGame;
  // While the host animates, the guard skips its look entirely and queries no window.
  rig.host.animation = true;
  rig.nextLook();
  EXPECT_EQ(rig.native.foregroundQueries, 0);
  rig.host.animation = false;
  rig.nextLook();
  EXPECT_TRUE(rig.guard().offTask());

  // Pausing stops the watch: the spell closes and the idle text shows.
  rig.engine->toggle();
  // After pausing, the look makes no query (still 1), closes the spell and shows the idle text.
  rig.nextLook();
  EXPECT_FALSE(rig.guard().offTask());
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Press Start when you\u2019re ready."));
  EXPECT_EQ(rig.native.foregroundQueries, 1);
}

TEST(Guard, WithoutAPlatformTheBridgeIsReported) {
  TempHome home;
  home.initStorage();
  FakeClock clock(localMs(2026, 3, 7, 10, 0));
  FakeStudyService service;
  FakeEngineHost host;
  // With no native bridge passed, each look reports the missing bridge and counts no warning.
  FocusEngine engine({}, clock, nullptr, service, nullptr, testContext());
  engine.attachHost(&host);
  engine.start();
  engine.toggle();
  clock.advance(FocusEngine::kMonitorIntervalMs);
  EXPECT_EQ(engine.status(), QStringLiteral("Focus bridge is not available on this platform."));
  EXPECT_EQ(engine.guard().sessionWarnings(), 0);
}

TEST(Guard, TheContextCheckAllowsAStudyTitle) {
  GuardRig rig(0);
  FocusConfig config = rig.engine->config();
  config.smartContextEnabled = true;
  // The context check is switched on through setConfig on a running engine, with grace 0. The
  // study-like title is accepted, while the next title is warned at once.
  rig.engine->setConfig(config);
  rig.native.foreground = {.processName = "notepad.exe", .title = "Heart attack warning signs"};
  rig.nextLook();
  EXPECT_EQ(rig.engine->status(), QStringLiteral("Settled in: notepad.exe - Heart attack warning signs"));
  rig.native.foreground = {.processName = "notepad.exe", .title = "Shopping list"};
  rig.nextLook();
  EXPECT_EQ(rig.guard().sessionWarnings(), 1);
}

TEST(GuardText, KeysHostsAndTargets) {
  struct Case {
    ForegroundInfo info;
    const char* key;
    const char* target;
  };
  const QString sep = QStringLiteral(" \u00C2\u00B7 ");
  const Case cases[] = {
      {{.processName = "chrome.exe", .title = "T", .url = "https://www.Example.com:8443/a/b?q=1#frag"},
       "Chrome|example.com", "chrome.exe - Example.com:8443/a/b"},
      {{.processName = "chrome.exe", .title = "  New Tab  ", .url = ""}, "Chrome", "chrome.exe - New Tab"},
      {{.processName = "notepad", .title = ""}, "Notepad", "notepad"},
      {{.processName = "", .title = "x"}, "Unknown", "unknown app - x"},
      {{.processName = "  My Editor.EXE ", .title = "a"}, "My Editor", "  My Editor.EXE  - a"},
      {{.processName = "firefox-esr", .url = "http://news.example.org/"}, "Firefox-esr|news.example.org",
       "firefox-esr - news.example.org/"},
      {{.processName = "chromium", .url = "http://localhost:3000/"}, "Chromium", "chromium - localhost:3000/"},
      // A search typed into the address bar names no site.
      {{.processName = "chromium", .url = "how to study.better"}, "Chromium", "chromium - how to study.better"},
      {{.processName = "chromium", .url = "127.0.0.1:8765/index.html"}, "Chromium|127.0.0.1",
       "chromium - 127.0.0.1:8765/index.html"},
      {{.processName = "game.exe", .url = "https://site.example"}, "Game", "game.exe - site.example"},
      {{.processName = "safari.exe", .url = "https://site.example"}, "Safari", "safari.exe - site.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The | in each expected key is replaced with the separator before comparing.
    EXPECT_EQ(distractionKey(c.info), QString::fromUtf8(c.key).replace("|", sep));
    EXPECT_EQ(windowTarget(c.info), QString::fromUtf8(c.target));
  }
  EXPECT_EQ(windowLabel(cases[2].info), QStringLiteral("Settled in: notepad"));
  // The separator is four UTF-16 units long, the same length as sep above.
  EXPECT_EQ(kDistractionSeparator.size(), 4);

  EXPECT_EQ(hostFromUrl("  "), QString());
  EXPECT_EQ(hostFromUrl("WWW.Docs.Example.com/x"), QStringLiteral("docs.example.com"));
  EXPECT_EQ(hostFromUrl("about:blank"), QString());
  EXPECT_EQ(hostFromUrl("https://a.b#x?y"), QStringLiteral("a.b"));

  const QString longUrl = "https://" + QString(100, QLatin1Char('a'));
  // 108 units after the scheme is stripped become 57 units plus an ellipsis, while 60 units pass
  // whole.
  EXPECT_EQ(prettyUrl(longUrl), QString(57, QLatin1Char('a')) + QStringLiteral("\u2026"));
  EXPECT_EQ(prettyUrl("HTTPS://WWW.A.com"), QStringLiteral("HTTPS://WWW.A.com"));  // lower-case schemes only
  EXPECT_EQ(prettyUrl("http://www.a.com/#top?x"), QStringLiteral("a.com/"));
  EXPECT_EQ(prettyUrl(QString(60, QLatin1Char('b'))), QString(60, QLatin1Char('b')));
}

TEST(GuardText, ALongAddressIsCutBetweenWholeCharacters) {
  const QString a = QStringLiteral("a"), more = QString(10, QLatin1Char('z'));
  const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x9A");                     // a surrogate pair
  const QString accented = QString::fromUtf8("e\xCC\x81");                         // e + combining acute
  const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");  // joined, 8 units
  const QString ell = QStringLiteral("\u2026");
  struct Case {
    QString address, shown;
  };
  // Each address is cut to at most 57 units, at a whole-character boundary. 56 plus a 2-unit pair
  // is 58, so the pair goes, while 55 plus 2 fits. 52 plus 8 units of the joined sequence is 60,
  // so it goes, while 49 plus 8 fits.
  const Case cases[] = {
      {a.repeated(56) + emoji + more, a.repeated(56) + ell},       // the pair would end past 57
      {a.repeated(55) + emoji + more, a.repeated(55) + emoji + ell},  // it ends at 57
      {a.repeated(56) + accented + more, a.repeated(56) + ell},    // the mark would be dropped
      {a.repeated(52) + family + more, a.repeated(52) + ell},      // cut inside the sequence
      {a.repeated(49) + family + more, a.repeated(49) + family + ell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    EXPECT_EQ(prettyUrl("https://" + c.address), c.shown);
  }
}

}  // namespace
