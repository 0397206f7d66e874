// The AT-SPI probe against a real Chromium: reading the address-bar node found before, a first
// walk of the browser's window, and what a guard tick pays in the host with the answer cached.
// Run by run-bench.sh (its own X display and D-Bus session).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>

#include "browser_fixture.h"
#include "linux/atspi_probe.h"

using namespace std::chrono_literals;

namespace {

quint64 g_window = 0;
urlprobe::AtspiUrlProbe* g_probe = nullptr;

urlprobe::Deadline soon() { return std::chrono::steady_clock::now() + 4000ms; }

void BM_ProbeOfTheFoundAddressBar(benchmark::State& state) {
  g_probe->probe(g_window, soon());
  for (auto _ : state) benchmark::DoNotOptimize(g_probe->probe(g_window, soon()));
}
BENCHMARK(BM_ProbeOfTheFoundAddressBar)->Unit(benchmark::kMillisecond);

void BM_FirstWalkOfTheWindow(benchmark::State& state) {
  for (auto _ : state) {
    g_probe->forgetNodes();
    benchmark::DoNotOptimize(g_probe->probe(g_window, soon()));
  }
}
BENCHMARK(BM_FirstWalkOfTheWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

// The host's side of one tick: queue a probe and copy out what is cached.
void BM_TickRequestAndCachedRead(benchmark::State& state) {
  static auto* exports = new urlprobe::UrlProbeState(
      {[](urlprobe::WindowHandle w, urlprobe::Deadline d) { return g_probe->probe(w, d); }, {}});
  char16_t buffer[2048];
  while (exports->readCached(g_window, buffer, 2048) == 0) exports->request(g_window);
  for (auto _ : state) {
    exports->request(g_window);
    benchmark::DoNotOptimize(exports->readCached(g_window, buffer, 2048));
  }
}
BENCHMARK(BM_TickRequestAndCachedRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (!urlprobe::EnableAccessibility()) {
    std::fprintf(stderr, "no accessibility bus\n");
    return 1;
  }
  browsertest::PageServer page;
  browsertest::Chromium chromium;
  if (!chromium.start(page.url("/bench.html")) || !(g_window = chromium.window("Probe page"))) {
    std::fprintf(stderr, "no Chromium window\n");
    return 1;
  }
  browsertest::activate(g_window);
  g_probe = new urlprobe::AtspiUrlProbe;  // the state's detached worker may still use it
  const std::u16string expected = page.shown("/bench.html").toStdU16String();
  if (!QTest::qWaitFor([&] { return g_probe->probe(g_window, soon()) == expected; }, 30000)) {
    std::fprintf(stderr, "the probe never read the page's address\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
