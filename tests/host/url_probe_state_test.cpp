// The exports' state: one pending slot, the per-window cache and its bound, results of windows
// that left the front, and the synchronous read beside them. The worker is real and detached,
// so every state here lives until the test program ends.

#include <gtest/gtest.h>

#include <QTest>
#include <condition_variable>
#include <mutex>

#include "url_probe/url_probe_state.h"

using namespace urlprobe;
using namespace std::chrono_literals;

namespace {

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string answerFor(WindowHandle window) { return u"w" + u16(std::to_string(window)) + u".example"; }

// A probe that answers "w<window>.example" and can be held at its start.
struct ScriptedProbe {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<WindowHandle> probed;
  std::vector<std::chrono::milliseconds> budgets;
  bool held = false;
  int workerStarts = 0;

  ProbeFunctions functions() {
    return {[this](WindowHandle window, Deadline deadline) {
              std::unique_lock lock(mutex);
              probed.push_back(window);
              budgets.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now()));
              changed.notify_all();
              changed.wait(lock, [&] { return !held; });
              return answerFor(window);
            },
            [this] {
              std::lock_guard lock(mutex);
              ++workerStarts;
            }};
  }
  void hold(bool on) {
    std::lock_guard lock(mutex);
    held = on;
    changed.notify_all();
  }
  size_t probeCount() {
    std::lock_guard lock(mutex);
    return probed.size();
  }
  int starts() {
    std::lock_guard lock(mutex);
    return workerStarts;
  }
};

std::u16string cached(UrlProbeState& state, WindowHandle window) {
  char16_t buffer[64] = {};
  const int n = state.readCached(window, buffer, 64);
  return std::u16string(buffer, size_t(std::max(n, 0)));
}

bool waitForCached(UrlProbeState& state, WindowHandle window) {
  return QTest::qWaitFor([&] { return !cached(state, window).empty(); }, 5000);
}

UrlProbeState& newState(ScriptedProbe& probe, std::chrono::milliseconds budget = UrlProbeState::kDefaultBudget) {
  return *new UrlProbeState(probe.functions(), budget);  // never freed: its worker is detached
}

TEST(UrlProbeState, FirstReadIsEmptyThenTheFinishedProbe) {
  auto& probe = *new ScriptedProbe;
  auto& state = newState(probe, 1500ms);
  probe.hold(true);
  state.request(7);
  ASSERT_TRUE(QTest::qWaitFor([&] { return probe.probeCount() == 1; }, 5000));
  EXPECT_EQ(cached(state, 7), u"") << "nothing until the probe has finished";
  probe.hold(false);
  ASSERT_TRUE(waitForCached(state, 7));
  EXPECT_EQ(cached(state, 7), u"w7.example");
  EXPECT_EQ(cached(state, 8), u"");
  EXPECT_EQ(probe.starts(), 1);
  // The probe is given the whole budget as its deadline.
  EXPECT_GT(probe.budgets.at(0), 1000ms);
  EXPECT_LE(probe.budgets.at(0), 1500ms);
}

TEST(UrlProbeState, TheLatestRequestWinsAndAWindowThatLeftTheFrontIsNotCached) {
  auto& probe = *new ScriptedProbe;
  auto& state = newState(probe);
  probe.hold(true);
  state.request(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return probe.probeCount() == 1; }, 5000));
  // While window 1 is being probed, two more come to the front; only the last is waiting.
  state.request(2);
  state.request(3);
  probe.hold(false);
  ASSERT_TRUE(waitForCached(state, 3));
  EXPECT_EQ(probe.probed, (std::vector<WindowHandle>{1, 3}));
  EXPECT_EQ(cached(state, 1), u"") << "window 1 left the front while it was probed";
  EXPECT_EQ(cached(state, 2), u"");
}

TEST(UrlProbeState, TheCacheIsClearedWholeOnceItHoldsMoreThan32Windows) {
  auto& probe = *new ScriptedProbe;
  auto& state = newState(probe);
  for (WindowHandle w = 1; w <= 33; ++w) {
    state.request(w);
    ASSERT_TRUE(waitForCached(state, w)) << w;
  }
  for (WindowHandle w = 1; w <= 33; ++w) EXPECT_EQ(cached(state, w), answerFor(w));
  state.request(34);
  ASSERT_TRUE(waitForCached(state, 34));
  for (WindowHandle w = 1; w <= 33; ++w) EXPECT_EQ(cached(state, w), u"") << w;
  // A window probed again replaces its own entry without growing the cache.
  state.request(34);
  state.request(1);
  ASSERT_TRUE(waitForCached(state, 1));
  EXPECT_EQ(cached(state, 34), u"w34.example");
}

TEST(UrlProbeState, WindowZeroAndBadBuffers) {
  auto& probe = *new ScriptedProbe;
  auto& state = newState(probe);
  state.request(0);
  char16_t buffer[8] = {u'x', 0};
  EXPECT_EQ(state.readCached(0, buffer, 8), 0);
  EXPECT_EQ(state.probeNow(0, buffer, 8), 0);
  EXPECT_EQ(state.probeNow(5, buffer, 1), 0);
  EXPECT_EQ(state.probeNow(5, nullptr, 8), 0);
  EXPECT_EQ(buffer[0], u'x') << "bad arguments leave the buffer alone";
  EXPECT_EQ(probe.probeCount(), 0u);
  EXPECT_EQ(probe.starts(), 0) << "no worker for window 0";
}

TEST(UrlProbeState, TheSynchronousReadNeitherReadsNorWritesTheCache) {
  auto& probe = *new ScriptedProbe;
  auto& state = newState(probe);
  char16_t buffer[5] = {};
  EXPECT_EQ(state.probeNow(42, buffer, 5), 4);
  EXPECT_EQ(std::u16string(buffer), u"w42.");
  EXPECT_EQ(cached(state, 42), u"");
  EXPECT_EQ(probe.starts(), 0);
}

}  // namespace
