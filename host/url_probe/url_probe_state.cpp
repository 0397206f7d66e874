#include "url_probe_state.h"

#include <system_error>
#include <thread>

namespace urlprobe {

UrlProbeState::UrlProbeState(ProbeFunctions functions, std::chrono::milliseconds budget)
    : _functions(std::move(functions)), _budget(budget) {}

void UrlProbeState::request(WindowHandle window) {
  if (window == 0) return;
  {
    std::lock_guard lock(_mutex);
    if (!_started) {
      // A thread that cannot start leaves the request pending; the next request tries again.
      try {
        std::thread(&UrlProbeState::_work, this).detach();
        _started = true;
      } catch (const std::system_error&) {
      }
    }
    _pending = window;
    _front = window;
  }
  _wake.notify_one();
}

int UrlProbeState::readCached(WindowHandle window, char16_t* buffer, int capacity) {
  if (window == 0 || !buffer || capacity < 2) return 0;
  buffer[0] = 0;
  std::u16string url;
  {
    std::lock_guard lock(_mutex);
    if (auto it = _cache.find(window); it != _cache.end()) url = it->second;
  }
  return CopyUrlOut(url, buffer, capacity);
}

int UrlProbeState::probeNow(WindowHandle window, char16_t* buffer, int capacity) {
  if (window == 0 || !buffer || capacity < 2) return 0;
  buffer[0] = 0;
  const std::u16string url = _functions.probe(window, std::chrono::steady_clock::now() + _budget);
  return CopyUrlOut(url, buffer, capacity);
}

void UrlProbeState::_work() {
  if (_functions.workerStarted) _functions.workerStarted();
  for (;;) {
    WindowHandle window = 0;
    {
      std::unique_lock lock(_mutex);
      _wake.wait(lock, [&] { return _pending != 0; });
      window = _pending;
      _pending = 0;
    }
    std::u16string url = _functions.probe(window, std::chrono::steady_clock::now() + _budget);
    std::lock_guard lock(_mutex);
    // A window that left the front while it was probed keeps what it had: a slow probe
    // answers for the window in front when it started, which may no longer be what it shows.
    if (window != _front) continue;
    if (_cache.size() > kCacheLimit) _cache.clear();
    _cache[window] = std::move(url);
  }
}

}  // namespace urlprobe
