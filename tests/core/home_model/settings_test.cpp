// The home screen's settings and profiles against a real engine on a temporary data folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>

#include "core/home_model/home_settings.h"
#include "core/home_model/profile_sharing.h"
#include "engine_rig.h"
#include "fake_profile_sharing.h"

namespace {

// A later modification time than any write of this second.
void bumpModificationTime(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
}

// SettingsRig adds to EngineRig a fake sharing service and HomeSettings, and collects every toast
// in order. The host callbacks route controller syncs and the phase-end profile hand-off to the
// settings object. engine->start() comes last, so any callback it triggers already reaches the
// settings object.
struct SettingsRig : EngineRig {
  FakeProfileSharing sharing;
  // sharing is declared before settings, so it already exists when settings takes its address.
  HomeSettings settings{*engine, &sharing};
  std::vector<QString> toasts;

  SettingsRig() {
    settings.showMessage = [this](const QString& t) { toasts.push_back(t); };
    host.onSyncControllers = [this] { settings.syncControllers(); };
    // The host's completion callback runs only after consumePendingProfile, so the engine
    // continues the phase end with the queued profile already in the config.
    host.onConsumePendingProfile = [this](std::function<void()> done) {
      settings.consumePendingProfile();
      done();
    };
    engine->start();
  }
  // Each call reads the settings file afresh, so the checks see what was written rather than what
  // the engine holds in memory.
  FocusConfig file() const { return ConfigStore(StoragePaths::settingsFile()).read(); }
  qint64 storedRemaining() const {
    // This parses the runtime state file and takes its remaining field; the dereference assumes
    // the file parses.
    return (*parseJson(read(StoragePaths::runtimeStateFile())))["remaining"].get<qint64>();
  }
  QString lastToast() const { return toasts.empty() ? QString() : toasts.back(); }
  // Profiles "Deep" (50/10) and "Light" (15/3) after the first one, which is active.
  void addProfiles() {
    ASSERT_TRUE(settings.saveProfile({"deep", "Deep", 50, 10, {"pubmed"}, {}}));
    ASSERT_TRUE(settings.saveProfile({"light", "Light", 15, 3, {}, {}}));
  }
  QString activeId() const { return engine->config().activeProfileId; }
  // A study block runs to its end and OK is pressed: the break starts.
  void finishBlock() {
    // remaining() is in seconds and the clock in milliseconds, so this jumps 400 ms past the
    // block's end; with 1500 seconds left it advances 1 500 400 ms.
    clock.advance(engine->remaining() * 1000 + 400);
    host.pressOk();
  }
};

TEST(HomeSettingsSave, SavesTheFormAndRestartsOnlyAStoppedStudyPhase) {
  struct Case {
    bool running;
    TimerMode mode;
    bool restarts;
  };
  // A stopped study phase restarts at the new length, 40 minutes giving 2400 seconds. A running
  // study or a paused break keeps the remaining time it had.
  for (const Case c : {Case{false, TimerMode::study, true}, Case{true, TimerMode::study, false},
                       Case{false, TimerMode::focusBreak, false}}) {
    // The running flag fills the tens digit of the trace number and the mode the units.
    SCOPED_TRACE(int(c.running) * 10 + int(c.mode));
    SettingsRig rig;
    // Reaching a paused break takes a start, a finished block and a second toggle.
    if (c.mode == TimerMode::focusBreak) {
      rig.engine->toggle();
      rig.finishBlock();
      rig.engine->toggle();  // pause the break
    } else if (c.running) {
      rig.engine->toggle();
    }
    // Ten seconds pass so that a running timer has moved off its full length, which lets the check
    // tell a restart from no restart.
    rig.clock.advance(10000);
    const qint64 before = rig.engine->remaining();
    // Fields hold raw text. Saving trims the study value and the sound path and drops blank terms,
    // as the checks on the file show.
    rig.settings.fields.study = " 40 ";
    rig.settings.fields.warningSound = " bell.wav ";
    rig.settings.pendingTerms = {" uworld ", ""};
    ASSERT_TRUE(rig.settings.saveSettings());
    EXPECT_EQ(rig.lastToast(), "Settings saved.");
    EXPECT_EQ(rig.engine->config().studyMinutes, 40);
    EXPECT_EQ(rig.engine->remaining(), c.restarts ? 2400 : before);
    EXPECT_EQ(rig.storedRemaining(), c.restarts ? 2400 : before) << "the widget reads the new time from the file";
    EXPECT_EQ(rig.file().studyMinutes, 40);
    EXPECT_EQ(rig.file().warningSoundPath, "bell.wav");
    EXPECT_EQ(rig.file().allowedTerms, QStringList{"uworld"});
    // The window's own save is not read back as an outside change.
    const int syncs = rig.host.syncControllerCalls;
    rig.clock.advance(4000);
    EXPECT_EQ(rig.host.syncControllerCalls, syncs);
  }
}

TEST(HomeSettingsSave, RefusedFormsAndFailedWritesKeepTheOverlayOpen) {
  SettingsRig rig;
  // 2.5 fails the whole-number rule, so nothing is applied and the break keeps its 5 minutes.
  rig.settings.fields.breakLength = "2.5";
  EXPECT_FALSE(rig.settings.saveSettings());
  EXPECT_EQ(rig.lastToast(), kWholeNumbersMessage);
  EXPECT_EQ(rig.engine->config().breakMinutes, 5);

  rig.settings.fields.breakLength = "7";
  rig.toasts.clear();
  {
    // Writes fail only while BrokenDataFolder is alive; the scope ends it before the file is read
    // back.
    BrokenDataFolder broken;
    EXPECT_FALSE(rig.settings.saveSettings());
  }
  EXPECT_TRUE(rig.toasts.empty()) << "no \"Settings saved.\" after a failed write";
  EXPECT_EQ(rig.engine->config().breakMinutes, 7) << "the values stay in memory";
  EXPECT_EQ(rig.file().breakMinutes, 5);
}

// The settings poll reads a switch's write (and another process's) back into the open overlay:
// the fields the user edited keep what was typed, the others follow the file, and Save saves it.
TEST(HomeSettingsSave, WritesReadBackKeepWhatWasTypedAndSaveSavesIt) {
  // The order matters. The timer runs and the overlay holds typed, unsaved values before the guard
  // switch writes the file, so the poll that follows must not overwrite those values.
  SettingsRig rig;
  rig.engine->toggle();
  rig.settings.openCustomize();
  rig.settings.fields.study = "50";  // pending, not saved
  rig.settings.pendingTerms.removeAll("pubmed");
  // setGuard writes at once, unlike the form fields, so the file already shows the monitor off.
  ASSERT_TRUE(rig.settings.setGuard(false));
  EXPECT_EQ(rig.engine->status(), "Pomodoro only. Focus nudges are off until Focus Guard is back on.");
  EXPECT_FALSE(rig.file().monitorEnabled);
  // 2.1 seconds lets the settings poll read the switch's write.
  rig.clock.advance(2100);
  EXPECT_EQ(rig.settings.fields.study, "50");
  EXPECT_FALSE(rig.settings.pendingTerms.contains("pubmed"));

  // The other process writes the settings file: the untouched fields follow.
  FocusConfig other = rig.file();
  other.graceSeconds = 42;
  other.warningSoundPath = "other.wav";
  other.studyMinutes = 30;
  ASSERT_TRUE(ConfigStore(StoragePaths::settingsFile()).write(other));
  bumpModificationTime(StoragePaths::settingsFile());
  rig.clock.advance(2100);
  EXPECT_EQ(rig.settings.fields.grace, "42");
  EXPECT_EQ(rig.settings.fields.warningSound, "other.wav");
  EXPECT_EQ(rig.settings.fields.study, "50");

  // One save combines the typed study, the removed term, the outside grace and the switch's
  // monitor state.
  ASSERT_TRUE(rig.settings.saveSettings());
  EXPECT_EQ(rig.lastToast(), "Settings saved.");
  EXPECT_EQ(rig.file().studyMinutes, 50);
  EXPECT_EQ(rig.file().graceSeconds, 42);
  EXPECT_FALSE(rig.file().allowedTerms.contains("pubmed"));
  EXPECT_FALSE(rig.file().monitorEnabled);

  // The next opening starts from the saved settings; an outside change of an untouched list shows.
  rig.settings.fields.study = "70";
  // openCustomize reloads the fields from the saved settings, so the unsaved 70 gives way to 50,
  // and the untouched terms list then follows the outside write.
  rig.settings.openCustomize();
  EXPECT_EQ(rig.settings.fields.study, "50");
  other = rig.file();
  other.allowedTerms = {"law"};
  ASSERT_TRUE(ConfigStore(StoragePaths::settingsFile()).write(other));
  bumpModificationTime(StoragePaths::settingsFile());
  rig.clock.advance(2100);
  EXPECT_EQ(rig.settings.pendingTerms, QStringList{"law"});
}

TEST(HomeSettingsSave, QuorbiModeKeepsTheTypedBackgroundForLater) {
  SettingsRig rig;
  FocusConfig dark = rig.engine->config();
  dark.themeMode = "linenDark";
  rig.engine->setConfig(dark);
  // The typed background is trimmed and kept aside even though it was never saved; entering the
  // mode clears both the file's background and the field and sets the light theme.
  rig.settings.fields.background = "  /pics/sea.png ";
  ASSERT_TRUE(rig.settings.setQuorbiMode(true));
  EXPECT_EQ(rig.file().previousBackgroundPath, "/pics/sea.png");
  EXPECT_EQ(rig.file().backgroundPath, "");
  EXPECT_EQ(rig.file().themeMode, "linenLight");
  EXPECT_EQ(rig.settings.fields.background, "");
  // Leaving the mode brings the kept path back into both the file and the field, while the theme
  // set on entry stays.
  ASSERT_TRUE(rig.settings.setQuorbiMode(false));
  EXPECT_EQ(rig.file().backgroundPath, "/pics/sea.png");
  EXPECT_EQ(rig.settings.fields.background, "/pics/sea.png");
  EXPECT_EQ(rig.file().themeMode, "linenLight") << "the earlier dark choice is not restored";

  // Toggling medicine empties the list, so it was on before; toggling law then adds it.
  ASSERT_TRUE(rig.settings.toggleContextField("medicine"));
  EXPECT_TRUE(rig.file().smartContextFields.isEmpty());
  ASSERT_TRUE(rig.settings.toggleContextField("law"));
  EXPECT_EQ(rig.file().smartContextFields, QStringList{"law"});
}

TEST(HomeSettingsProfiles, AChoiceWhileRunningIsQueuedUntilTheEndOfThePhase) {
  SettingsRig rig;
  rig.addProfiles();
  const QString first = rig.activeId();
  rig.engine->toggle();
  // While the timer runs, a selection is only queued: the toast names the queued profile and the
  // active id stays the first.
  rig.settings.selectProfile("deep");
  EXPECT_EQ(rig.settings.pendingProfileId(), "deep");
  EXPECT_EQ(rig.lastToast(), "Deep profile queued \u2014 applies at the next session.");
  EXPECT_EQ(rig.activeId(), first);
  EXPECT_EQ(profile_rules::pillLabel(rig.engine->config(), rig.settings.pendingProfileId()), "\u2192 Deep");
  rig.settings.selectProfile("light");  // a later choice replaces the earlier
  EXPECT_EQ(rig.settings.pendingProfileId(), "light");

  // Choosing the active profile cancels the queue without a toast.
  const size_t toasts = rig.toasts.size();
  rig.settings.selectProfile(first);
  EXPECT_FALSE(rig.settings.pendingProfileId());
  EXPECT_EQ(rig.toasts.size(), toasts);

  rig.settings.selectProfile("deep");
  // At the block's end the queued profile becomes active before the break starts, so the break
  // takes Deep's 10 minutes, 600 seconds.
  rig.finishBlock();
  EXPECT_EQ(rig.activeId(), "deep");
  EXPECT_FALSE(rig.settings.pendingProfileId());
  EXPECT_EQ(rig.engine->config().breakMinutes, 10);
  EXPECT_EQ(rig.engine->mode(), TimerMode::focusBreak);
  EXPECT_EQ(rig.engine->remaining(), 600) << "the break runs at the queued profile's length";
  EXPECT_EQ(rig.file().activeProfileId, "deep");

  // A choice during the break applies at its end.
  rig.settings.selectProfile("light");
  // Running the break out is enough here: the switch to Light applies without an OK press, giving
  // 15 minutes, 900 seconds.
  rig.clock.advance(600 * 1000 + 400);
  EXPECT_EQ(rig.activeId(), "light");
  EXPECT_EQ(rig.engine->remaining(), 15 * 60);
}

TEST(HomeSettingsProfiles, StoppedSwitchesApplyAtOnceAndResetRestoresTheProfile) {
  SettingsRig rig;
  rig.addProfiles();
  // When stopped, a selection applies at once, and Light's 15 minutes reach both memory and the
  // timer file as 900 seconds.
  rig.settings.selectProfile("light");
  EXPECT_EQ(rig.lastToast(), "Switched to Light.");
  EXPECT_EQ(rig.engine->remaining(), 900);
  EXPECT_EQ(rig.storedRemaining(), 900);

  // The Timer tab's length lasts until Reset brings the profile's back.
  rig.settings.openCustomize();
  rig.settings.fields.study = "33";
  ASSERT_TRUE(rig.settings.saveSettings());
  EXPECT_EQ(rig.engine->remaining(), 33 * 60);
  // Reset re-applies the active profile, replacing the Timer tab's 33 with Light's 15.
  rig.engine->reset();
  EXPECT_EQ(rig.engine->config().studyMinutes, 15);
  EXPECT_EQ(rig.engine->remaining(), 900);
}

TEST(HomeSettingsProfiles, SavingTheActiveProfileWhileStoppedWritesTheTimerFile) {
  SettingsRig rig;
  const QString id = rig.activeId();
  // The editor is filled from the active profile; false as the second argument of saveFromEditor
  // saves an existing profile, while true creates a new one.
  ProfileEditorFields f = ProfileEditorFields::of(rig.engine->config().activeProfile(), rig.engine->config());
  f.study = "45";
  ASSERT_TRUE(rig.settings.saveFromEditor(f, false));
  // The first profile is named "Profile 1", which the toast repeats before "profile saved.".
  EXPECT_EQ(rig.lastToast(), "Profile 1 profile saved.");
  EXPECT_EQ(rig.engine->remaining(), 2700);
  EXPECT_EQ(rig.storedRemaining(), 2700);
  rig.clock.advance(1000);  // the next read of the timer file keeps the new length
  EXPECT_EQ(rig.engine->remaining(), 2700);

  // While the timer runs, only the stored profile changes; the end of the phase brings it in.
  rig.engine->toggle();
  f.study = "20";
  ASSERT_TRUE(rig.settings.saveFromEditor(f, false));
  EXPECT_EQ(rig.lastToast(), "Profile 1 updated \u2014 applies at the next session.");
  EXPECT_EQ(rig.engine->config().studyMinutes, 45);
  EXPECT_EQ(rig.file().profiles[0].studyMinutes, 20);
  // The phase end brings the stored 20 into the config without changing which profile is active.
  rig.finishBlock();
  EXPECT_EQ(rig.engine->config().studyMinutes, 20);
  EXPECT_EQ(rig.activeId(), id);
}

TEST(HomeSettingsProfiles, DeletingAndTheLimitOfEight) {
  SettingsRig rig;
  rig.addProfiles();
  rig.engine->toggle();
  rig.settings.selectProfile("deep");
  ASSERT_TRUE(rig.settings.deleteFromEditor("deep", "Deep"));
  EXPECT_EQ(rig.lastToast(), "Deep profile deleted.");
  EXPECT_FALSE(rig.settings.pendingProfileId()) << "deleting the queued profile clears the queue";
  EXPECT_EQ(rig.file().profiles.size(), 2);
  const QString active = rig.activeId();
  // Deleting the active id still returns true, but the profile stays.
  ASSERT_TRUE(rig.settings.deleteProfile(active));
  EXPECT_EQ(rig.file().profiles.size(), 2) << "the active profile stays";

  // Two profiles remain, so six creations bring the count to eight; the seventh creation is then
  // refused and writes nothing.
  for (int i = 0; i < 6; ++i) {
    ProfileEditorFields f = ProfileEditorFields::of(nullptr, rig.engine->config());
    ASSERT_TRUE(rig.settings.saveFromEditor(f, true));
  }
  EXPECT_EQ(rig.lastToast(), "Profile 7 profile created.");
  EXPECT_EQ(rig.file().profiles.size(), 8);
  EXPECT_FALSE(rig.settings.saveFromEditor(ProfileEditorFields::of(nullptr, rig.engine->config()), true));
  EXPECT_EQ(rig.file().profiles.size(), 8);
}

TEST(HomeSettingsProfiles, AFailedWriteAtThePhaseEndLetsTheFlowGoOn) {
  SettingsRig rig;
  rig.addProfiles();
  rig.engine->toggle();
  rig.settings.selectProfile("deep");
  // Running past the block's end opens the completion dialog; OK is then pressed while the data
  // folder is broken.
  rig.clock.advance(rig.engine->remaining() * 1000 + 400);
  ASSERT_TRUE(rig.host.closeDialog);
  {
    BrokenDataFolder broken;
    rig.host.pressOk();
    // The phase change does not wait on the write: the break runs, the queued profile is active in
    // memory and the completion step has finished.
    EXPECT_EQ(rig.engine->mode(), TimerMode::focusBreak);
    EXPECT_TRUE(rig.engine->running()) << "the break starts although the settings could not be written";
    EXPECT_EQ(rig.activeId(), "deep");
    EXPECT_FALSE(rig.engine->completionInProgress());
  }
  // Once the folder works again, Reset stops the timer at the deep profile's 50 minutes, 3000
  // seconds.
  rig.engine->reset();  // Reset goes through the same step
  EXPECT_FALSE(rig.engine->running());
  EXPECT_EQ(rig.engine->remaining(), 50 * 60);
}

TEST(HomeSettingsStats, ResetSessionStartsTheAnkiCountOnlyInsideABlock) {
  SettingsRig rig;
  rig.engine->resetStatsSession();
  EXPECT_FALSE(rig.engine->ankiSessionStartMs()) << "no block yet: the next one counts from its own start";
  rig.engine->toggle();
  rig.clock.advance(60000);
  // Inside a running block the reset stamps the current clock time in memory and in the runtime
  // state file.
  rig.engine->resetStatsSession();
  EXPECT_EQ(rig.engine->ankiSessionStartMs(), rig.clock.nowMs());
  const auto stored = parseJson(rig.read(StoragePaths::runtimeStateFile()));
  EXPECT_EQ((*stored)["anki_session_start_ms"], rig.clock.nowMs());
  rig.finishBlock();
  rig.engine->resetStatsSession();
  EXPECT_FALSE(rig.engine->ankiSessionStartMs()) << "in the break no block is in progress";
  EXPECT_EQ(rig.engine->stats().lastBlock(), FocusStatsSnapshot{});
}

TEST(HomeSettingsSharing, PublishUnpublishAndImport) {
  SettingsRig rig;
  rig.addProfiles();
  QObject dialog;
  // The editor starts from the profile at index 1, Deep, and then gets a 30-letter name that is
  // never saved.
  ProfileEditorFields f = ProfileEditorFields::of(&rig.engine->config().profiles[1], rig.engine->config());
  f.name = QString(30, 'n');
  std::optional<QString> code;
  // publish applies the editor's rules before sending, so the 30 letters go out cut to 20. The
  // returned code is stored on the profile while the stored name stays.
  rig.settings.publish(f, &dialog, [&](std::optional<QString> c) { code = c; });
  ASSERT_TRUE(code);
  EXPECT_EQ(rig.sharing.published.value(*code).name, QString(20, 'n')) << "published by the editor's rules";
  EXPECT_EQ(rig.file().profiles[1].shareCode, code);
  EXPECT_EQ(rig.file().profiles[1].name, "Deep") << "the unsaved name is published, not stored";

  bool unshared = false;
  // unpublish clears the stored share code once the service agrees.
  rig.settings.unpublish("deep", *code, &dialog, [&](bool ok) { unshared = ok; });
  EXPECT_TRUE(unshared);
  EXPECT_EQ(rig.lastToast(), "Profile unpublished.");
  EXPECT_FALSE(rig.file().profiles[1].shareCode);

  // With refusePublish set, the fake refuses with that reason; the toast shows it after a fixed
  // prefix and the callback gets no code.
  rig.sharing.refusePublish = "Sign in to share a profile.";
  code.reset();
  bool answered = false;
  rig.settings.publish(f, &dialog, [&](std::optional<QString> c) { answered = true, code = c; });
  EXPECT_TRUE(answered);
  EXPECT_FALSE(code);
  EXPECT_EQ(rig.lastToast(), "Couldn't publish profile: Sign in to share a profile.");

  // An answer after the editor closed still stores the code, without touching the editor.
  rig.sharing.refusePublish.reset();
  // With answerAtOnce false the fake holds the reply until release(). The dialog object is
  // destroyed first, so the callback tied to it never runs, while the code is still written to the
  // file.
  rig.sharing.answerAtOnce = false;
  auto closed = std::make_unique<QObject>();
  bool called = false;
  rig.settings.publish(f, closed.get(), [&](std::optional<QString>) { called = true; });
  closed.reset();
  rig.sharing.release();
  EXPECT_FALSE(called);
  EXPECT_TRUE(rig.file().profiles[1].shareCode);
}

TEST(HomeSettingsSharing, ImportAddsOrReplacesWithinTheEditorsRules) {
  SettingsRig rig;
  rig.addProfiles();
  // The preview arrives raw. The name is trimmed and cut to 20 characters, a study of 0 becomes 1,
  // the break of 99999 is kept and blank terms are dropped, while the toast quotes the name as it
  // arrived.
  SharedProfilePreview preview{"Bob", "  A shared profile named too long  ", 0, 99999, {" anatomy ", ""}};
  ASSERT_TRUE(rig.settings.importProfile(preview, std::nullopt));
  EXPECT_EQ(rig.lastToast(), "Imported \"  A shared profile named too long  \".");
  const FocusProfile imported = rig.file().profiles.back();
  EXPECT_EQ(imported.name, "A shared profile nam");
  EXPECT_EQ(imported.studyMinutes, 1);
  EXPECT_EQ(imported.breakMinutes, 99999) << "no cap of a day";
  EXPECT_EQ(imported.allowedTerms, QStringList{"anatomy"});
  EXPECT_NE(rig.activeId(), imported.id) << "an import does not become active by itself";

  // Replacing the active profile makes the import active at once; the queued one leaves the queue.
  rig.engine->toggle();
  rig.settings.selectProfile("deep");
  const QString active = rig.activeId();
  // The second argument names the profile to replace. Replacing the active one applies the import
  // at once, so the study of 40 and the term x reach the config and the form.
  ASSERT_TRUE(rig.settings.importProfile({"Bob", "Swap", 40, 8, {"x"}}, active));
  const FocusConfig c = rig.file();
  EXPECT_EQ(c.profiles[0].name, "Swap");
  EXPECT_EQ(c.activeProfileId, c.profiles[0].id);
  EXPECT_EQ(c.studyMinutes, 40);
  EXPECT_EQ(rig.settings.pendingTerms, QStringList{"x"});
  ASSERT_TRUE(rig.settings.importProfile({"Bob", "Over", 40, 8, {}}, QString("deep")));
  EXPECT_FALSE(rig.settings.pendingProfileId());
  // An unknown target id is refused and adds nothing, leaving four profiles.
  EXPECT_FALSE(rig.settings.importProfile({"Bob", "Gone", 40, 8, {}}, QString("nobody")));
  EXPECT_EQ(rig.file().profiles.size(), 4);

  // A length beyond what the timer holds is refused with its reason; the dialog stays.
  EXPECT_FALSE(rig.settings.importProfile({"Bob", "Endless", 25, FocusProfile::kMaxMinutes + 1, {}}, std::nullopt));
  EXPECT_EQ(rig.lastToast(), kPhaseTooLongMessage);
  ProfileEditorFields endless = ProfileEditorFields::of(nullptr, rig.engine->config());
  endless.study = "99999999999";
  rig.toasts.clear();
  EXPECT_FALSE(rig.settings.saveFromEditor(endless, true));
  EXPECT_EQ(rig.lastToast(), kPhaseTooLongMessage);
  EXPECT_EQ(rig.file().profiles.size(), 4);

  // Signed out, beginImport refuses before any lookup and asks the user to sign in.
  rig.sharing.isSignedIn = false;
  EXPECT_FALSE(rig.settings.beginImport());
  EXPECT_EQ(rig.lastToast(), "Sign in to import profiles.");
}

// ProfileImportState keeps only the answer to its latest lookup, and lookup() trims the code
// before asking.
TEST(ProfileImportLookup, OnlyTheLatestCodesAnswerIsShown) {
  FakeProfileSharing sharing;
  sharing.published.insert("prof-first", {"Ann", "First", 25, 5, {}});
  sharing.published.insert("prof-second", {"Ann", "Second", 50, 10, {"a"}});
  sharing.answerAtOnce = false;
  QObject dialog;
  ProfileImportState state;
  int changes = 0;
  // busy stays true until the latest lookup is answered.
  state.lookup("  prof-first \n", sharing, &dialog, [&] { ++changes; });
  EXPECT_EQ(sharing.lookups.back(), "prof-first") << "the code is trimmed";
  EXPECT_TRUE(state.busy);
  state.lookup("prof-second", sharing, &dialog, [&] { ++changes; });
  sharing.release(1);  // the later code answers first
  ASSERT_TRUE(state.preview);
  EXPECT_EQ(state.preview->name, "Second");
  EXPECT_FALSE(state.busy);
  sharing.release();  // the earlier answer arrives late and is dropped
  EXPECT_EQ(state.preview->name, "Second");

  state.lookup("prof-none", sharing, &dialog, [&] { ++changes; });
  sharing.release();
  EXPECT_FALSE(state.preview) << "a look-up that finds nothing removes the earlier preview";
  EXPECT_EQ(state.error, "No profile found with that code.");
  // A blank code fails at once with a prompt, so the count of lookups stays at three.
  state.lookup("   ", sharing, &dialog, [&] { ++changes; });
  EXPECT_EQ(state.error, "Paste a profile share code (prof-\u2026).");
  EXPECT_EQ(sharing.lookups.size(), 3u) << "an empty code asks nothing";
}

}  // namespace
