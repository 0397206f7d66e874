#pragma once
// WindowsNative: the app's binding to the Win32 API, resolved at run time into a function table.
// Qt-free; built by the mingw lane only.

#include <windows.h>

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "native/native_platform.h"
#include "platform/win/win_api.h"

// Plain file services beside the interface (shared with the other platform layers).
std::optional<std::string> resolveExistingFile(const std::string& path);
void pickImageFile(std::function<void(std::optional<std::string>)> done);
void pickAudioFile(std::function<void(std::optional<std::string>)> done);

namespace nativewin {

// Layout of the engine's data beside the executable: <exe folder>\data\<asset folder>.
inline constexpr const char* kDataFolderName = "data";
inline constexpr const char* kAssetFolderName = "app_assets";

inline constexpr const char* kImageFilter =
    "Image and GIF files (*.png;*.jpg;*.jpeg;*.bmp;*.gif)|*.png;*.jpg;*.jpeg;*.bmp;*.gif|All files (*.*)|*.*";
inline constexpr const char* kAudioFilter =
    "Audio files (*.wav;*.mp3;*.mp4;*.m4a)|*.wav;*.mp3;*.mp4;*.m4a|All files (*.*)|*.*";

std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);

// The PowerShell script that shows the open-file dialog with this filter.
std::string pickerScript(const std::string& filter);
// One command-line argument quoted so that CommandLineToArgvW and the C runtime read it back
// unchanged.
std::wstring quoteArgument(const std::wstring& argument);
// Runs the picker script for the filter and calls `done` on the calling thread (which must run
// a message loop) with the chosen path, or none on cancel or any failure.
void pickFile(const std::string& filter, std::function<void(std::optional<std::string>)> done);

// The file part of a path (after the last slash or backslash); no lower-casing.
std::string fileName(const std::string& path);
// folder + name with one backslash between them.
std::string joinPath(const std::string& folder, const std::string& name);
// The running executable's path with links resolved, and its folder.
std::wstring executablePath();
std::string executableFolder();

// MCI command texts of one playback: open, play, close.
struct MciPlayback {
  std::string open;
  std::string play;
  std::string close;
};
MciPlayback mciPlayback(const std::string& path, long long epochMicros);

// The three host exports, when bound.
struct HostUrlFunctions {
  winapi::HostGetUrlFn getUrlForHwnd = nullptr;
  winapi::HostRequestUrlFn requestUrlForHwnd = nullptr;
  winapi::HostGetUrlFn getCachedUrl = nullptr;
};

}  // namespace nativewin

struct WindowsNativeOptions {
  // Clock of the URL memo; the steady clock unless a test sets one.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Replaces the host-export lookup (tests).
  std::optional<nativewin::HostUrlFunctions> hostUrl;
  // Whether dwmapi is opened at all (tests of the systems without it).
  bool loadDwmapi = true;
  // Sound calls in place of winmm's, and the time an MCI playback keeps its device (tests).
  winapi::PlaySoundFn playSound = nullptr;
  // Task memory in place of ole32's (tests of the buffer discipline).
  winapi::CoTaskMemAllocFn coTaskMemAlloc = nullptr;
  winapi::CoTaskMemFreeFn coTaskMemFree = nullptr;
  winapi::MciSendStringFn mciSendString = nullptr;
  std::chrono::milliseconds mciCloseDelay{12000};
};

class WindowsNative final : public NativePlatform {
 public:
  // Opens the libraries and binds the table; the error names what could not be bound.
  static std::expected<std::unique_ptr<WindowsNative>, std::string> create(WindowsNativeOptions options = {});

  void closeActiveWindow() override;
  void minimizeActiveWindow() override;
  void toggleMaximizeActiveWindow() override;
  void hideActiveWindow() override;
  void dragActiveWindow() override;
  void setActiveWindowAlwaysOnTop(bool onTop) override;
  void makeActiveWindowBorderless(int cornerRadius) override;
  void makeActiveWindowBorderlessFixedSize(int cornerRadius, int width, int height) override;
  bool enableTransparentWindow() override;
  std::optional<WindowBounds> getActiveWindowBounds() override;
  void restoreActiveWindow(const WindowBounds& bounds) override;
  void resizeActiveWindow(int width, int height) override;
  std::optional<WindowBounds> getVirtualScreenBounds() override;
  void bringSelfToForeground() override;
  void restoreWindowForProcess(int pid) override;
  ForegroundInfo getForegroundInfo() override;
  void playSound(const std::string& path) override;

  bool hasDwmapi() const { return _dwmapi != nullptr; }
  const nativewin::HostUrlFunctions& hostUrlFunctions() const { return _host; }

  // The first top-level window of a process (hidden ones included), 0 when none.
  HWND findWindowForProcessId(int pid);
  // The URL step of the snapshot for one window (memo or host cache).
  std::string foregroundUrl(HWND window) { return _cachedForegroundUrl(window); }

 private:
  explicit WindowsNative(WindowsNativeOptions options);
  std::optional<std::string> bind();

  HWND _targetWindow();
  HWND _findWindowForProcessId(int pid);
  static BOOL CALLBACK _findWindowForPid(HWND window, LPARAM pid);
  DWORD _getThreadIdForWindow(HWND window);
  void _clearBorderStyle(HWND window);
  void _roundActiveWindow(HWND window, int width, int height, int radius);
  bool _setDwmCornerPreference(HWND window, DWORD value);
  bool _runsOwnExecutable(DWORD pid);

  std::string _readWindowString(HWND window, winapi::ReadWindowTextFn reader, int capacity);
  std::string _processPath(DWORD pid);
  std::string _cachedForegroundUrl(HWND window);
  std::string _readForegroundUrl(HWND window);
  std::string _readCachedUrl(HWND window, winapi::HostGetUrlFn function, int capacity);
  void _mci(const std::string& command);
  std::optional<std::wstring> _toShortPath(const std::wstring& path);

  // Task memory taken in one operation and returned when it ends, on every path.
  class TaskMemory {
   public:
    TaskMemory(const WindowsNative& owner, std::size_t bytes);
    ~TaskMemory();
    TaskMemory(const TaskMemory&) = delete;
    TaskMemory& operator=(const TaskMemory&) = delete;
    explicit operator bool() const { return _block != nullptr; }
    void* get() const { return _block; }
    wchar_t* utf16() const { return static_cast<wchar_t*>(_block); }
    DWORD* cell() const { return static_cast<DWORD*>(_block); }

   private:
    const WindowsNative& _owner;
    void* _block = nullptr;
  };
  friend class TaskMemory;
  std::string _readUtf16(const wchar_t* buffer, int maxUnits) const;

  WindowsNativeOptions _options;
  // Set when task memory ran out during the current operation.
  mutable bool _allocationFailed = false;
  HMODULE _user32 = nullptr;
  HMODULE _gdi32 = nullptr;
  HMODULE _kernel32 = nullptr;
  HMODULE _ole32 = nullptr;
  HMODULE _winmm = nullptr;
  HMODULE _dwmapi = nullptr;

  winapi::CoTaskMemAllocFn _coTaskMemAlloc = nullptr;
  winapi::CoTaskMemFreeFn _coTaskMemFree = nullptr;
  winapi::GetWindowFn _getForegroundWindow = nullptr;
  winapi::GetWindowFn _getActiveWindow = nullptr;
  winapi::EnumWindowsFn _enumWindows = nullptr;
  winapi::GetWindowRectFn _getWindowRect = nullptr;
  winapi::GetSystemMetricsFn _getSystemMetrics = nullptr;
  winapi::MoveWindowFn _moveWindow = nullptr;
  winapi::GetWindowLongPtrFn _getWindowLongPtr = nullptr;
  winapi::SetWindowLongPtrFn _setWindowLongPtr = nullptr;
  winapi::SetWindowPosFn _setWindowPos = nullptr;
  winapi::ShowWindowFn _showWindow = nullptr;
  winapi::WindowPredicateFn _setForegroundWindow = nullptr;
  winapi::WindowPredicateFn _isIconic = nullptr;
  winapi::WindowPredicateFn _isZoomed = nullptr;
  winapi::ReleaseCaptureFn _releaseCapture = nullptr;
  winapi::SendMessageFn _sendMessage = nullptr;
  winapi::SetWindowRgnFn _setWindowRgn = nullptr;
  winapi::CreateRoundRectRgnFn _createRoundRectRgn = nullptr;
  winapi::ReadWindowTextFn _getWindowText = nullptr;
  winapi::ReadWindowTextFn _getClassName = nullptr;
  winapi::GetWindowThreadProcessIdFn _getWindowThreadProcessId = nullptr;
  winapi::OpenProcessFn _openProcess = nullptr;
  winapi::CloseHandleFn _closeHandle = nullptr;
  winapi::GetCurrentIdFn _getCurrentProcessId = nullptr;
  winapi::GetCurrentIdFn _getCurrentThreadId = nullptr;
  winapi::AttachThreadInputFn _attachThreadInput = nullptr;
  winapi::WindowPredicateFn _bringWindowToTop = nullptr;
  winapi::QueryFullProcessImageNameFn _queryFullProcessImageName = nullptr;
  winapi::MciSendStringFn _mciSendString = nullptr;
  winapi::PlaySoundFn _playSound = nullptr;
  winapi::GetShortPathNameFn _getShortPathName = nullptr;
  nativewin::HostUrlFunctions _host;
  winapi::DwmSetWindowAttributeFn _dwmSetWindowAttribute = nullptr;
  winapi::DwmEnableBlurBehindWindowFn _dwmEnableBlurBehindWindow = nullptr;
  winapi::CreateRectRgnFn _createRectRgn = nullptr;
  winapi::DeleteObjectFn _deleteObject = nullptr;

  // URL memo of the synchronous host function.
  HWND _memoWindow = nullptr;
  std::string _memoUrl;
  std::chrono::steady_clock::time_point _memoTime{};
  bool _memoValid = false;
};
