/*
 * Checks StoragePaths: the fixed file names inside the data folder, and the error raised when it
 * is used before ensureInitialized(). It also checks the one-time copy of older files into the
 * data folder, and the clean-up of temporaries left behind by interrupted writes. Migration
 * compares the data folder, the working directory and a legacy folder under APPDATA, and keeps the
 * copy with the newest modification time. Tests change file ages with setAge and name files
 * relative to the working directory to act as the working-directory copies.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/config/storage_paths.h"
#include "temp_home.h"

namespace {

// Sets only the modification time, to the given number of seconds before now. A failed ASSERT here
// only returns from this helper, not from the test.
void setAge(const QString& path, qint64 secondsAgo) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}

TEST(StoragePaths, GetterBeforeInitialisationIsAStateError) {
  TempHome home;
  try {
    (void)StoragePaths::settingsFile();
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    // The getter throws std::logic_error with this exact message instead of returning a path.
    EXPECT_STREQ(e.what(), "StoragePaths used before ensureInitialized() \u2014 call it from main() before runApp.");
  }
}

TEST(StoragePaths, FilesLiveInTheDataFolder) {
  TempHome home;
  home.initStorage();
  EXPECT_EQ(StoragePaths::baseFolder(), home.dataFolder());
  EXPECT_TRUE(QDir(home.dataFolder()).exists());
  EXPECT_EQ(StoragePaths::settingsFile(), home.dataFolder() + "/vizez_avu_settings.json");
  EXPECT_EQ(StoragePaths::notesFile(), home.dataFolder() + "/vizez_avu_notes.json");
  EXPECT_EQ(StoragePaths::allTimeStatsFile(), home.dataFolder() + "/vizez_avu_totals.json");
  EXPECT_EQ(StoragePaths::dailyFocusFile(), home.dataFolder() + "/vizez_avu_daily.json");
  EXPECT_EQ(StoragePaths::runtimeStateFile(), home.dataFolder() + "/vizez_avu_timer_state.json");
  EXPECT_EQ(StoragePaths::widgetBoundsFile(), home.dataFolder() + "/vizez_avu_widget_bounds.json");
}

TEST(StoragePaths, MigrationKeepsTheNewestCopy) {
  TempHome home;
  const QString legacy = home.root() + "/roaming/com.quorbifocus/quorbi_focus/QuorbiFocus";
  const QString base = home.dataFolder();
  // Points APPDATA into the temporary root, so the legacy folder above is where migration looks.
  qputenv("APPDATA", QFile::encodeName(home.root() + "/roaming"));

  // settings: base newest; notes: working folder newer than base, legacy newest of all;
  // totals: only in the legacy folder; daily: legacy older than base.
  TempHome::writeFile(base + "/vizez_avu_settings.json", "base");
  TempHome::writeFile("vizez_avu_settings.json", "cwd");
  setAge("vizez_avu_settings.json", 100);
  TempHome::writeFile(base + "/vizez_avu_notes.json", "base");
  setAge(base + "/vizez_avu_notes.json", 300);
  TempHome::writeFile("vizez_avu_notes.json", "cwd");
  setAge("vizez_avu_notes.json", 200);
  TempHome::writeFile(legacy + "/vizez_avu_notes.json", "legacy");
  setAge(legacy + "/vizez_avu_notes.json", 100);
  TempHome::writeFile(legacy + "/vizez_avu_totals.json", "legacy");
  TempHome::writeFile(base + "/vizez_avu_daily.json", "base");
  TempHome::writeFile(legacy + "/vizez_avu_daily.json", "legacy");
  setAge(legacy + "/vizez_avu_daily.json", 100);

  // Worked ages: for settings, the base copy is new and the working-directory copy is 100 s old,
  // so base stays. For notes, base is 300 s, the working directory 200 s and legacy 100 s old, so
  // legacy wins. Totals exist only in legacy and are copied. Daily's legacy copy is 100 s older
  // than base, so base stays.
  home.initStorage();
  EXPECT_EQ(TempHome::readFile(base + "/vizez_avu_settings.json"), "base");
  EXPECT_EQ(TempHome::readFile(base + "/vizez_avu_notes.json"), "legacy");
  EXPECT_EQ(TempHome::readFile(base + "/vizez_avu_totals.json"), "legacy");
  EXPECT_EQ(TempHome::readFile(base + "/vizez_avu_daily.json"), "base");
  // A copy keeps its source's time, so the next start copies nothing again.
  EXPECT_EQ(QFileInfo(base + "/vizez_avu_notes.json").lastModified(),
            QFileInfo(legacy + "/vizez_avu_notes.json").lastModified());
  // A file that exists in no source is not created.
  EXPECT_FALSE(QFileInfo::exists(base + "/vizez_avu_timer_state.json"));
}

TEST(StoragePaths, EmptyAppDataSkipsTheLegacyPassAndSecondCallDoesNothing) {
  TempHome home;
  // With APPDATA empty, no legacy folder is searched at all.
  qputenv("APPDATA", "");
  home.initStorage();
  TempHome::writeFile("vizez_avu_settings.json", "late");
  StoragePaths::ensureInitialized();
  // A second ensureInitialized() does not run migration again, so the working-directory file
  // written later is not copied.
  EXPECT_FALSE(QFileInfo::exists(StoragePaths::settingsFile()));
}

TEST(StoragePaths, CopyIntoTheSameFileChangesNothing) {
  TempHome home;
  TempHome::writeFile("same.json", "x");
  // A relative and an absolute path name the same file here. The copy must notice this, because
  // removing the target before copying would destroy the only copy.
  StoragePaths::copyIfNewer("same.json", QDir::currentPath() + "/same.json");
  EXPECT_EQ(TempHome::readFile("same.json"), "x");
}


TEST(StoragePaths, StaleTemporariesOfInterruptedWritesAreCleanedAtStart) {
  struct File {
    QString name;
    QByteArray bytes;
    qint64 age = 0;  // seconds
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    QByteArray totals;      // afterwards; empty: missing
    QStringList remaining;  // the folder's other files afterwards
  };
  const QString t = "vizez_avu_totals.json";
  const QByteArray old = R"({"focus_seconds": 60})", newer = R"({"focus_seconds": 120})";
  // A temporary is the file's name plus a dot and six characters. One that parses and is newer
  // than the file replaces it, and every other temporary is removed. A damaged file is set aside
  // before it is replaced. Names with other suffixes, and temporaries of files outside the data
  // set, are left alone.
  const Case cases[] = {
      {"a complete newer temporary takes the file's place", {{t, old, 100}, {t + ".Ab12Cd", newer, 10}}, newer, {}},
      {"an older one goes", {{t, old, 100}, {t + ".Ab12Cd", newer, 200}}, old, {}},
      {"a cut-short one goes", {{t, old, 100}, {t + ".Ab12Cd", newer.left(9), 10}}, old, {}},
      {"one without its file becomes the file", {{t + ".Ab12Cd", newer, 10}}, newer, {}},
      {"the newest complete one wins",
       {{t, old, 100}, {t + ".aaaaaa", R"({"focus_seconds": 90})", 50}, {t + ".bbbbbb", newer, 10}, {t + ".cccccc", "{", 1}},
       newer,
       {}},
      {"a damaged file is kept aside first", {{t, "[[", 100}, {t + ".Ab12Cd", newer, 10}}, newer, {t + ".corrupt-*"}},
      {"other names are left alone",
       {{t, old, 100}, {t + ".corrupt-1700000000000", "x", 10}, {t + ".bak", "x", 10}, {t + ".Ab12Cd9", "{}", 10},
        {"notes.json.Ab12Cd", "{}", 10}},
       old,
       {t + ".Ab12Cd9", t + ".bak", t + ".corrupt-1700000000000", "notes.json.Ab12Cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.initStorage();
    const QDir folder(StoragePaths::baseFolder());
    for (const File& f : c.files) {
      TempHome::writeFile(folder.filePath(f.name), f.bytes);
      setAge(folder.filePath(f.name), f.age);
    }
    StoragePaths::recoverStaleTemporaries();
    EXPECT_EQ(TempHome::readFile(StoragePaths::allTimeStatsFile()), c.totals);
    QStringList others = folder.entryList(QDir::Files);
    others.removeOne(t);
    others.sort();
    QStringList expected;
    // Each pattern is expanded against the folder, so "corrupt-*" matches whatever suffix the
    // aside copy actually got.
    for (const QString& pattern : c.remaining) expected << folder.entryList({pattern});
    expected.sort();
    EXPECT_EQ(others, expected);
  }
}

}  // namespace
