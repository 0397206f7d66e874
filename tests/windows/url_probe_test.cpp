// The Windows probe under wine: Active Accessibility over real Win32 controls (wine has no UI
// Automation, so that part is only compiled and linked here).

#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

#include "url_probe_win.h"
#include "win_test_support.h"

using namespace std::chrono_literals;

namespace {

urlprobe::Deadline soon() { return std::chrono::steady_clock::now() + 4000ms; }

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

HWND editIn(HWND parent, const wchar_t* text, int y) {
  return CreateWindowExW(0, L"EDIT", text, WS_CHILD | WS_VISIBLE | WS_BORDER, 10, y, 300, 24, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

TEST(WinUrlProbe, TheActiveAccessibilityWalk) {
  struct Case {
    const wchar_t* title;
    const wchar_t* editText;
    bool probeTheEdit;  // the walk starts at the edit control's own window
    std::string url;
  };
  const std::vector<Case> cases{
      {L"Plain window", L"example.org/page", true, "example.org/page"},  // a text's value
      {L"Plain window", L"how to study.better", true, ""},
      {L"docs.example/page", L"", false, "docs.example/page"},  // the client's name
      {L"Notes", L"a phrase", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    wintest::TestWindow window(c.title, 50, 50, 400, 200);
    HWND edit = editIn(window.handle(), c.editText, 10);
    ASSERT_TRUE(edit);
    wintest::pumpUntil([] { return false; }, 100);
    EXPECT_EQ(narrow(urlprobe::MsaaFallbackUrl(c.probeTheEdit ? edit : window.handle(), soon())), c.url);
    if (!c.url.empty())
      EXPECT_EQ(narrow(urlprobe::MsaaFallbackUrl(window.handle(), std::chrono::steady_clock::now() - 1ms)), "")
          << "nothing is read past the deadline";
  }
}

// The probe balances only its own COM set-up: a thread already in the multi-threaded apartment
// keeps it.
TEST(WinUrlProbe, TheProbeLeavesTheCallersApartmentAsItWas) {
  wintest::TestWindow window(L"Apartment", 50, 50, 300, 150);
  HRESULT afterwards = E_FAIL;
  std::thread([&] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    urlprobe::ProbeWindowUrl(window.handle(), soon());
    afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // S_FALSE: still initialised
    CoUninitialize();
    CoUninitialize();
  }).join();
  EXPECT_EQ(afterwards, S_FALSE);

  std::thread([&] {
    urlprobe::ProbeWindowUrl(window.handle(), soon());
    afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // S_OK: the probe uninitialised
    if (SUCCEEDED(afterwards)) CoUninitialize();
  }).join();
  EXPECT_EQ(afterwards, S_OK);
}

}  // namespace
