// The end of a block on a disk that refuses writes: a small tmpfs of the test's own that is full
// or read-only. Nothing is lost or counted twice, the user is told once, and what was held is
// saved once the disk takes it.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "core/config/data_file_saver.h"
#include "engine_rig.h"
#include "small_disk.h"

namespace {

const QByteArray kTenBlocks = R"({"focus_seconds":600,"study_blocks":10})";

qint64 storedBlocks(const QString& path) {
  const auto totals = parseJson(EngineRig::read(path));
  return totals ? jsonread::integer(jsonField(*totals, "study_blocks"), -1) : -1;
}

enum class Failure { full, readOnly };

TEST(FailingDisk, ABlockEndsOnceIsKeptAndIsSavedOnceTheDiskTakesIt) {
  QString why;
  if (!SmallDisk::available(&why)) GTEST_SKIP() << why.toStdString();
  for (const Failure failure : {Failure::full, Failure::readOnly}) {
    SCOPED_TRACE(failure == Failure::full ? "full" : "read-only");
    EngineRig rig;
    SmallDisk disk(rig.home.dataFolder(), 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    FocusConfig config;
    config.studyMinutes = 1;
    ASSERT_TRUE(ConfigStore(StoragePaths::settingsFile()).write(config));
    EngineRig::write(StoragePaths::allTimeStatsFile(), kTenBlocks);
    rig.make();
    rig.engine->start();
    rig.engine->toggle();
    rig.clock.advance(30 * 1000);

    QSignalSpy told(&DataFileSaver::instance(), &DataFileSaver::problem);
    if (failure == Failure::full) disk.fill();
    else disk.setReadOnly(true);
    rig.clock.advance(31 * 1000);
    ASSERT_EQ(rig.host.dialogs.size(), 1u);
    EXPECT_EQ(rig.engine->stats().allTime().studyBlocks, 11);
    EXPECT_EQ(EngineRig::read(StoragePaths::allTimeStatsFile()), kTenBlocks) << "the old file stays whole";
    // OK, and the break runs on although the file still shows the ended block.
    for (int ok = 0; ok < 3; ++ok) {
      rig.host.pressOk();
      rig.clock.advance(2000);
    }
    EXPECT_EQ(rig.host.dialogs.size(), 1u) << "one deadline ends one phase";
    EXPECT_EQ(rig.engine->stats().allTime().studyBlocks, 11);
    EXPECT_EQ(rig.engine->mode(), TimerMode::focusBreak);
    EXPECT_TRUE(rig.engine->running());
    EXPECT_EQ(rig.engine->remaining(), 5 * 60 - 6);

    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 1; }, 2000));
    const QString reason = failure == Failure::full ? "the disk is full" : "the disk is read-only";
    EXPECT_EQ(told[0][0].toString(), "Could not save your statistics and the timer: " + reason + ". Trying again.");

    if (failure == Failure::full) disk.makeRoom();
    else disk.setReadOnly(false);
    DataFileSaver::instance().retry();
    EXPECT_FALSE(DataFileSaver::instance().holdsAny());
    EXPECT_EQ(storedBlocks(StoragePaths::allTimeStatsFile()), 11);
    EXPECT_FALSE(QFile::exists(StoragePaths::phaseEndJournalFile()));
    const auto state = parseJson(EngineRig::read(StoragePaths::runtimeStateFile()));
    ASSERT_TRUE(state);
    EXPECT_EQ(jsonread::text(jsonField(*state, "mode"), {}), "focusBreak");
    EXPECT_TRUE(jsonread::boolean(jsonField(*state, "running"), false));
    EXPECT_EQ(told.size(), 1) << "told once";
    rig.engine.reset();
  }
}

// A held write never puts older contents over newer ones: a later save replaces it, and a
// change of the file by another writer drops it.
TEST(FailingDisk, AHeldWriteGivesWayToNewerContents) {
  QString why;
  if (!SmallDisk::available(&why)) GTEST_SKIP() << why.toStdString();
  struct Case {
    const char* name;
    bool otherWriter;
    QByteArray expected;
  };
  for (const Case& c : {Case{"a later save", false, R"({"n":3})"}, Case{"another writer", true, R"({"n":9})"}}) {
    SCOPED_TRACE(c.name);
    TempHome home;
    SmallDisk disk(home.root() + "/disk", 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    const QString path = disk.folder() + "/vizez_avu_notes.json";
    DataFileSaver& saver = DataFileSaver::instance();
    ASSERT_TRUE(saver.save({path, R"({"n":1})", "your notes"}));
    disk.fill();
    EXPECT_FALSE(saver.save({path, R"({"n":2})", "your notes"}));
    if (!c.otherWriter) EXPECT_FALSE(saver.save({path, R"({"n":3})", "your notes"}));
    EXPECT_EQ(saver.held(path), c.otherWriter ? QByteArray(R"({"n":2})") : QByteArray(R"({"n":3})"));
    disk.makeRoom();
    if (c.otherWriter) EngineRig::write(path, R"({"n":9})");
    saver.retry();
    EXPECT_FALSE(saver.held(path));
    EXPECT_EQ(EngineRig::read(path), c.expected);
  }
}

}  // namespace
