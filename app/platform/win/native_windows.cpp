#include "platform/win/native_windows.h"

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

constexpr int kTitleUnits = 512;
constexpr int kClassUnits = 256;
constexpr DWORD kImagePathUnits = 32768;
constexpr int kCachedUrlUnits = 2048;
constexpr int kSyncUrlUnits = 4096;
constexpr auto kUrlMemoLifetime = std::chrono::seconds(8);

std::string lastErrorText(DWORD code) {
  wchar_t* message = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = n > 0 && message ? std::wstring(message, n) : std::wstring();
  if (message) LocalFree(message);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  std::string out = "error " + std::to_string(code);
  if (!text.empty()) out += ": " + nativewin::toUtf8(text);
  return out;
}

std::wstring lowerCase(const std::wstring& text) {
  if (text.empty()) return text;
  std::wstring lower(text.size(), L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                              lower.data(), static_cast<int>(lower.size()), nullptr, nullptr, 0);
  if (n <= 0) return text;
  lower.resize(static_cast<std::size_t>(n));
  return lower;
}

bool sameFilePath(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && lowerCase(a) == lowerCase(b);
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string trim(const std::string& text) {
  const char* space = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

template <class Fn>
bool bindSymbol(HMODULE library, const char* libraryName, const char* symbol, Fn& field, std::string& error) {
  auto* address = GetProcAddress(library, symbol);
  if (!address) {
    error = std::string("Could not find ") + symbol + " in " + libraryName + ": " + lastErrorText(GetLastError());
    return false;
  }
  field = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
  return true;
}

// The host's exports: the module opened from the executable's resolved path, then the
// executable's own module, then every module of the process.
FARPROC findHostExport(const char* name) {
  const std::wstring exe = nativewin::executablePath();
  if (!exe.empty()) {
    if (HMODULE module = LoadLibraryW(exe.c_str())) {
      if (FARPROC address = GetProcAddress(module, name)) return address;
    }
  }
  if (FARPROC address = GetProcAddress(GetModuleHandleW(nullptr), name)) return address;
  using EnumModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
  auto enumModules = reinterpret_cast<EnumModulesFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "K32EnumProcessModules")));
  if (!enumModules) return nullptr;
  std::vector<HMODULE> modules(256);
  DWORD needed = 0;
  if (!enumModules(GetCurrentProcess(), modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                   &needed))
    return nullptr;
  const DWORD last = GetLastError();
  modules.resize(std::min<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
  for (HMODULE module : modules) {
    if (FARPROC address = GetProcAddress(module, name)) return address;
  }
  SetLastError(last == ERROR_SUCCESS ? ERROR_PROC_NOT_FOUND : last);
  return nullptr;
}

// The MCI aliases waiting for their close, by timer id (UI thread only).
std::map<UINT_PTR, std::pair<winapi::MciSendStringFn, std::wstring>>& pendingCloses() {
  static std::map<UINT_PTR, std::pair<winapi::MciSendStringFn, std::wstring>> closes;
  return closes;
}

void CALLBACK closeMciAlias(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto& closes = pendingCloses();
  const auto it = closes.find(id);
  if (it == closes.end()) return;
  auto [send, command] = std::move(it->second);
  closes.erase(it);
  send(command.c_str(), nullptr, 0, nullptr);
}

// Search state shared with the enumeration callback; one search at a time on the UI thread.
struct WindowSearch {
  WindowsNative* instance = nullptr;
  HWND found = nullptr;
  DWORD* cell = nullptr;
};
WindowSearch g_search;

}  // namespace

namespace nativewin {

std::wstring toWide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string toUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::string fileName(const std::string& path) {
  if (path.empty()) return {};
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

std::wstring executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Resolve links to the file the process really runs.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::wstring resolved(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
  if (n >= resolved.size()) {
    resolved.resize(n + 1);
    n = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
  }
  CloseHandle(file);
  if (n == 0 || n >= resolved.size()) return path;
  resolved.resize(n);
  // Drop the "\\?\" prefix of local paths; keep it off UNC paths too ("\\?\UNC\" -> "\\").
  if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + resolved.substr(8);
  if (resolved.rfind(L"\\\\?\\", 0) == 0) return resolved.substr(4);
  return resolved;
}

std::string executableFolder() {
  const std::string path = toUtf8(executablePath());
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

MciPlayback mciPlayback(const std::string& path, long long epochMicros) {
  std::string unquoted;
  for (char c : path)
    if (c != '"') unquoted += c;
  const std::string alias = "quorbifocus" + std::to_string(epochMicros);
  return {"open \"" + unquoted + "\" alias " + alias, "play " + alias + " from 0", "close " + alias};
}

}  // namespace nativewin

// ---- construction -------------------------------------------------------------------------

WindowsNative::WindowsNative(WindowsNativeOptions options) : _options(std::move(options)) {
  if (!_options.now) _options.now = [] { return std::chrono::steady_clock::now(); };
}

std::expected<std::unique_ptr<WindowsNative>, std::string> WindowsNative::create(WindowsNativeOptions options) {
  std::unique_ptr<WindowsNative> native(new WindowsNative(std::move(options)));
  if (auto error = native->bind()) return std::unexpected(*error);
  return native;
}

std::optional<std::string> WindowsNative::bind() {
  struct Library {
    const wchar_t* name;
    HMODULE* handle;
  };
  for (const Library& library : {Library{L"user32.dll", &_user32}, Library{L"gdi32.dll", &_gdi32},
                                 Library{L"kernel32.dll", &_kernel32}, Library{L"ole32.dll", &_ole32},
                                 Library{L"winmm.dll", &_winmm}}) {
    *library.handle = LoadLibraryW(library.name);
    if (!*library.handle)
      return "Could not open " + nativewin::toUtf8(library.name) + ": " + lastErrorText(GetLastError());
  }
  if (_options.loadDwmapi) _dwmapi = LoadLibraryW(L"dwmapi.dll");

  std::string error;
  const bool bound =
      bindSymbol(_ole32, "ole32.dll", "CoTaskMemAlloc", _coTaskMemAlloc, error) &&
      bindSymbol(_ole32, "ole32.dll", "CoTaskMemFree", _coTaskMemFree, error) &&
      bindSymbol(_user32, "user32.dll", "GetForegroundWindow", _getForegroundWindow, error) &&
      bindSymbol(_user32, "user32.dll", "GetActiveWindow", _getActiveWindow, error) &&
      bindSymbol(_user32, "user32.dll", "EnumWindows", _enumWindows, error) &&
      bindSymbol(_user32, "user32.dll", "GetWindowRect", _getWindowRect, error) &&
      bindSymbol(_user32, "user32.dll", "GetSystemMetrics", _getSystemMetrics, error) &&
      bindSymbol(_user32, "user32.dll", "MoveWindow", _moveWindow, error) &&
      bindSymbol(_user32, "user32.dll", "GetWindowLongPtrW", _getWindowLongPtr, error) &&
      bindSymbol(_user32, "user32.dll", "SetWindowLongPtrW", _setWindowLongPtr, error) &&
      bindSymbol(_user32, "user32.dll", "SetWindowPos", _setWindowPos, error) &&
      bindSymbol(_user32, "user32.dll", "ShowWindow", _showWindow, error) &&
      bindSymbol(_user32, "user32.dll", "SetForegroundWindow", _setForegroundWindow, error) &&
      bindSymbol(_user32, "user32.dll", "IsIconic", _isIconic, error) &&
      bindSymbol(_user32, "user32.dll", "IsZoomed", _isZoomed, error) &&
      bindSymbol(_user32, "user32.dll", "ReleaseCapture", _releaseCapture, error) &&
      bindSymbol(_user32, "user32.dll", "SendMessageW", _sendMessage, error) &&
      bindSymbol(_user32, "user32.dll", "SetWindowRgn", _setWindowRgn, error) &&
      bindSymbol(_gdi32, "gdi32.dll", "CreateRoundRectRgn", _createRoundRectRgn, error) &&
      bindSymbol(_user32, "user32.dll", "GetWindowTextW", _getWindowText, error) &&
      bindSymbol(_user32, "user32.dll", "GetClassNameW", _getClassName, error) &&
      bindSymbol(_user32, "user32.dll", "GetWindowThreadProcessId", _getWindowThreadProcessId, error) &&
      bindSymbol(_kernel32, "kernel32.dll", "OpenProcess", _openProcess, error) &&
      bindSymbol(_kernel32, "kernel32.dll", "CloseHandle", _closeHandle, error) &&
      bindSymbol(_kernel32, "kernel32.dll", "GetCurrentProcessId", _getCurrentProcessId, error) &&
      bindSymbol(_kernel32, "kernel32.dll", "GetCurrentThreadId", _getCurrentThreadId, error) &&
      bindSymbol(_user32, "user32.dll", "AttachThreadInput", _attachThreadInput, error) &&
      bindSymbol(_user32, "user32.dll", "BringWindowToTop", _bringWindowToTop, error) &&
      bindSymbol(_kernel32, "kernel32.dll", "QueryFullProcessImageNameW", _queryFullProcessImageName, error) &&
      bindSymbol(_winmm, "winmm.dll", "mciSendStringW", _mciSendString, error) &&
      bindSymbol(_winmm, "winmm.dll", "PlaySoundW", _playSound, error) &&
      bindSymbol(_kernel32, "kernel32.dll", "GetShortPathNameW", _getShortPathName, error);
  if (!bound) return error;
  if (_options.playSound) _playSound = _options.playSound;
  if (_options.mciSendString) _mciSendString = _options.mciSendString;
  if (_options.coTaskMemAlloc && _options.coTaskMemFree) {
    _coTaskMemAlloc = _options.coTaskMemAlloc;
    _coTaskMemFree = _options.coTaskMemFree;
  }

  if (_options.hostUrl) {
    _host = *_options.hostUrl;
  } else {
    _host.getUrlForHwnd = reinterpret_cast<winapi::HostGetUrlFn>(
        reinterpret_cast<void*>(findHostExport("qb_get_url_for_hwnd")));
    if (!_host.getUrlForHwnd)
      std::fprintf(stderr, "[quorbi_focus] qb_get_url_for_hwnd lookup failed: %s\n",
                   lastErrorText(GetLastError()).c_str());
    _host.requestUrlForHwnd = reinterpret_cast<winapi::HostRequestUrlFn>(
        reinterpret_cast<void*>(findHostExport("qb_request_url_for_hwnd")));
    _host.getCachedUrl =
        reinterpret_cast<winapi::HostGetUrlFn>(reinterpret_cast<void*>(findHostExport("qb_get_cached_url")));
  }

  if (_dwmapi) {
    if (!bindSymbol(_dwmapi, "dwmapi.dll", "DwmSetWindowAttribute", _dwmSetWindowAttribute, error) ||
        !bindSymbol(_dwmapi, "dwmapi.dll", "DwmEnableBlurBehindWindow", _dwmEnableBlurBehindWindow, error))
      return error;
  }
  if (!bindSymbol(_gdi32, "gdi32.dll", "CreateRectRgn", _createRectRgn, error) ||
      !bindSymbol(_gdi32, "gdi32.dll", "DeleteObject", _deleteObject, error))
    return error;
  return std::nullopt;
}

// ---- native memory ------------------------------------------------------------------------

WindowsNative::TaskMemory::TaskMemory(const WindowsNative& owner, std::size_t bytes) : _owner(owner) {
  _block = owner._coTaskMemAlloc(bytes);
  if (_block)
    ZeroMemory(_block, bytes);
  else
    owner._allocationFailed = true;
}

WindowsNative::TaskMemory::~TaskMemory() {
  if (_block) _owner._coTaskMemFree(_block);
}

std::string WindowsNative::_readUtf16(const wchar_t* buffer, int maxUnits) const {
  int n = 0;
  while (n < maxUnits && buffer[n] != 0) ++n;
  return nativewin::toUtf8(std::wstring(buffer, static_cast<std::size_t>(n)));
}

// ---- foreground snapshot ------------------------------------------------------------------

// Out of task memory the snapshot is empty as a whole, never a mix of read and unread fields.
ForegroundInfo WindowsNative::getForegroundInfo() {
  _allocationFailed = false;
  ForegroundInfo info;
  HWND window = _getForegroundWindow();
  info.title = _readWindowString(window, _getWindowText, kTitleUnits);
  info.className = _readWindowString(window, _getClassName, kClassUnits);
  DWORD pid = 0;
  {
    TaskMemory cell(*this, sizeof(DWORD));
    if (cell) {
      _getWindowThreadProcessId(window, cell.cell());
      pid = *cell.cell();
    }
  }
  info.processPath = pid != 0 ? _processPath(pid) : std::string();
  info.processName = nativewin::toUtf8(lowerCase(nativewin::toWide(nativewin::fileName(info.processPath))));
  if (_allocationFailed) return {};
  info.url = _cachedForegroundUrl(window);
  return info;
}

std::string WindowsNative::_readWindowString(HWND window, winapi::ReadWindowTextFn reader, int capacity) {
  TaskMemory buffer(*this, static_cast<std::size_t>(capacity) * sizeof(wchar_t));
  if (!buffer) return {};
  const int n = reader(window, buffer.utf16(), capacity);
  return _readUtf16(buffer.utf16(), n > 0 ? std::min(n, capacity) : capacity);
}

std::string WindowsNative::_processPath(DWORD pid) {
  HANDLE process = _openProcess(winapi::kProcessQueryLimitedInformation, FALSE, pid);
  if (!process) return {};
  std::string path;
  {
    TaskMemory size(*this, sizeof(DWORD));
    TaskMemory buffer(*this, kImagePathUnits * sizeof(wchar_t));
    if (size && buffer) {
      *size.cell() = kImagePathUnits;
      if (_queryFullProcessImageName(process, 0, buffer.utf16(), size.cell()) != 0)
        path = _readUtf16(buffer.utf16(), static_cast<int>(std::min(*size.cell(), kImagePathUnits)));
    }
  }
  _closeHandle(process);
  return path;
}

std::string WindowsNative::_cachedForegroundUrl(HWND window) {
  if (_host.requestUrlForHwnd && _host.getCachedUrl) {
    _host.requestUrlForHwnd(reinterpret_cast<std::intptr_t>(window));
    return _readCachedUrl(window, _host.getCachedUrl, kCachedUrlUnits);
  }
  const auto now = _options.now();
  if (_memoValid && window == _memoWindow && now - _memoTime < kUrlMemoLifetime) return _memoUrl;
  std::string url = _readForegroundUrl(window);
  _memoWindow = window;
  _memoUrl = url;
  _memoTime = now;
  _memoValid = true;
  return url;
}

std::string WindowsNative::_readForegroundUrl(HWND window) {
  if (!_host.getUrlForHwnd) return {};
  return _readCachedUrl(window, _host.getUrlForHwnd, kSyncUrlUnits);
}

std::string WindowsNative::_readCachedUrl(HWND window, winapi::HostGetUrlFn function, int capacity) {
  if (!window) return {};
  TaskMemory buffer(*this, static_cast<std::size_t>(capacity) * sizeof(wchar_t));
  if (!buffer) return {};
  const int n = function(reinterpret_cast<std::intptr_t>(window), buffer.utf16(), capacity);
  return n > 0 ? _readUtf16(buffer.utf16(), std::min(n, capacity)) : std::string();
}

// ---- own window ---------------------------------------------------------------------------

HWND WindowsNative::_targetWindow() {
  if (HWND active = _getActiveWindow()) return active;
  // Only a window of this process: never another program's foreground window.
  return _findWindowForProcessId(static_cast<int>(_getCurrentProcessId()));
}

void WindowsNative::closeActiveWindow() {
  if (HWND target = _targetWindow()) _sendMessage(target, winapi::kWmClose, 0, 0);
}

void WindowsNative::minimizeActiveWindow() {
  HWND target = _targetWindow();
  if (!target) return;
  if (_sendMessage(target, winapi::kWmSysCommand, winapi::kScMinimize, 0) == 0)
    _showWindow(target, winapi::kSwMinimize);
}

void WindowsNative::toggleMaximizeActiveWindow() {
  HWND target = _targetWindow();
  if (!target) return;
  _showWindow(target, _isZoomed(target) ? winapi::kSwRestore : winapi::kSwMaximize);
}

void WindowsNative::hideActiveWindow() {
  if (HWND target = _targetWindow()) _showWindow(target, winapi::kSwHide);
}

void WindowsNative::dragActiveWindow() {
  HWND target = _targetWindow();
  if (!target) return;
  _releaseCapture();
  _sendMessage(target, winapi::kWmNcLButtonDown, winapi::kHtCaption, 0);
}

void WindowsNative::setActiveWindowAlwaysOnTop(bool onTop) {
  HWND target = _targetWindow();
  if (!target) return;
  _setWindowPos(target, onTop ? winapi::kHwndTopmost : winapi::kHwndNoTopmost, 0, 0, 0, 0,
                winapi::kSwpTopmostFlags);
}

void WindowsNative::_clearBorderStyle(HWND window) {
  const LONG_PTR style = _getWindowLongPtr(window, winapi::kGwlStyle);
  _setWindowLongPtr(window, winapi::kGwlStyle, style & ~winapi::kBorderStyleBits);
}

void WindowsNative::makeActiveWindowBorderless(int cornerRadius) {
  HWND target = _targetWindow();
  if (!target) return;
  const auto bounds = getActiveWindowBounds();
  if (!bounds) return;
  _clearBorderStyle(target);
  _setWindowPos(target, nullptr, 0, 0, 0, 0, winapi::kSwpBorderlessFlags);
  _roundActiveWindow(target, bounds->width, bounds->height, cornerRadius);
}

void WindowsNative::makeActiveWindowBorderlessFixedSize(int cornerRadius, int width, int height) {
  HWND target = _targetWindow();
  if (!target) return;
  const auto bounds = getActiveWindowBounds();
  if (!bounds) return;
  _clearBorderStyle(target);
  _moveWindow(target, bounds->left, bounds->top, width, height, TRUE);
  _setWindowPos(target, nullptr, 0, 0, width, height, winapi::kSwpFixedSizeFlags);
  _roundActiveWindow(target, width, height, cornerRadius);
}

void WindowsNative::_roundActiveWindow(HWND window, int width, int height, int radius) {
  if (radius <= 0) {
    _setWindowRgn(window, nullptr, TRUE);
    _setDwmCornerPreference(window, winapi::kDwmCornerDoNotRound);
    return;
  }
  if (_setDwmCornerPreference(window, winapi::kDwmCornerRound)) {
    _setWindowRgn(window, nullptr, TRUE);
    return;
  }
  HRGN region = _createRoundRectRgn(0, 0, width + 1, height + 1, 2 * radius, 2 * radius);
  if (!region) return;
  // The window owns the region from here on.
  _setWindowRgn(window, region, TRUE);
}

bool WindowsNative::_setDwmCornerPreference(HWND window, DWORD value) {
  if (!_dwmSetWindowAttribute) return false;
  TaskMemory cell(*this, sizeof(DWORD));
  if (!cell) return false;
  *cell.cell() = value;
  return _dwmSetWindowAttribute(window, winapi::kDwmWindowCornerPreference, cell.get(), sizeof(DWORD)) == 0;
}

bool WindowsNative::enableTransparentWindow() {
  if (!_dwmEnableBlurBehindWindow) return false;
  HWND target = _targetWindow();
  if (!target) return false;
  HRGN region = _createRectRgn(0, 0, -1, -1);
  bool ok = false;
  {
    TaskMemory record(*this, sizeof(winapi::DwmBlurBehind));
    if (record) {
      auto* blur = static_cast<winapi::DwmBlurBehind*>(record.get());
      blur->flags = winapi::kBlurBehindFlags;
      blur->enable = TRUE;
      blur->blurRegion = region;
      blur->transitionOnMaximized = FALSE;
      ok = _dwmEnableBlurBehindWindow(target, blur) == 0;
    }
  }
  if (region) _deleteObject(region);
  return ok;
}

std::optional<WindowBounds> WindowsNative::getActiveWindowBounds() {
  HWND target = _targetWindow();
  if (!target) return std::nullopt;
  TaskMemory rect(*this, sizeof(winapi::Rect));
  if (!rect) return std::nullopt;
  auto* r = static_cast<winapi::Rect*>(rect.get());
  if (_getWindowRect(target, r) == 0) return std::nullopt;
  return WindowBounds{static_cast<int>(r->left), static_cast<int>(r->top), static_cast<int>(r->right - r->left),
                      static_cast<int>(r->bottom - r->top)};
}

void WindowsNative::restoreActiveWindow(const WindowBounds& bounds) {
  if (HWND target = _targetWindow())
    _moveWindow(target, bounds.left, bounds.top, bounds.width, bounds.height, TRUE);
}

void WindowsNative::resizeActiveWindow(int width, int height) {
  HWND target = _targetWindow();
  if (!target) return;
  const auto bounds = getActiveWindowBounds();
  if (!bounds) return;
  _moveWindow(target, bounds->left, bounds->top, width, height, TRUE);
}

std::optional<WindowBounds> WindowsNative::getVirtualScreenBounds() {
  const WindowBounds bounds{_getSystemMetrics(winapi::kSmXVirtualScreen), _getSystemMetrics(winapi::kSmYVirtualScreen),
                            _getSystemMetrics(winapi::kSmCxVirtualScreen),
                            _getSystemMetrics(winapi::kSmCyVirtualScreen)};
  if (bounds.width <= 0 || bounds.height <= 0) return std::nullopt;
  return bounds;
}

// ---- process windows ----------------------------------------------------------------------

HWND WindowsNative::findWindowForProcessId(int pid) { return _findWindowForProcessId(pid); }

HWND WindowsNative::_findWindowForProcessId(int pid) {
  if (pid <= 0) return nullptr;
  TaskMemory cell(*this, sizeof(DWORD));
  if (!cell) return nullptr;
  g_search = {this, nullptr, cell.cell()};
  _enumWindows(&WindowsNative::_findWindowForPid, static_cast<LPARAM>(pid));
  HWND found = g_search.found;
  g_search = {};
  return found;
}

BOOL CALLBACK WindowsNative::_findWindowForPid(HWND window, LPARAM pid) {
  WindowsNative* self = g_search.instance;
  if (!self || !window || pid <= 0 || !g_search.cell) return TRUE;
  *g_search.cell = 0;
  self->_getWindowThreadProcessId(window, g_search.cell);
  if (*g_search.cell != static_cast<DWORD>(pid)) return TRUE;
  // The input method's helper windows of a thread are top-level too; they are not the app's.
  wchar_t className[32] = {};
  const int n = self->_getClassName(window, className, 32);
  const std::wstring name(className, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (name == L"IME" || name == L"MSCTFIME UI") return TRUE;
  g_search.found = window;
  return FALSE;
}

DWORD WindowsNative::_getThreadIdForWindow(HWND window) {
  TaskMemory cell(*this, sizeof(DWORD));
  if (!cell) return 0;
  return _getWindowThreadProcessId(window, cell.cell());
}

void WindowsNative::bringSelfToForeground() {
  HWND window = _findWindowForProcessId(static_cast<int>(_getCurrentProcessId()));
  if (!window) return;
  _showWindow(window, _isIconic(window) ? winapi::kSwRestore : winapi::kSwShow);
  HWND foreground = _getForegroundWindow();
  const DWORD foregroundThread = foreground ? _getThreadIdForWindow(foreground) : 0;
  const DWORD currentThread = _getCurrentThreadId();
  const bool attached = foregroundThread != 0 && foregroundThread != currentThread &&
                        _attachThreadInput(foregroundThread, currentThread, TRUE);
  _bringWindowToTop(window);
  _setForegroundWindow(window);
  if (attached) _attachThreadInput(foregroundThread, currentThread, FALSE);
}

bool WindowsNative::_runsOwnExecutable(DWORD pid) {
  const std::wstring own = nativewin::toWide(_processPath(_getCurrentProcessId()));
  const std::wstring other = nativewin::toWide(_processPath(pid));
  return sameFilePath(own, other);
}

void WindowsNative::restoreWindowForProcess(int pid) {
  if (pid <= 0) return;
  // A stale id may now belong to another program: act only on a process of our executable.
  if (!_runsOwnExecutable(static_cast<DWORD>(pid))) return;
  HWND window = _findWindowForProcessId(pid);
  if (!window) return;
  _showWindow(window, _isIconic(window) ? winapi::kSwRestore : winapi::kSwShow);
  _setForegroundWindow(window);
}

// ---- sounds -------------------------------------------------------------------------------

void WindowsNative::_mci(const std::string& command) {
  const std::wstring text = nativewin::toWide(command);
  _mciSendString(text.c_str(), nullptr, 0, nullptr);
}

std::optional<std::wstring> WindowsNative::_toShortPath(const std::wstring& path) {
  const DWORD n = _getShortPathName(path.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  TaskMemory buffer(*this, (static_cast<std::size_t>(n) + 1) * sizeof(wchar_t));
  if (!buffer) return std::nullopt;
  const DWORD m = _getShortPathName(path.c_str(), buffer.utf16(), n + 1);
  if (m < 1 || m > n) return std::nullopt;
  return std::wstring(buffer.utf16(), m);
}

void WindowsNative::playSound(const std::string& path) {
  const std::string file = resolveExistingFile(path).value_or(path);
  std::wstring text = nativewin::toWide(file);
  if (text.empty() || !isFile(text)) return;
  for (auto& c : text)
    if (c == L'/') c = L'\\';
  const std::wstring lower = lowerCase(text);
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, L".wav") == 0) {
    TaskMemory name(*this, (text.size() + 1) * sizeof(wchar_t));
    if (!name) return;
    std::copy(text.begin(), text.end(), name.utf16());
    _playSound(name.utf16(), nullptr, winapi::kPlaySoundFlags);
    return;
  }
  const std::wstring device = _toShortPath(text).value_or(text);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
  const auto playback = nativewin::mciPlayback(nativewin::toUtf8(device), micros.count());
  _mci(playback.open);
  _mci(playback.play);
  // Close the device after 12 s on this thread's message loop; a longer sound is cut off.
  const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(_options.mciCloseDelay.count()), &closeMciAlias);
  if (timer == 0) {
    _mci(playback.close);
    return;
  }
  pendingCloses()[timer] = {_mciSendString, nativewin::toWide(playback.close)};
}

// ---- file services ------------------------------------------------------------------------

std::optional<std::string> resolveExistingFile(const std::string& path) {
  const std::string text = trim(path);
  if (text.empty()) return std::nullopt;
  const bool unc = text.size() >= 2 && text[0] == '\\' && text[1] == '\\';
  const bool drive = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
                     (text[2] == '\\' || text[2] == '/');
  std::vector<std::string> candidates{text};
  if (!unc && !drive) {
    std::wstring cwd(MAX_PATH, L'\0');
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
    if (n >= cwd.size()) {
      cwd.resize(n);
      n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
    }
    cwd.resize(n < cwd.size() ? n : 0);
    const std::string workingFolder = nativewin::toUtf8(cwd);
    const std::string exeFolder = nativewin::executableFolder();
    candidates.push_back(nativewin::joinPath(workingFolder, text));
    candidates.push_back(nativewin::joinPath(exeFolder, text));
    candidates.push_back(nativewin::joinPath(
        nativewin::joinPath(exeFolder, nativewin::kDataFolderName),
        nativewin::joinPath(nativewin::kAssetFolderName, text)));
  }
  for (const auto& candidate : candidates) {
    if (isFile(nativewin::toWide(candidate))) return candidate;
  }
  return std::nullopt;
}

void pickImageFile(std::function<void(std::optional<std::string>)> done) {
  nativewin::pickFile(nativewin::kImageFilter, std::move(done));
}

void pickAudioFile(std::function<void(std::optional<std::string>)> done) {
  nativewin::pickFile(nativewin::kAudioFilter, std::move(done));
}

NativePlatformResult createNativePlatform() {
  auto native = WindowsNative::create();
  if (!native) return std::unexpected(native.error());
  return std::unique_ptr<NativePlatform>(std::move(*native));
}
