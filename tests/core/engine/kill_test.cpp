// Phase ends survive a SIGKILL at any moment: whatever a phase end had shown is counted, and
// the totals and the daily file always agree.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>

#include "core/config/storage_paths.h"
#include "core/engine/focus_stats.h"
#include "temp_home.h"

namespace {

TEST(PhaseEndKills, RandomKillsLoseNothingAndCountNothingTwice) {
  const QString child = qEnvironmentVariable("QB_PHASE_END_CHILD");
  ASSERT_FALSE(child.isEmpty());
#ifdef __SANITIZE_ADDRESS__
  constexpr int kRounds = 12;  // each sanitized child takes long to start
#else
  constexpr int kRounds = 60;
#endif
  const int rounds = qEnvironmentVariableIntValue("QB_KILL_ROUNDS") > 0 ? qEnvironmentVariableIntValue("QB_KILL_ROUNDS") : kRounds;
  TempHome home;
  home.initStorage();
  TempHome::writeFile(StoragePaths::settingsFile(), R"({"study_minutes": 1, "break_minutes": 1, "monitor_enabled": false})");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", home.root() + "/xdg");

  QRandomGenerator random(12);  // the same kills every run
  qint64 shownBlocks = 0, shownBreaks = 0;
  for (int round = 0; round < rounds; ++round) {
    // Half of the rounds die just before a chosen data-file step, the others at a random moment.
    const bool atStep = round % 2 == 0;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(child, atStep ? QStringList{QString::number(random.bounded(1, 40))} : QStringList{});
    ASSERT_TRUE(p.waitForStarted(5000));
    if (!atStep && p.waitForReadyRead(10000)) {
      QThread::usleep(random.bounded(0, 20000));
      ::kill(pid_t(p.processId()), SIGKILL);
    }
    ASSERT_TRUE(p.waitForFinished(30000));
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
      if (line.startsWith("study ")) shownBlocks = std::max(shownBlocks, line.mid(6).toLongLong());
      if (line.startsWith("break ")) shownBreaks = std::max(shownBreaks, line.mid(6).toLongLong());
    }

    SCOPED_TRACE(round);
    FocusStatsStore store(StoragePaths::allTimeStatsFile(), StoragePaths::dailyFocusFile(), StoragePaths::phaseEndJournalFile());
    store.finishPendingPhaseEnd();
    store.loadAllTime();
    store.loadDaily(QDate(2026, 3, 7));
    const FocusStatsSnapshot& totals = store.allTime();
    ASSERT_GE(totals.studyBlocks, shownBlocks);
    ASSERT_GE(totals.breaks, shownBreaks);
    ASSERT_EQ(totals.focusSeconds, 60 * totals.studyBlocks);
    const qint64 today = store.daily().empty() ? 0 : store.daily().front().second;
    ASSERT_EQ(today, totals.focusSeconds);
    shownBlocks = totals.studyBlocks;
    shownBreaks = totals.breaks;
  }
  EXPECT_GT(shownBlocks, 0);
}

}  // namespace
