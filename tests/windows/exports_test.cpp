// An executable linked with the host's export list: the URL functions are found by name and by
// ordinal, and the bridge binds them on its own.

#include <gtest/gtest.h>

#include "platform/win/native_windows.h"
#include "win_test_support.h"

namespace {
// Filled by the exported request function, so the bridge test can check which window handles a
// foreground snapshot asked about.
std::vector<std::intptr_t> g_requests;
}

extern "C" {

// Writes a URL built from the window handle, cut to the buffer's capacity, and returns the count
// of wide characters written, with no terminator added; with a capacity of 5 only "https" arrives
// and 5 is returned.
int qb_get_cached_url(std::intptr_t window, wchar_t* buffer, int capacity) {
  const std::wstring url = L"https://cached.test/" + std::to_wstring(window);
  const int n = std::min<int>(static_cast<int>(url.size()), capacity);
  std::copy(url.begin(), url.begin() + n, buffer);
  return n;
}

// Always reports no URL, so any URL the snapshot shows can only have come from the cache function.
int qb_get_url_for_hwnd(std::intptr_t, wchar_t*, int) { return 0; }

void qb_request_url_for_hwnd(std::intptr_t window) { g_requests.push_back(window); }
}

TEST(HostExports, FoundByNameAndByOrdinal) {
  HMODULE self = GetModuleHandleW(nullptr);
  struct Export {
    const char* name;
    WORD ordinal;
    void* function;
  };
  // Each export must resolve to this executable's own function, both by its name and by its
  // ordinal 1 to 3.
  for (const Export e : {Export{"qb_get_cached_url", 1, reinterpret_cast<void*>(&qb_get_cached_url)},
                         Export{"qb_get_url_for_hwnd", 2, reinterpret_cast<void*>(&qb_get_url_for_hwnd)},
                         Export{"qb_request_url_for_hwnd", 3, reinterpret_cast<void*>(&qb_request_url_for_hwnd)}}) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(self, e.name)), e.function);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(self, MAKEINTRESOURCEA(e.ordinal))), e.function);
  }
}

TEST(HostExports, TheBridgeBindsThemAndReadsTheCacheOfTheForegroundWindow) {
  auto native = WindowsNative::create();
  ASSERT_TRUE(native) << native.error();
  const auto& host = (*native)->hostUrlFunctions();
  EXPECT_EQ(reinterpret_cast<void*>(host.getCachedUrl), reinterpret_cast<void*>(&qb_get_cached_url));
  EXPECT_EQ(reinterpret_cast<void*>(host.getUrlForHwnd), reinterpret_cast<void*>(&qb_get_url_for_hwnd));
  EXPECT_EQ(reinterpret_cast<void*>(host.requestUrlForHwnd), reinterpret_cast<void*>(&qb_request_url_for_hwnd));

  wintest::TestWindow window(L"browser", 50, 50, 300, 200);
  ASSERT_EQ(GetForegroundWindow(), window.handle());
  const auto id = reinterpret_cast<std::intptr_t>(window.handle());
  EXPECT_EQ((*native)->getForegroundInfo().url, "https://cached.test/" + std::to_string(id));
  // After one snapshot, the request list holds only the foreground window's handle.
  EXPECT_EQ(g_requests, std::vector<std::intptr_t>{id});
}
