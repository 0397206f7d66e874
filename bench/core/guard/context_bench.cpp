// The context check on a window title and address, with the built-in vocabularies plus a
// synthetic 100 000-term medical asset file.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "core/config/data_file.h"
#include "core/guard/context_intelligence.h"

namespace {

// 60 000 single words and 40 000 phrases of two to five made-up words.
const QString& syntheticAsset() {
  // Static, so the directory and the file in it outlive every benchmark that reads the path.
  static QTemporaryDir dir;
  static const QString path = [] {
    // A fixed seed gives the same 100 000 terms on each run, so timings compare across runs.
    std::mt19937 rng(7);
    const auto word = [&] {
      std::string w;
      // rng() % 9 is 0 to 8, so a word has 4 to 12 letters.
      const int length = 4 + int(rng() % 9);
      for (int i = 0; i < length; ++i) w.push_back(char('a' + rng() % 26));
      return w;
    };
    Json single = Json::array();
    Json multi = Json::array();
    for (int i = 0; i < 60000; ++i) single.push_back(word());
    for (int i = 0; i < 40000; ++i) {
      std::string phrase = word();
      // Two to five words: with words = 3 the loop appends two more to the first.
      const int words = 2 + int(rng() % 4);
      for (int w = 1; w < words; ++w) phrase += ' ' + word();
      multi.push_back(phrase);
    }
    const QString file = dir.filePath("mesh.json");
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) out.write(jsonCompact(Json{{"single", single}, {"multi", multi}}));
    return file;
  }();
  return path;
}

ForegroundInfo window(std::string title, std::string url) {
  ForegroundInfo info;
  info.title = std::move(title);
  info.url = std::move(url);
  return info;
}

// About 150 characters of title and address; nothing in it matches, so every word is tried
// against both fields.
const ForegroundInfo kMiss = window(
    "Weekend hiking trip planner - packing list, trail maps and weather notes for the mountains",
    "https://www.example.com/travel/hiking/planner?id=4471&ref=home");
// Same address shape as kMiss; only the title and path differ, and evaluate() expects this one to
// match.
const ForegroundInfo kHit = window(
    "Weekend reading: a gentle overview of congestive heart failure and what helps patients",
    "https://www.example.com/articles/cardio/overview?id=4471&ref=home");

void BM_Load(benchmark::State& state) {
  const QString path = syntheticAsset();
  for (auto _ : state) {
    // Built inside the loop, so each iteration parses the whole asset file again.
    ContextIntelligence ci(path);
    ci.ensureLoaded();
    benchmark::DoNotOptimize(ci.isLoaded());
  }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void evaluate(benchmark::State& state, const ForegroundInfo& info, bool matched) {
  // Static, so the asset is loaded once and shared by the miss and hit benchmarks.
  static ContextIntelligence ci(syntheticAsset());
  ci.ensureLoaded();
  FocusConfig config = FocusConfig::defaults();
  config.smartContextFields = {QStringLiteral("medicine"), QStringLiteral("law")};
  // The verdict is checked once before timing; a wrong one skips the benchmark rather than timing
  // the wrong path.
  if (ci.evaluate(info, config).matched != matched) {
    state.SkipWithError("unexpected verdict");
    return;
  }
  // DoNotOptimize keeps the result so the call is not dropped as unused.
  for (auto _ : state) benchmark::DoNotOptimize(ci.evaluate(info, config));
}
void BM_EvaluateMiss(benchmark::State& state) { evaluate(state, kMiss, false); }
void BM_EvaluateHit(benchmark::State& state) { evaluate(state, kHit, true); }
BENCHMARK(BM_EvaluateMiss)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateHit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
