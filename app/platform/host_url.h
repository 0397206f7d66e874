#pragma once
// The host executable's browser-URL functions, bound at run time by name, and the reader that
// asks them for the foreground window's address. A window handle here is an X11 window id.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

using HostWindowHandle = std::uintptr_t;

struct HostUrlFunctions {
  // Synchronous probe: writes up to `capacity` UTF-16 units, returns how many (<= 0: none).
  std::function<int(HostWindowHandle, char16_t*, int)> getUrlForHwnd;
  // Queues a probe of the window in the host and returns at once.
  std::function<void(HostWindowHandle)> requestUrlForHwnd;
  // What the host has cached for the window from an earlier finished probe.
  std::function<int(HostWindowHandle, char16_t*, int)> getCachedUrl;
};

// Address of an exported symbol, or null with the reason in `error`.
using SymbolLookup = std::function<void*(const char* name, std::string& error)>;

// The main program first, then every module of the process.
SymbolLookup processSymbolLookup();

// Binds the three exports; logs why when the synchronous one is missing.
HostUrlFunctions bindHostUrlFunctions(const SymbolLookup& lookup);

class ForegroundUrlReader {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kMemoLifetime{8};
  static constexpr int kSyncCapacity = 4096;
  static constexpr int kCachedCapacity = 2048;

  ForegroundUrlReader(HostUrlFunctions functions, Clock clock);

  // With the request/cached pair: request a probe and read the host's cache. Otherwise the
  // synchronous probe, remembered per window for 8 s (also when it found nothing).
  std::string urlFor(HostWindowHandle window);

 private:
  static std::string _read(const std::function<int(HostWindowHandle, char16_t*, int)>& read,
                           HostWindowHandle window, int capacity);

  HostUrlFunctions _functions;
  Clock _clock;
  HostWindowHandle _memoWindow = 0;
  std::string _memoUrl;
  std::optional<std::chrono::steady_clock::time_point> _memoTime;  // none: always probe
};
