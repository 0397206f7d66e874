/*
 * Checks where StoragePaths puts its files and how its start-up step fills the data folder.
 * Getters throw std::logic_error until ensureInitialized() has run, and after home.initStorage()
 * every file name resolves inside TempHome's data folder. The migration tests set APPDATA with
 * qputenv before initialising, because that variable locates the legacy folder, and they use file
 * modification times to decide which copy wins. Relative names such as "vizez_avu_settings.json"
 * resolve against the working directory, which is one of the places migration reads from.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "storage_paths.h"
#include "temp_home.h"

namespace {

// Opens the file read-write because setFileTime works on an open file; an ASSERT failing here only
// returns from this helper, not from the calling test.
void setAge(const QString& path, qint64 secondsAgo) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}

TEST(StoragePaths, GetterBeforeInitialisationIsAStateError) {
  TempHome home;
  // The getter has to throw, so FAIL() is reached only if it returns normally.
  try {
    (void)StoragePaths::settingsFile();
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    // Compares the whole message, so any change to its wording breaks this test.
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
  // Must come before initStorage(), because the legacy folder is looked up under APPDATA at
  // initialisation.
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

  // Notes trace: base is 300 s old, the working copy 200 s and the legacy copy 100 s, so the
  // legacy copy is newest and replaces the base file; settings and daily keep base because their
  // base copies were written just now.
  home.initStorage();
  EXPECT_EQ(TempHome::readFile(base + "/vizez_avu_settings.json"), "base");
  EXPECT_EQ(TempHome::readFile(base + "/vizez_avu_notes.json"), "legacy");
  EXPECT_EQ(TempHome::readFile(base + "/vizez_avu_totals.json"), "legacy");
  EXPECT_EQ(TempHome::readFile(base + "/vizez_avu_daily.json"), "base");
  // A copy keeps its source's time, so the next start copies nothing again.
  EXPECT_EQ(QFileInfo(base + "/vizez_avu_notes.json").lastModified(),
            QFileInfo(legacy + "/vizez_avu_notes.json").lastModified());
  // No source holds a timer state file, so initialisation creates none.
  EXPECT_FALSE(QFileInfo::exists(base + "/vizez_avu_timer_state.json"));
}

TEST(StoragePaths, EmptyAppDataSkipsTheLegacyPassAndSecondCallDoesNothing) {
  TempHome home;
  qputenv("APPDATA", "");
  // With APPDATA empty the legacy folder is never looked at.
  home.initStorage();
  TempHome::writeFile("vizez_avu_settings.json", "late");
  // The second call must not run migration again, so the settings file written in the working
  // folder after the first call is never copied.
  StoragePaths::ensureInitialized();
  EXPECT_FALSE(QFileInfo::exists(StoragePaths::settingsFile()));
}

// Source and destination name one file through a relative and an absolute path; the copy must
// leave its content intact.
TEST(StoragePaths, CopyIntoTheSameFileChangesNothing) {
  TempHome home;
  TempHome::writeFile("same.json", "x");
  StoragePaths::_copyIfNewer("same.json", QDir::currentPath() + "/same.json");
  EXPECT_EQ(TempHome::readFile("same.json"), "x");
}

}  // namespace
