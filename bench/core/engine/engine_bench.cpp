// The clock's beat over the runtime-state file and the guard's per-tick decision.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>

#include "core/config/storage_paths.h"
#include "core/engine/focus_engine.h"
#include "core/guard/context_intelligence.h"
#include "fake_clock.h"
#include "fake_engine_host.h"
#include "fake_native_platform.h"
#include "fake_study_service.h"
#include "temp_home.h"

namespace {

const qint64 kStartMs = QDateTime(QDate(2026, 3, 7), QTime(10, 0)).toMSecsSinceEpoch();

// A running study block with the default settings; the guard sits out, so the beat does only
// the clock's read of the file.
struct Bench {
  Bench() {
    home.initStorage();
    clock.set(kStartMs);
    engine = std::make_unique<FocusEngine>(EngineOptions{}, clock, &native, service, nullptr, context);
    engine->attachHost(&host);
    host.animation = true;
    engine->start();
    engine->toggle();
  }
  // One beat.
  void read() { clock.advance(FocusEngine::kBeatMs); }

  TempHome home;
  FakeClock clock;
  FakeNativePlatform native;
  FakeStudyService service;
  FakeEngineHost host;
  ContextIntelligence context;
  std::unique_ptr<FocusEngine> engine;
};

// A read of the file that no change event names.
void BM_RuntimeStateRead(benchmark::State& state) {
  Bench b;
  RuntimeStateFile file(StoragePaths::runtimeStateFile());
  qint64 now = kStartMs;
  file.read(now);
  for (auto _ : state) benchmark::DoNotOptimize(file.read(now += 500));
}
BENCHMARK(BM_RuntimeStateRead);

// The beats of a running block: every second one finds a second less and publishes a new tick.
void BM_RuntimeStateReadRunning(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    if (b.engine->remaining() < 5) {
      state.PauseTiming();
      b.engine->reset();
      b.engine->toggle();
      state.ResumeTiming();
    }
    b.read();
  }
}
BENCHMARK(BM_RuntimeStateReadRunning);

// The guard's decision on one window every 500 ms: the allow rules and context check, then the look.
void guardTicks(benchmark::State& state, const ForegroundInfo& info, int warmUpTicks, const char* expected) {
  ContextIntelligence context;
  FocusGuard guard(context);
  guard.loadVocabularies();
  FocusConfig config = FocusConfig::defaults();
  qint64 now = kStartMs;
  FocusGuard::Look look;
  for (int i = 0; i < warmUpTicks; ++i) look = guard.look(info, guard.allows(info, config), now += 500, config);
  for (auto _ : state) {
    look = guard.look(info, guard.allows(info, config), now += 500, config);
    benchmark::DoNotOptimize(look);
  }
  if (!look.status.startsWith(QLatin1String(expected))) state.SkipWithError("the window was not judged as expected");
}

// Off task after the grace period: key, target, bucket and cooldown on every tick.
void BM_GuardTickOffTask(benchmark::State& state) {
  guardTicks(state,
             {.processName = "chrome.exe",
              .title = "Live football scores",
              .processPath = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
              .className = "Chrome_WidgetWin_1",
              .url = "https://www.sports.example/live/match?id=42&t=10"},
             21, "Gentle nudge");
}
BENCHMARK(BM_GuardTickOffTask);

// An allowed window: the allow rules and the settled-in status.
void BM_GuardTickAllowed(benchmark::State& state) {
  guardTicks(state,
             {.processName = "chrome.exe",
              .title = "PubMed search results",
              .processPath = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
              .className = "Chrome_WidgetWin_1",
              .url = "https://pubmed.ncbi.nlm.nih.gov/?term=heart"},
             0, "Settled in");
}
BENCHMARK(BM_GuardTickAllowed);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
