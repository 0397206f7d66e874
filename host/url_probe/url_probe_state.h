#pragma once
// The state behind the host's URL exports: a single pending slot that a detached worker takes,
// and the last finished probe per window. One per process, never destroyed (the worker may
// still use it); tests make their own with a probe of their choosing.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "url_rules.h"

namespace urlprobe {

using WindowHandle = std::uintptr_t;

struct ProbeFunctions {
  // The window's address, given up at the deadline. Runs on the worker, or on the caller's
  // thread for the synchronous read.
  std::function<std::u16string(WindowHandle, Deadline)> probe;
  // Once on the worker thread before its first probe (the thread's own set-up).
  std::function<void()> workerStarted;
};

class UrlProbeState {
 public:
  static constexpr std::size_t kCacheLimit = 32;  // more entries than this clear the cache
  static constexpr std::chrono::milliseconds kDefaultBudget{4000};

  explicit UrlProbeState(ProbeFunctions functions, std::chrono::milliseconds budget = kDefaultBudget);
  UrlProbeState(const UrlProbeState&) = delete;
  UrlProbeState& operator=(const UrlProbeState&) = delete;

  // Puts the window in the pending slot (the latest request wins) and wakes the worker,
  // starting it on first use. Window 0 does nothing.
  void request(WindowHandle window);
  // The window's cached URL by the buffer rule; never probes, never waits for a probe.
  int readCached(WindowHandle window, char16_t* buffer, int capacity);
  // A probe on the caller's thread by the buffer rule; the cache is neither read nor written.
  int probeNow(WindowHandle window, char16_t* buffer, int capacity);

 private:
  void _work();

  ProbeFunctions _functions;
  std::chrono::milliseconds _budget;
  std::mutex _mutex;
  std::condition_variable _wake;
  WindowHandle _pending = 0;
  WindowHandle _front = 0;  // the window of the latest request
  bool _started = false;
  std::unordered_map<WindowHandle, std::u16string> _cache;
};

}  // namespace urlprobe
