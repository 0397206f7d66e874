/*
 * Checks how ConfigStore reads a settings JSON file into a FocusConfig and writes one back.
 * Reading is lenient for each value: a wrong kind or a value out of range gives that setting's
 * default, while some kinds are converted. A broken file or a broken profile object makes the
 * whole read give the defaults with one generated profile. The file itself is never changed by
 * reading, and the next write moves it aside first. Writes use a fixed key order and layout, which
 * the tests compare byte for byte, and every setting must survive a write followed by a read.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSet>

#include "core/config/focus_config.h"
#include "hostile_json.h"
#include "temp_home.h"

namespace {

// Each call uses its own TempHome, so no file written by one case is seen by another. The home is
// removed once the config has been read.
FocusConfig readText(const QByteArray& text) {
  TempHome home;
  const QString path = home.root() + "/settings.json";
  TempHome::writeFile(path, text);
  return ConfigStore(path).read();
}

TEST(Settings, LenientValueReaders) {
  // A numeric string is parsed, but a JSON double is not taken as minutes, even when it is whole
  // like 40.0. It falls back to 25, and a true break_minutes falls back to 5. grace_seconds holds
  // values beyond 32 bits, but 18446744073709551615 does not fit a signed 64-bit integer and gives
  // 10.
  EXPECT_EQ(readText(R"({"study_minutes":"40"})").studyMinutes, 40);
  EXPECT_EQ(readText(R"({"study_minutes":40.0})").studyMinutes, 25);
  EXPECT_EQ(readText(R"({"study_minutes":30.5,"break_minutes":true})").breakMinutes, 5);
  EXPECT_EQ(readText(R"({"grace_seconds":99999999999})").graceSeconds, 99999999999);
  EXPECT_EQ(readText(R"({"grace_seconds":18446744073709551615})").graceSeconds, 10);
  // For booleans, a string matches true whatever its case, but not with spaces around it: " true"
  // reads as false. Integers are not taken as booleans. Here 1 and 0 happen to equal the defaults
  // (true and false), and in the odd-values file an integer 0 gives true.
  EXPECT_TRUE(readText(R"({"monitor_enabled":"TRUE"})").monitorEnabled);
  EXPECT_FALSE(readText(R"({"monitor_enabled":" true"})").monitorEnabled);
  EXPECT_TRUE(readText(R"({"monitor_enabled":1})").monitorEnabled);
  EXPECT_FALSE(readText(R"({"minimize_to_widget":0})").minimizeToWidget);
  // An empty list stays empty. A string is not taken as a one-item list, and the result has 17
  // entries. List items are trimmed, empty and blank items are dropped, and the number 5 becomes
  // the text "5".
  EXPECT_TRUE(readText(R"({"allowed_terms":[]})").allowedTerms.isEmpty());
  EXPECT_EQ(readText(R"({"allowed_terms":"pubmed"})").allowedTerms.size(), 17);
  EXPECT_EQ(readText(R"({"allowed_terms":[" a ", "", 5, "  "]})").allowedTerms, QStringList({"a", "5"}));
  // theme_mode is trimmed and then compared case by case with the known names. Any name it does
  // not know, including a wrong case such as "LinenDark", gives "linenLight".
  EXPECT_EQ(readText(R"({"theme_mode":"quorbi"})").themeMode, "linenLight");
  EXPECT_EQ(readText(R"({"theme_mode":" linenDark "})").themeMode, "linenDark");
  EXPECT_EQ(readText(R"({"warning_sound_path":"  "})").warningSoundPath, "assets/piano-alert.wav");
}

TEST(Settings, BadFilesGiveDefaultsWithOneProfile) {
  // Not JSON, a top-level array, empty bytes, or a profile object holding an id, name or
  // share_code of the wrong kind all count as a damaged file. In that case even a valid
  // study_minutes of 40 is dropped.
  for (const QByteArray& text :
       {QByteArray("not json"), QByteArray("[1]"), QByteArray(R"({"profiles":[{"id":5}]})"),
        QByteArray(R"({"profiles":[{"name":["x"]}]})"),
        QByteArray(R"({"study_minutes":40,"profiles":[{"id":"1"},{"share_code":3}]})"), QByteArray()}) {
    SCOPED_TRACE(text.toStdString());
    const FocusConfig c = readText(text);
    FocusConfig expected = FocusConfig::defaults();
    // The generated profile's id is not fixed, so the expected value takes the profile and active
    // id from the result and compares everything else.
    expected.profiles = c.profiles;
    expected.activeProfileId = c.activeProfileId;
    EXPECT_EQ(c, expected);
    ASSERT_EQ(c.profiles.size(), 1);
    EXPECT_EQ(c.profiles[0].name, "Profile 1");
    EXPECT_EQ(c.activeProfileId, c.profiles[0].id);
  }
}

TEST(Settings, Profiles) {
  QByteArray many = R"({"profiles":[)";
  // Ten object profiles with padded names are followed by the non-object 7, and an
  // active_profile_id that matches none of them.
  for (int i = 0; i < 10; ++i) many += QByteArray(i ? "," : "") + R"({"name":" P )" + QByteArray::number(i) + R"( "})";
  many += R"(,7],"active_profile_id":"nope"})";
  const FocusConfig c = readText(many);
  // Only eight profiles are kept and names are trimmed. Profiles without an id get distinct ids,
  // and an unknown active id selects the first profile.
  ASSERT_EQ(c.profiles.size(), 8);
  EXPECT_EQ(c.profiles[0].name, "P 0");
  QSet<QString> ids;
  for (const FocusProfile& p : c.profiles) ids.insert(p.id);
  EXPECT_EQ(ids.size(), 8) << "profiles without an id must still get distinct ids";
  EXPECT_EQ(c.activeProfileId, c.profiles[0].id);

  const FocusConfig named =
      readText(R"({"profiles":[{"id":"1","name":"profile 1"},{"id":"2","name":" Profile 2 ","share_code":" "}],"active_profile_id":"2"})");
  // With two profiles named "profile 1" and " Profile 2 " (different case and surrounding spaces),
  // the next name suggested is "Profile 3".
  EXPECT_EQ(named.suggestedProfileName(), "Profile 3");
  EXPECT_EQ(named.activeProfile()->id, "2");
  // A share code that is only blank is treated as no share code at all.
  EXPECT_FALSE(named.profiles[1].shareCode.has_value());
}

TEST(Settings, ProfileNamesAndTermsAreCutBetweenWholeCharacters) {
  const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");  // joined, 5 units
  const QString accented = QString::fromUtf8("e\xCC\x81");
  const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x9A");
  struct Case {
    QString typed, kept;
  };
  // Names are limited to 20 UTF-16 units and cut only between whole characters. 19 n plus the
  // two-unit emoji makes 21, so the emoji is dropped, while 18 plus the emoji makes exactly 20 and
  // is kept. The two-unit accented e goes as a whole. The five-unit family goes with 17 n (22
  // units), but fits with 15 n, so only the final x is cut.
  const Case names[] = {
      {QString(19, QLatin1Char('n')) + emoji, QString(19, QLatin1Char('n'))},
      {QString(18, QLatin1Char('n')) + emoji, QString(18, QLatin1Char('n')) + emoji},
      {QString(19, QLatin1Char('n')) + accented, QString(19, QLatin1Char('n'))},
      {QString(17, QLatin1Char('n')) + family, QString(17, QLatin1Char('n'))},
      {QString(15, QLatin1Char('n')) + family + "x", QString(15, QLatin1Char('n')) + family},
  };
  for (const Case& c : names) {
    FocusProfile p;
    p.name = c.typed;
    EXPECT_EQ(p.withinLimits("Profile").name, c.kept) << c.typed.toStdString();
  }
  FocusProfile p;
  // Terms follow the same rule with a limit of 100 units: 99 t plus two units and 98 t plus five
  // units both go over, and each loses its whole last character.
  p.allowedTerms = {QString(99, QLatin1Char('t')) + emoji, QString(98, QLatin1Char('t')) + family};
  EXPECT_EQ(p.withinLimits("Profile").allowedTerms, QStringList({QString(99, QLatin1Char('t')), QString(98, QLatin1Char('t'))}));
}

TEST(Settings, WrittenFileBytes) {
  TempHome home;
  FocusConfig c = FocusConfig::defaults();
  c.allowedTerms = {};
  c.alwaysAllowedTitlePatterns = {"add"};
  c.alwaysAllowedProcesses = {};
  c.allowedProcesses = {"a.exe"};
  FocusProfile p;
  p.id = "1700000000000";
  p.name = "Deep \"work\"";
  p.studyMinutes = 50;
  p.breakMinutes = 10;
  FocusProfile shared = p;
  shared.id = "1700000000001";
  shared.allowedTerms = {"x"};
  shared.shareCode = "prof-abc234";
  c.profiles = {p, shared};
  c.activeProfileId = p.id;
  const QString path = home.root() + "/s.json";
  // A write lays out every key in a fixed order with two-space indents and empty lists as [].
  // Quotes inside text are escaped, and share_code is left out when a profile has none.
  ASSERT_TRUE(ConfigStore(path).write(c));
  const QByteArray expected = R"({
  "study_minutes": 25,
  "break_minutes": 5,
  "grace_seconds": 10,
  "alert_cooldown_seconds": 8,
  "monitor_enabled": true,
  "monitor_with_pomodoro": true,
  "minimize_to_widget": false,
  "anki_tracker_enabled": false,
  "warning_sound_path": "assets/piano-alert.wav",
  "session_sound_path": "assets/cat-meow.wav",
  "max_sound_size_mb": 25,
  "background_path": "",
  "always_allowed_processes": [],
  "always_allowed_title_patterns": [
    "add"
  ],
  "allowed_processes": [
    "a.exe"
  ],
  "allowed_terms": [],
  "theme_mode": "linenLight",
  "quorbi_mode": false,
  "previous_background_path": "",
  "smart_context_enabled": false,
  "smart_context_fields": [
    "medicine"
  ],
  "profiles": [
    {
      "id": "1700000000000",
      "name": "Deep \"work\"",
      "study_minutes": 50,
      "break_minutes": 10,
      "allowed_terms": []
    },
    {
      "id": "1700000000001",
      "name": "Deep \"work\"",
      "study_minutes": 50,
      "break_minutes": 10,
      "allowed_terms": [
        "x"
      ],
      "share_code": "prof-abc234"
    }
  ],
  "active_profile_id": "1700000000000"
})";
  EXPECT_EQ(TempHome::readFile(path), expected);
  // Reading the written file gives back the same config, generated-looking ids and escaped name
  // included.
  EXPECT_EQ(ConfigStore(path).read(), c);
}

// A file read and written back: every key under its own name and reader, in the file's order.
TEST(Settings, FileReadAndWrittenBack) {
  // Every key away from its default, in the form the app writes: it comes back byte for byte.
  const QByteArray everyKey = R"({
  "study_minutes": 50,
  "break_minutes": 12,
  "grace_seconds": 30,
  "alert_cooldown_seconds": 3,
  "monitor_enabled": false,
  "monitor_with_pomodoro": false,
  "minimize_to_widget": true,
  "anki_tracker_enabled": true,
  "warning_sound_path": "/sounds/bell.wav",
  "session_sound_path": "/sounds/gong.mp3",
  "max_sound_size_mb": 7,
  "background_path": "/pictures/sea.png",
  "always_allowed_processes": [
    "code.exe"
  ],
  "always_allowed_title_patterns": [],
  "allowed_processes": [
    "zotero.exe",
    "obsidian.exe"
  ],
  "allowed_terms": [
    "histology"
  ],
  "theme_mode": "linenDark",
  "quorbi_mode": true,
  "previous_background_path": "/pictures/old.png",
  "smart_context_enabled": true,
  "smart_context_fields": [
    "law",
    "medicine"
  ],
  "profiles": [
    {
      "id": "1700000000000",
      "name": "Deep",
      "study_minutes": 90,
      "break_minutes": 15,
      "allowed_terms": [
        "pubmed"
      ],
      "share_code": "prof-abc234"
    },
    {
      "id": "1700000000001",
      "name": "Light",
      "study_minutes": 20,
      "break_minutes": 4,
      "allowed_terms": []
    }
  ],
  "active_profile_id": "1700000000001"
})";
  // Wrong kinds, values out of range, an unknown key and a missing one ("anki_tracker_enabled").
  const QByteArray oddValues = R"({"volume": 3,
  "study_minutes": " 40 ", "break_minutes": 7.5, "grace_seconds": true, "alert_cooldown_seconds": -3,
  "monitor_enabled": "yes", "monitor_with_pomodoro": 0, "minimize_to_widget": "TRUE",
  "warning_sound_path": "  ", "session_sound_path": 5, "max_sound_size_mb": 18446744073709551615,
  "background_path": null, "always_allowed_processes": "code.exe",
  "always_allowed_title_patterns": [" review ", "", 3], "allowed_processes": {"a": 1}, "allowed_terms": [],
  "theme_mode": "LinenDark", "quorbi_mode": "true", "previous_background_path": false,
  "smart_context_enabled": 1, "smart_context_fields": "law",
  "profiles": [7, {"id": " 1700000000002 ", "name": "", "study_minutes": "50", "break_minutes": 2.5,
                   "allowed_terms": "x", "share_code": null, "extra": 1}, "p"],
  "active_profile_id": 1700000000002})";
  // Expected result of reading oddValues and writing it back. " 40 " is trimmed to 40, while 7.5,
  // true and the huge integer give their defaults. A string other than true gives false, and 0
  // gives the default true. Numbers and false become text ("5", "false"), and null gives "". Lists
  // in the wrong form give their default lists. Inside the profile, 7, "p" and "extra" are
  // dropped, the id is trimmed, and an empty name becomes "Profile". "50" becomes 50 and 2.5 gives
  // 5, the term string gives [], and a null share code gives none. The numeric active id matches
  // the text id.
  const QByteArray oddValuesWritten = R"({
  "study_minutes": 40,
  "break_minutes": 5,
  "grace_seconds": 10,
  "alert_cooldown_seconds": -3,
  "monitor_enabled": false,
  "monitor_with_pomodoro": true,
  "minimize_to_widget": true,
  "anki_tracker_enabled": false,
  "warning_sound_path": "assets/piano-alert.wav",
  "session_sound_path": "5",
  "max_sound_size_mb": 25,
  "background_path": "",
  "always_allowed_processes": [
    "anki*.exe"
  ],
  "always_allowed_title_patterns": [
    "review",
    "3"
  ],
  "allowed_processes": [
    "anki.exe",
    "chrome.exe",
    "msedge.exe",
    "firefox.exe",
    "brave.exe"
  ],
  "allowed_terms": [],
  "theme_mode": "linenLight",
  "quorbi_mode": true,
  "previous_background_path": "false",
  "smart_context_enabled": false,
  "smart_context_fields": [
    "medicine"
  ],
  "profiles": [
    {
      "id": "1700000000002",
      "name": "Profile",
      "study_minutes": 50,
      "break_minutes": 5,
      "allowed_terms": []
    }
  ],
  "active_profile_id": "1700000000002"
})";
  struct Case {
    const char* name;
    QByteArray file, written;
  };
  for (const Case& c : {Case{"every key", everyKey, everyKey}, Case{"odd values", oddValues, oddValuesWritten}}) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const ConfigStore store(home.root() + "/s.json");
    TempHome::writeFile(store.file, c.file);
    // The file is read and its config written straight back, so the bytes compared below show
    // exactly what reading kept and changed.
    ASSERT_TRUE(store.write(store.read()));
    EXPECT_EQ(TempHome::readFile(store.file), c.written);
  }
}

// Each setting at a value other than its default goes through a write and a read, under its own
// key, alone and with all the others.
TEST(Settings, EverySettingKeepsAValueOtherThanItsDefault) {
  TempHome home;
  const ConfigStore store(home.root() + "/s.json");
  FocusProfile first;
  first.id = "1700000000000";
  first.name = "Profile 1";
  FocusConfig base = FocusConfig::defaults();  // as a file without settings reads
  base.profiles = {first};
  base.activeProfileId = first.id;
  FocusProfile deep = first;
  deep.id = "1700000000001";
  deep.name = "Deep";
  deep.studyMinutes = 50;
  deep.breakMinutes = 10;
  deep.allowedTerms = {"pubmed"};
  deep.shareCode = "prof-abc234";

  struct Case {
    const char* key;
    std::function<void(FocusConfig&)> set;
  };
  const std::vector<Case> cases{
      {"study_minutes", [](FocusConfig& c) { c.studyMinutes = 50; }},
      {"break_minutes", [](FocusConfig& c) { c.breakMinutes = 12; }},
      {"grace_seconds", [](FocusConfig& c) { c.graceSeconds = 30; }},
      {"alert_cooldown_seconds", [](FocusConfig& c) { c.alertCooldownSeconds = 3; }},
      {"monitor_enabled", [](FocusConfig& c) { c.monitorEnabled = false; }},
      {"monitor_with_pomodoro", [](FocusConfig& c) { c.monitorWithPomodoro = false; }},
      {"minimize_to_widget", [](FocusConfig& c) { c.minimizeToWidget = true; }},
      {"anki_tracker_enabled", [](FocusConfig& c) { c.ankiTrackerEnabled = true; }},
      {"warning_sound_path", [](FocusConfig& c) { c.warningSoundPath = "/sounds/bell.wav"; }},
      {"session_sound_path", [](FocusConfig& c) { c.sessionSoundPath = "/sounds/gong.mp3"; }},
      {"max_sound_size_mb", [](FocusConfig& c) { c.maxSoundSizeMb = 7; }},
      {"background_path", [](FocusConfig& c) { c.backgroundPath = "/pictures/sea.png"; }},
      {"always_allowed_processes", [](FocusConfig& c) { c.alwaysAllowedProcesses = {"code.exe"}; }},
      {"always_allowed_title_patterns", [](FocusConfig& c) { c.alwaysAllowedTitlePatterns = {"review"}; }},
      {"allowed_processes", [](FocusConfig& c) { c.allowedProcesses = {"zotero.exe", "obsidian.exe"}; }},
      {"allowed_terms", [](FocusConfig& c) { c.allowedTerms = {"histology"}; }},
      {"theme_mode", [](FocusConfig& c) { c.themeMode = "linenDark"; }},
      {"quorbi_mode", [](FocusConfig& c) { c.quorbiMode = true; }},
      {"previous_background_path", [](FocusConfig& c) { c.previousBackgroundPath = "/pictures/old.png"; }},
      {"smart_context_enabled", [](FocusConfig& c) { c.smartContextEnabled = true; }},
      {"smart_context_fields", [](FocusConfig& c) { c.smartContextFields = {"law", "engineering"}; }},
      {"profiles", [&](FocusConfig& c) { c.profiles.append(deep); }},
      {"active_profile_id",
       [&](FocusConfig& c) {
         c.profiles.append(deep);
         c.activeProfileId = deep.id;
       }},
  };
  ASSERT_TRUE(store.write(base));
  // The file as written with all defaults, kept so each case can check that its own key really
  // changed on disk.
  const Json baseFile = *parseJson(TempHome::readFile(store.file));
  FocusConfig all = base;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    FocusConfig changed = base;
    c.set(changed);
    // Guards each case's setter: a setter that changes nothing would make the checks below pass
    // for nothing.
    ASSERT_NE(changed, base);
    ASSERT_TRUE(store.write(changed));
    EXPECT_EQ(store.read(), changed);
    const Json file = *parseJson(TempHome::readFile(store.file));
    // The changed value must appear under the key named by the case, not under some other key.
    EXPECT_NE(file.at(c.key), baseFile.at(c.key));
    // The "active_profile_id" case also appends the deep profile. Applying the "profiles" case to
    // the combined config as well would add deep twice, with a repeated id.
    if (std::string_view(c.key) != "profiles") c.set(all);
  }
  ASSERT_TRUE(store.write(all));
  EXPECT_EQ(store.read(), all);
}

TEST(Settings, DamagedFileIsPreservedBeforeTheNextWrite) {
  TempHome home;
  const QString path = home.root() + "/s.json";
  TempHome::writeFile(path, R"({"profiles":[{"id":5}], "study_minutes": 90)");
  const ConfigStore store(path);
  FocusConfig c = store.read();
  EXPECT_EQ(TempHome::readFile(path), R"({"profiles":[{"id":5}], "study_minutes": 90)") << "reading rewrites nothing";
  // The first write after reading the damaged file moves it aside unchanged and then writes the
  // defaults in its place.
  ASSERT_TRUE(store.write(c));
  const QStringList aside = QDir(home.root()).entryList({"s.json.corrupt-*"});
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(TempHome::readFile(home.root() + "/" + aside[0]), R"({"profiles":[{"id":5}], "study_minutes": 90)");
  // A valid file is simply replaced.
  ASSERT_TRUE(store.write(c));
  // The file now on disk is valid, so this write sets nothing aside and the count stays at one.
  EXPECT_EQ(QDir(home.root()).entryList({"s.json.corrupt-*"}).size(), 1);
}

TEST(Settings, HostileFilesGiveTheDefaultsAndStayAsTheyAre) {
  TempHome home;
  const QString path = home.root() + "/s.json";
  const QByteArray good = R"({"study_minutes": 40})";
  TempHome::writeFile(path, good);
  ASSERT_EQ(ConfigStore(path).read().studyMinutes, 40);
  // Each hostile variant replaces the good file at the same path, so a stale value of 40 would
  // show up as a failure.
  for (const HostileText& c : hostileVariants(good)) {
    SCOPED_TRACE(c.name);
    TempHome::writeFile(path, c.bytes);
    const FocusConfig config = ConfigStore(path).read();
    // 25 is the default study length, not the 40 of the good file, so nothing of the variant was
    // taken.
    EXPECT_EQ(config.studyMinutes, 25);
    EXPECT_EQ(config.profiles.size(), 1u);
    EXPECT_EQ(TempHome::readFile(path), c.bytes);
  }
}

TEST(Settings, WriteFailureReachesTheCaller) {
  TempHome home;
  // The write does not create the missing parent folders, and the failure is returned as false.
  EXPECT_FALSE(ConfigStore(home.root() + "/missing/folder/s.json").write(FocusConfig::defaults()));
}

}  // namespace
