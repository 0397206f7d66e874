/*
 * Helpers that let the Windows tests drive real windows and child processes from the test thread.
 * Every wait here goes through pumpUntil, which dispatches the thread's pending messages while it
 * polls a condition, so windows that thread owns keep responding during the wait. TestWindow and
 * ChildProcess each own a window or a process handle and release it in their destructors.
 * firstWindowOfProcess finds a process's window by enumerating the top-level windows. runHelper is
 * the body of the executable when it is started as a helper of its own tests, and its mode chooses
 * which window, if any, it shows.
 */
#include "win_test_support.h"

#include <shellapi.h>

namespace wintest {

// Drains every queued message before each check of done, then sleeps until new input arrives or at
// most 50 ms; with 120 ms left the waits are about 50, 50 and 20 ms. At the deadline done gets one
// last check, so a condition met during the final wait still counts.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                              QS_ALLINPUT);
  }
}

namespace {

// Default handling only, since the test windows need no behaviour of their own.
LRESULT CALLBACK testWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

void registerClass(const std::wstring& name) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &testWindowProcedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = name.c_str();
  // Registering a class name that already exists fails and the failure is ignored, so windows
  // sharing a class name reuse its first registration.
  RegisterClassW(&wc);
}

struct Search {
  DWORD pid;
  HWND found;
};

// Skips windows of other processes and windows of the IME and MSCTFIME UI classes; class names are
// read into 32 characters, so longer ones are cut.
BOOL CALLBACK findFirst(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->pid) return TRUE;
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  if (std::wstring(name) == L"IME" || std::wstring(name) == L"MSCTFIME UI") return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

TestWindow::TestWindow(const std::wstring& title, int x, int y, int width, int height, bool show,
                       const std::wstring& className) {
  registerClass(className);
  _window = CreateWindowExW(0, className.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  // Shown only on request; bringToFront waits up to 5 s for the window to become the foreground
  // one.
  if (_window && show) bringToFront();
}

TestWindow::~TestWindow() {
  if (_window) DestroyWindow(_window);
  // A short pump lets the destruction messages be handled before the next test creates its
  // windows.
  pumpUntil([] { return false; }, 30);
}

bool TestWindow::bringToFront() {
  ShowWindow(_window, SW_SHOW);
  SetForegroundWindow(_window);
  return pumpUntil([this] { return GetForegroundWindow() == _window; }, 5000);
}

RECT windowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

ChildProcess::ChildProcess(const std::wstring& exe, const std::vector<std::wstring>& args) {
  // Each argument is wrapped in quotes, so arguments containing spaces reach the child as one.
  std::wstring commandLine = L"\"" + exe + L"\"";
  for (const auto& arg : args) commandLine += L" \"" + arg + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // On failure _info is zeroed, so a null hProcess marks a child that never started; on success
  // the thread handle is closed at once because only the process handle is used.
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &_info))
    _info = {};
  else
    CloseHandle(_info.hThread);
}

ChildProcess::~ChildProcess() {
  if (!_info.hProcess) return;
  // A child that is still running is killed with exit code 9 and given up to 5 s to end before its
  // handle is closed.
  if (WaitForSingleObject(_info.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(_info.hProcess, 9);
    WaitForSingleObject(_info.hProcess, 5000);
  }
  CloseHandle(_info.hProcess);
}

HWND ChildProcess::waitForWindow(DWORD timeoutMs) const {
  HWND window = nullptr;
  pumpUntil([&] { return (window = firstWindowOfProcess(_info.dwProcessId)) != nullptr; }, timeoutMs);
  return window;
}

long ChildProcess::waitForExit(DWORD timeoutMs) const {
  // Returns -1 when the process has not exited by the timeout, otherwise its exit code.
  if (!pumpUntil([this] { return WaitForSingleObject(_info.hProcess, 0) == WAIT_OBJECT_0; }, timeoutMs)) return -1;
  DWORD code = 0;
  GetExitCodeProcess(_info.hProcess, &code);
  return static_cast<long>(code);
}

HWND firstWindowOfProcess(DWORD pid) {
  Search search{pid, nullptr};
  EnumWindows(&findFirst, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring exePath() {
  wchar_t path[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return path;
}

std::wstring exeFolder() {
  const std::wstring path = exePath();
  // Cuts at the last slash or backslash; a path with neither is returned whole, because
  // find_last_of gives npos.
  return path.substr(0, path.find_last_of(L"\\/"));
}

int runHelper(const std::wstring& mode) {
  // Ends by itself after a minute in case the test that started it could not.
  const ULONGLONG deadline = GetTickCount64() + 60000;
  HWND window = nullptr;
  // Exit codes: 3 if the helper window could not be created, 2 for an unknown mode, 0 after the
  // wait below.
  if (mode == L"hidden-window" || mode == L"minimized-window" || mode == L"visible-window") {
    registerClass(L"QbHelperWindow");
    window = CreateWindowExW(0, L"QbHelperWindow", L"qb helper", WS_OVERLAPPEDWINDOW, 200, 150, 320, 240, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) return 3;
    if (mode == L"minimized-window") ShowWindow(window, SW_SHOWMINNOACTIVE);
    if (mode == L"visible-window") {
      ShowWindow(window, SW_SHOW);
      SetForegroundWindow(window);
    }
  } else if (mode != L"no-window") {
    return 2;
  }
  // Waits until the minute is up or the helper's window has been destroyed; in no-window mode only
  // the deadline ends it.
  pumpUntil([&] { return GetTickCount64() >= deadline || (window && !IsWindow(window)); }, 60000);
  return 0;
}

}  // namespace wintest
