// Runs study blocks and breaks of a minute each on the data folder of XDG_DATA_HOME, printing
// the counts after each phase end, until it is killed. With an argument k it kills itself just
// before its k-th data-file step.

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/config/storage_paths.h"
#include "core/engine/focus_engine.h"
#include "core/guard/context_intelligence.h"
#include "fake_clock.h"
#include "fake_engine_host.h"
#include "fake_native_platform.h"
#include "fake_study_service.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("QuorbiFocus"));
  QCoreApplication::setApplicationName(QStringLiteral("QuorbiFocus"));
  StoragePaths::ensureInitialized();
  const int killAt = argc > 1 ? std::atoi(argv[1]) : 0;
  int steps = 0;
  if (killAt > 0) {
    setDataFileStepHook([&](const QString&) {
      if (++steps == killAt) std::raise(SIGKILL);
      return true;
    });
  }

  FakeClock clock(QDateTime(QDate(2026, 3, 7), QTime(10, 0)).toMSecsSinceEpoch());
  FakeNativePlatform native;
  FakeStudyService service;
  FakeEngineHost host;
  ContextIntelligence context(QStringLiteral("/nonexistent"));
  FocusEngine engine({}, clock, &native, service, nullptr, context);
  engine.attachHost(&host);
  engine.start();  // finishes what an earlier run left unfinished
  std::printf("ready\n");
  std::fflush(stdout);
  engine.toggle();
  for (int block = 0; block < 40; ++block) {
    clock.advance(60 * 1000);  // the study block ends: counted before its dialog shows
    std::printf("study %lld\n", engine.stats().allTime().studyBlocks);
    std::fflush(stdout);
    host.pressOk();
    clock.advance(60 * 1000);  // the break ends
    std::printf("break %lld\n", engine.stats().allTime().breaks);
    std::fflush(stdout);
    host.pressOk();  // and the next block runs
  }
  return 0;
}
