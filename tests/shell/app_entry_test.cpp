/*
 * Checks the command-line readers in appentry and the two ways QuorbiFocusApp is built: from
 * flags, and from a sub-window's JSON argument. The tables show the rules. Only the first argument
 * with the name's prefix is read, even when its value is bad, and names and mode values are
 * case-sensitive. running reads TRUE as true and other values, even yes or empty, as false.
 * Numbers must be whole integers, and negatives are allowed. Anything malformed in the sub-window
 * object gives a widget root with nothing else set.
 */
#include <gtest/gtest.h>

#include "hostile_json.h"
#include "shell/app_entry.h"

namespace {

// An empty field means the reader must return nothing for that argument.
struct ArgCase {
  QStringList args;
  std::optional<TimerMode> mode;
  std::optional<qint64> remaining;
  std::optional<bool> running;
  std::optional<qint64> mainPid;
};

TEST(ArgumentReaders, ReadTheFirstMatchingPrefix) {
  const std::vector<ArgCase> cases = {
      {{"--mode=study", "--mode=focusBreak"}, TimerMode::study, {}, {}, {}},
      {{"--mode=focusBreak", "--remaining=90", "--running=TRUE", "--main-pid=4242"}, TimerMode::focusBreak, 90, true, 4242},
      {{"--mode=Study", "--running=yes"}, {}, {}, false, {}},
      {{"--remaining=abc", "--running="}, {}, {}, false, {}},
      {{"--remaining=", "--remaining=5"}, {}, {}, {}, {}},
      {{"--remaining=-3", "x", "--main-pid=12a"}, {}, -3, {}, {}},
      {{"--modes=study", "-mode=study"}, {}, {}, {}, {}},
      {{}, {}, {}, {}, {}},
  };
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    EXPECT_EQ(appentry::modeFromArgs(c.args), c.mode);
    EXPECT_EQ(appentry::intArg(c.args, "remaining"), c.remaining);
    EXPECT_EQ(appentry::boolArg(c.args), c.running);
    EXPECT_EQ(appentry::intArg(c.args, "main-pid"), c.mainPid);
  }
  EXPECT_EQ(appentry::stringArg({"--mode="}, "mode"), QString());
}

TEST(ArgumentReaders, RootFromArguments) {
  const auto app = QuorbiFocusApp::fromArgs({"--widget", "--hidden", "--mode=study", "--remaining=60"});
  EXPECT_TRUE(app.isWidget);
  EXPECT_TRUE(app.hidden);
  EXPECT_EQ(app.mode, TimerMode::study);
  EXPECT_EQ(app.remaining, 60);
  // Flags match only exactly, so a different case or an added value is not the flag.
  EXPECT_FALSE(QuorbiFocusApp::fromArgs({"--Widget", "--widget=1"}).isWidget);
}

TEST(ArgumentReaders, SubWindowObject) {
  const auto full = QuorbiFocusApp::fromSubWindowArgs(
      {"multi_window", "7", R"({"mode":"focusBreak","remaining":12.9,"running":true,"mainPid":99,"hidden":null})"});
  EXPECT_TRUE(full.isWidget);
  EXPECT_EQ(full.mode, TimerMode::focusBreak);
  // A fractional 12.9 is cut to 12, and a null hidden leaves it false.
  EXPECT_EQ(full.remaining, 12);
  EXPECT_EQ(full.running, true);
  EXPECT_EQ(full.mainPid, 99);
  EXPECT_FALSE(full.hidden);

  QuorbiFocusApp empty;
  // A sub-window is always a widget, so this is the root for any input that gives nothing else.
  empty.isWidget = true;
  for (const QString& third : {QString("{}"), QString("not json"), QString("[1,2]"), QString()}) {
    SCOPED_TRACE(third.toStdString());
    EXPECT_EQ(QuorbiFocusApp::fromSubWindowArgs({"multi_window", "1", third}), empty);
  }
  // Values of the wrong kind are ignored rather than trusted.
  EXPECT_EQ(QuorbiFocusApp::fromSubWindowArgs({"multi_window", "1", R"({"mode":3,"remaining":"9","running":"true"})"}),
            empty);
}

TEST(ArgumentReaders, HostileSubWindowObjectsGiveAnEmptyRoot) {
  const QByteArray good = R"({"mode":"study"})";
  ASSERT_EQ(QuorbiFocusApp::fromSubWindowArgs({"multi_window", "1", QString::fromUtf8(good)}).mode, TimerMode::study);
  QuorbiFocusApp empty;
  empty.isWidget = true;
  for (const HostileText& c : hostileVariants(good)) {
    // Arguments arrive as text, so bad UTF-8 cannot reach the reader; nor does a file's size.
    if (c.fileOnly || QByteArray(c.name).startsWith("bad UTF-8")) continue;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuorbiFocusApp::fromSubWindowArgs({"multi_window", "1", QString::fromUtf8(c.bytes)}), empty);
  }
}

}  // namespace
