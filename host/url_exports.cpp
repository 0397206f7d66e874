// The browser-URL exports of the Linux host, bound by the app by name as on Windows. A window
// handle is an X11 window id; buffers hold UTF-16.

#include <cstdint>
#include <mutex>

#include "core/base/diagnostics.h"
#include "linux/atspi_probe.h"
#include "url_probe/url_probe_state.h"

namespace {

void turnAccessibilityOn() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!urlprobe::EnableAccessibility())
      qbLog(QStringLiteral("[quorbi_focus] cannot turn accessibility on: browser addresses stay unknown"));
  });
}

urlprobe::UrlProbeState& probeState() {
  // Lives until the process ends: the detached worker may use it at any time.
  static auto* probe = new urlprobe::AtspiUrlProbe;
  static auto* state = new urlprobe::UrlProbeState({[](urlprobe::WindowHandle window, urlprobe::Deadline deadline) {
                                                      return probe->probe(window, deadline);
                                                    },
                                                    turnAccessibilityOn});
  return *state;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void qb_request_url_for_hwnd(std::uintptr_t window) {
  probeState().request(window);
}

__attribute__((visibility("default"))) int qb_get_cached_url(std::uintptr_t window, char16_t* buffer, int capacity) {
  return probeState().readCached(window, buffer, capacity);
}

__attribute__((visibility("default"))) int qb_get_url_for_hwnd(std::uintptr_t window, char16_t* buffer, int capacity) {
  turnAccessibilityOn();
  return probeState().probeNow(window, buffer, capacity);
}
}
