/*
 * Checks the data-file layer: reading and writing JSON files, moving damaged contents aside,
 * limiting how deep JSON may nest, and watching a file for changes. Each test builds files in a
 * fresh TempHome and inspects the folder directly, without going through the functions under test.
 * A damaged file is never altered by reading. The next writeDataFile first moves it to a sibling
 * named "<name>.corrupt-*" and then writes the new bytes. The step hook and DataFileWatch are each
 * tried alone: the hook is set and then cleared, and a watch is asked again and again through
 * since().
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/config/data_file.h"
#include "hostile_json.h"
#include "temp_home.h"

namespace {

// Lists the copies set aside for a data file: each is a sibling whose name is the file's name
// followed by ".corrupt-" and a suffix.
QStringList asideFiles(const QString& folder, const QString& name) {
  return QDir(folder).entryList({name + ".corrupt-*"});
}

// Each hostile variant of a valid totals file must read as Damaged and stay unchanged. The first
// write must then leave exactly one copy aside that holds the variant's bytes.
TEST(DataFile, HostileContentsAreDamagedAndKeptAsideBeforeTheNextWrite) {
  for (const HostileText& c : hostileVariants(R"({"focus_seconds": 60})")) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const QString path = home.root() + "/totals.json";
    TempHome::writeFile(path, c.bytes);
    EXPECT_EQ(readDataFile(path).state, DataFileState::Damaged);
    EXPECT_EQ(TempHome::readFile(path), c.bytes) << "reading changes nothing";

    // Writing over a damaged file succeeds and puts exactly the given bytes in place, after the
    // old bytes have been saved aside.
    ASSERT_TRUE(writeDataFile(path, "{}"));
    EXPECT_EQ(TempHome::readFile(path), "{}");
    const QStringList aside = asideFiles(home.root(), "totals.json");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(TempHome::readFile(home.root() + "/" + aside[0]), c.bytes);
  }
}

// A folder standing where a data file belongs: damaged, moved aside with what it holds, and the
// file written in its place.
TEST(DataFile, AFolderInTheFilesPlaceIsKeptAsideAndTheFileWritten) {
  for (const bool withContents : {false, true}) {
    SCOPED_TRACE(withContents);
    TempHome home;
    const QString path = home.root() + "/totals.json";
    // mkpath makes a directory at the very path where the data file belongs.
    ASSERT_TRUE(QDir().mkpath(path));
    if (withContents) TempHome::writeFile(path + "/inside.txt", "kept");
    EXPECT_EQ(readDataFile(path).state, DataFileState::Damaged);
    // The plain reader and the bytes reader both refuse a directory rather than failing in some
    // other way.
    EXPECT_EQ(readDataFileBytes(path).state, DataFileState::Damaged);

    ASSERT_TRUE(writeDataFile(path, R"({"focus_seconds": 60})"));
    EXPECT_EQ(TempHome::readFile(path), R"({"focus_seconds": 60})");
    const QStringList aside = asideFiles(home.root(), "totals.json");
    ASSERT_EQ(aside.size(), 1);
    // The directory is moved aside whole rather than deleted, so any files inside it survive under
    // the new name.
    EXPECT_TRUE(QFileInfo(home.root() + "/" + aside[0]).isDir());
    if (withContents) EXPECT_EQ(TempHome::readFile(home.root() + "/" + aside[0] + "/inside.txt"), "kept");
  }
}

TEST(DataFile, NestingIsBoundedOutsideTextsOnly) {
  struct Case {
    const char* name;
    QByteArray text;
    bool decodes;
  };
  // The 200 brackets go far past kMaxJsonDepth, but they sit inside strings and must not count as
  // nesting.
  const QByteArray brackets(200, '[');
  const Case cases[] = {
      {"as deep as allowed", deeplyNested(kMaxJsonDepth), true},
      {"one level deeper", deeplyNested(kMaxJsonDepth + 1), false},
      {"brackets inside a text", "{\"a\": \"" + brackets + "\"}", true},
      {"an escaped quote before brackets", "{\"a\": \"\\\"" + brackets + "\"}", true},
      {"integers beyond 64 bits", R"({"b": 18446744073709551616, "c": -9223372036854775809, "d": 1e300})", true},
      {"a number beyond any double", R"({"a": 1e400})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Depth counts only brackets outside strings. The scanner must also step over an escaped
    // quote: otherwise the string would seem to end early and the brackets would count. Integers
    // too big for 64 bits and 1e300 still decode, but 1e400, which no double can hold, is an
    // error.
    const auto value = decodeJson(c.text);
    EXPECT_EQ(value.has_value(), c.decodes) << (value ? "" : value.error().toStdString());
    if (value) {
      EXPECT_FALSE(jsonCompact(*value).isEmpty());  // copies and prints without recursion trouble
    }
  }
  // The second argument sets the limit: "[[1]]" nests 2 deep and passes a limit of 2, while
  // "[[[1]]]" nests 3 deep and fails with this exact message.
  EXPECT_TRUE(decodeJson("[[1]]", 2));
  EXPECT_EQ(decodeJson("[[[1]]]", 2).error(), QStringLiteral("JSON nested deeper than 2 levels"));
}

TEST(DataFile, AFileOfThisProcessIsTrustedUntilSomebodyChangesIt) {
  TempHome home;
  const QString path = home.root() + "/state.json";
  ASSERT_TRUE(writeDataFile(path, R"({"a":1})"));
  // Damage it in place while keeping its size and times: the next write does not read it again.
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The seven bytes "[[[[[[[" overwrite the seven bytes of {"a":1}, so the size is unchanged
    // even though the contents no longer parse.
    f.write("[[[[[[[");
  }
  // Putting back the old access and modification times hides the change from any check that
  // compares only size and times.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
  // No copy is set aside, so the write trusted its own earlier write and did not parse the file
  // again.
  ASSERT_TRUE(writeDataFile(path, R"({"a":2})"));
  EXPECT_TRUE(asideFiles(home.root(), "state.json").isEmpty());

  // A file replaced by somebody else is checked again.
  TempHome::writeFile(path, "[[[");
  // "[[[" has a different size, so the file no longer matches what this process wrote: it is
  // parsed, found damaged, and set aside once.
  ASSERT_TRUE(writeDataFile(path, R"({"a":3})"));
  EXPECT_EQ(asideFiles(home.root(), "state.json").size(), 1);
  EXPECT_EQ(TempHome::readFile(path), R"({"a":3})");
}

TEST(DataFile, StepHookStopsWritesAndRemovals) {
  TempHome home;
  const QString path = home.root() + "/x.json";
  ASSERT_TRUE(writeDataFile(path, "{}"));
  QStringList seen;
  // The hook gets the path of every file about to be written or removed. Returning false stops
  // that step, so both calls below must fail and leave "{}" on disk.
  setDataFileStepHook([&](const QString& p) {
    seen << QFileInfo(p).fileName();
    return false;
  });
  EXPECT_FALSE(writeDataFile(path, R"({"a":1})"));
  EXPECT_FALSE(removeDataFile(path));
  setDataFileStepHook(nullptr);
  // The hook ran exactly once for the write and once for the removal, both times with the data
  // file's own name.
  EXPECT_EQ(seen, (QStringList{"x.json", "x.json"}));
  EXPECT_EQ(TempHome::readFile(path), "{}");
  EXPECT_TRUE(removeDataFile(path));
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(removeDataFile(path)) << "a missing file is no error";
}

}  // namespace

// since() reports what happened to the watched path since the previous call. Unknown is returned
// when nothing can be said, None when nothing changed, and Some after a write, replacement or
// removal.
TEST(DataFile, AWatchSeesEveryChangeOfItsFileAndNoneOfItsNeighbours) {
  using Change = DataFileWatch::Change;
  TempHome home;
  const QString folder = home.root() + "/data", path = folder + "/state.json";
  ASSERT_TRUE(QDir().mkpath(folder));
  DataFileWatch watch(path);
  // The first call has nothing to compare against, so it cannot say whether anything changed.
  EXPECT_EQ(watch.since(), Change::Unknown) << "the first call";
  EXPECT_EQ(watch.since(), Change::None);
  ASSERT_TRUE(writeDataFile(path, "{}"));
  EXPECT_EQ(watch.since(), Change::Some) << "replaced";
  EXPECT_EQ(watch.since(), Change::None);
  ASSERT_TRUE(writeDataFile(folder + "/other.json", "{}"));
  EXPECT_EQ(watch.since(), Change::None) << "a neighbour";
  // The temporary QFile is opened for appending and closed when it is destroyed at the end of the
  // statement. Nothing is written, yet the watch still reports a change.
  QFile(path).open(QIODevice::Append);
  EXPECT_EQ(watch.since(), Change::Some) << "opened for writing and closed";
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_EQ(watch.since(), Change::Some) << "removed";

  // The folder goes and comes back: unknown, then watched again.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  // Once the folder is gone, every call reports Unknown until the folder exists again.
  EXPECT_EQ(watch.since(), Change::Unknown);
  EXPECT_EQ(watch.since(), Change::Unknown) << "no folder to watch";
  ASSERT_TRUE(QDir().mkpath(folder));
  // The first call after the folder comes back sets up the watch again and still reports Unknown;
  // later calls report real changes.
  EXPECT_EQ(watch.since(), Change::Unknown) << "watched again";
  ASSERT_TRUE(writeDataFile(path, "{}"));
  EXPECT_EQ(watch.since(), Change::Some);
  EXPECT_EQ(watch.since(), Change::None);
}
