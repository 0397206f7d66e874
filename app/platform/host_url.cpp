/*
 * Looks up URL-reading functions by name in the running process and reads a window's browser URL
 * through them. processSymbolLookup searches the main program first, then the default symbol
 * scope. bindHostUrlFunctions fills whichever of the three functions it finds. ForegroundUrlReader
 * uses the request-then-read-cached pair when both exist; otherwise it calls the direct reader and
 * remembers that result per window for kMemoLifetime, measured by a clock that can be passed in.
 */
#include "platform/host_url.h"

#include <dlfcn.h>

#include <QString>
#include <vector>

#include "core/base/diagnostics.h"
#include "core/config/data_file.h"

namespace {

using ReadFn = int (*)(HostWindowHandle, char16_t*, int);
using RequestFn = void (*)(HostWindowHandle);

}  // namespace

SymbolLookup processSymbolLookup() {
  return [](const char* name, std::string& error) -> void* {
    // Any stale error is cleared first, so that a later dlerror message belongs to these lookups.
    dlerror();
    if (void* self = dlopen(nullptr, RTLD_LAZY)) {
      void* symbol = dlsym(self, name);
      dlclose(self);
      if (symbol) return symbol;
    }
    dlerror();
    if (void* symbol = dlsym(RTLD_DEFAULT, name)) return symbol;
    const char* why = dlerror();
    // `error` is written only when both lookups fail.
    error = why ? why : "symbol not found";
    return nullptr;
  };
}

HostUrlFunctions bindHostUrlFunctions(const SymbolLookup& lookup) {
  HostUrlFunctions functions;
  std::string error;
  // Only a missing direct reader is logged; the request and cached-read functions are optional.
  if (void* f = lookup("qb_get_url_for_hwnd", error))
    functions.getUrlForHwnd = reinterpret_cast<ReadFn>(f);
  else
    qbLog(QStringLiteral("[quorbi_focus] qb_get_url_for_hwnd lookup failed: ") + toQString(error));
  if (void* f = lookup("qb_request_url_for_hwnd", error))
    functions.requestUrlForHwnd = reinterpret_cast<RequestFn>(f);
  if (void* f = lookup("qb_get_cached_url", error)) functions.getCachedUrl = reinterpret_cast<ReadFn>(f);
  return functions;
}

ForegroundUrlReader::ForegroundUrlReader(HostUrlFunctions functions, Clock clock)
    : _functions(std::move(functions)), _clock(std::move(clock)) {
  // With no clock given, the steady clock is used.
  if (!_clock) _clock = [] { return std::chrono::steady_clock::now(); };
}

std::string ForegroundUrlReader::_read(const std::function<int(HostWindowHandle, char16_t*, int)>& read,
                                       HostWindowHandle window, int capacity) {
  // A missing function or a zero window handle yields an empty string without calling anything.
  if (!read || window == 0) return {};
  // The buffer is one unit longer than the capacity and zero-filled, so a read that fills the
  // capacity still ends with a terminator.
  std::vector<char16_t> buffer(size_t(capacity) + 1, u'\0');
  const int n = read(window, buffer.data(), capacity);
  if (n <= 0) return {};
  qsizetype length = 0;
  // The length is capped at min(n, capacity) and stops at the first NUL; for example, n = 10 with
  // a NUL at index 4 gives 4 units.
  const qsizetype limit = std::min(n, capacity);
  while (length < limit && buffer[size_t(length)] != u'\0') ++length;
  return toStdString(QString::fromUtf16(buffer.data(), length));
}

std::string ForegroundUrlReader::urlFor(HostWindowHandle window) {
  // The request and the cached read are called back to back, with no wait between them.
  if (_functions.requestUrlForHwnd && _functions.getCachedUrl) {
    _functions.requestUrlForHwnd(window);
    return _read(_functions.getCachedUrl, window, kCachedCapacity);
  }
  const auto now = _clock();
  // Within kMemoLifetime, a repeated query for the same window returns the stored URL, even when
  // that URL is empty.
  if (_memoTime && window == _memoWindow && now - *_memoTime < kMemoLifetime) return _memoUrl;
  std::string url = _read(_functions.getUrlForHwnd, window, kSyncCapacity);
  // An empty result is remembered too, so a failed read is not retried until the memo expires or
  // the window changes.
  _memoWindow = window;
  _memoUrl = url;
  _memoTime = now;
  return url;
}
