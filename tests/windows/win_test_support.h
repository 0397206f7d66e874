#pragma once
// Shared pieces of the Windows lane's tests: message pumping with a deadline, real windows and
// child processes.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace wintest {

// Dispatches this thread's messages until `done` holds or the time is up; gives `done()`.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);

// A top-level window of this thread, destroyed with the object.
class TestWindow {
 public:
  TestWindow(const std::wstring& title, int x, int y, int width, int height, bool show = true,
             const std::wstring& className = L"QbTestWindow");
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  HWND handle() const { return _window; }
  // Shows it and waits until it is the foreground window.
  bool bringToFront();

 private:
  HWND _window = nullptr;
};

RECT windowRect(HWND window);

// A child process, ended with the object unless it has exited.
class ChildProcess {
 public:
  ChildProcess(const std::wstring& exe, const std::vector<std::wstring>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool started() const { return _info.hProcess != nullptr; }
  DWORD pid() const { return _info.dwProcessId; }
  HANDLE process() const { return _info.hProcess; }
  // The first top-level window the process made (waits for it), 0 when none came.
  HWND waitForWindow(DWORD timeoutMs = 15000) const;
  // Waits for the exit; the exit code, or -1 on timeout.
  long waitForExit(DWORD timeoutMs = 15000) const;

 private:
  PROCESS_INFORMATION _info{};
};

// The first top-level window of a process that is not an input-method helper.
HWND firstWindowOfProcess(DWORD pid);

std::wstring exeFolder();
std::wstring exePath();

// Helper modes of a test executable started by its own tests ("--qb-helper MODE").
int runHelper(const std::wstring& mode);

}  // namespace wintest
