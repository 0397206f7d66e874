// The clock's 200 ms read of the runtime-state file and the guard's per-tick decision.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>

#include "engine/focus_engine.h"
#include "fake_clock.h"
#include "fake_engine_host.h"
#include "fake_native_platform.h"
#include "fake_study_service.h"
#include "temp_home.h"

namespace {

struct Bench {
  Bench() {
    home.initStorage();
    clock.set(QDateTime(QDate(2026, 3, 7), QTime(10, 0)).toMSecsSinceEpoch());
    engine = std::make_unique<FocusEngine>(EngineOptions{}, clock, &native, service, nullptr);
    engine->attachHost(&host);
    engine->start();
    engine->stop();
    engine->_toggleTimer();  // a running study block with the default settings
  }
  TempHome home;
  FakeClock clock;
  FakeNativePlatform native;
  FakeStudyService service;
  FakeEngineHost host;
  std::unique_ptr<FocusEngine> engine;
};

// A read that finds nothing new (four ticks in five).
void BM_RuntimeStateRead(benchmark::State& state) {
  Bench b;
  b.engine->_readRuntimeState();
  for (auto _ : state) b.engine->_readRuntimeState();
}
BENCHMARK(BM_RuntimeStateRead);

// A read that finds one second less and publishes a new tick.
void BM_RuntimeStateReadNewSecond(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    b.clock.set(b.clock.nowMs() + 1000);
    if (b.engine->remaining() < 5) {
      state.PauseTiming();
      b.clock.set(b.clock.nowMs() - 1400 * 1000);
      b.engine->_readRuntimeState();
      state.ResumeTiming();
    }
    b.engine->_readRuntimeState();
  }
}
BENCHMARK(BM_RuntimeStateReadNewSecond);

// Off task after the grace period: key, target, bucket and cooldown on every tick.
void BM_GuardTickOffTask(benchmark::State& state) {
  Bench b;
  b.native.foreground = {.processName = "chrome.exe",
                         .title = "Live football scores",
                         .processPath = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                         .className = "Chrome_WidgetWin_1",
                         .url = "https://www.sports.example/live/match?id=42&t=10"};
  for (int i = 0; i < 21; ++i) {  // through the grace period
    b.clock.set(b.clock.nowMs() + 500);
    b.engine->_tickMonitor();
  }
  for (auto _ : state) {
    b.clock.set(b.clock.nowMs() + 500);
    b.engine->_tickMonitor();
  }
  if (!b.engine->status().startsWith("Gentle nudge")) state.SkipWithError("the window was not off task");
}
BENCHMARK(BM_GuardTickOffTask);

// An allowed window: the allow rules and the settled-in status.
void BM_GuardTickAllowed(benchmark::State& state) {
  Bench b;
  b.native.foreground = {.processName = "chrome.exe",
                         .title = "PubMed search results",
                         .processPath = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                         .className = "Chrome_WidgetWin_1",
                         .url = "https://pubmed.ncbi.nlm.nih.gov/?term=heart"};
  for (auto _ : state) {
    b.clock.set(b.clock.nowMs() + 500);
    b.engine->_tickMonitor();
  }
  if (!b.engine->status().startsWith("Settled in")) state.SkipWithError("the window was not allowed");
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
