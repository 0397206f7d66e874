#include "win32_window.h"

#include "system_theme.h"

namespace {

constexpr int kIconResource = 101;
constexpr UINT kWmDwmColorizationColorChanged = 0x0320;

int g_liveWindows = 0;
bool g_classRegistered = false;

void registerWindowClass() {
  if (g_classRegistered) return;
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Win32Window::WindowProcedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kIconResource));
  wc.hbrBackground = nullptr;
  wc.lpszClassName = Win32Window::ClassName();
  RegisterClassW(&wc);
  g_classRegistered = true;
}

void unregisterWindowClass() {
  UnregisterClassW(Win32Window::ClassName(), GetModuleHandleW(nullptr));
  g_classRegistered = false;
}

void enableNonClientDpiScaling(HWND window) {
  HMODULE user32 = LoadLibraryW(L"User32.dll");
  if (!user32) return;
  using EnableFn = BOOL(WINAPI*)(HWND);
  if (auto enable = reinterpret_cast<EnableFn>(
          reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
    enable(window);
  FreeLibrary(user32);
}

}  // namespace

UINT DpiNearPoint(POINT point) {
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
  static const auto getDpiForMonitor = [] {
    using Fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  UINT x = 0, y = 0;
  if (monitor && getDpiForMonitor && getDpiForMonitor(monitor, 0 /* effective DPI */, &x, &y) == S_OK && x > 0)
    return x;
  return 96;
}

Win32Window::Win32Window() { ++g_liveWindows; }

Win32Window::~Win32Window() {
  --g_liveWindows;
  DestroyTopLevel();
}

const wchar_t* Win32Window::ClassName() { return L"QUORBI_FOCUS_WINDOW"; }

bool Win32Window::CreateTopLevel(const std::wstring& title, const Point& origin, const Size& size) {
  DestroyTopLevel();
  registerWindowClass();
  const double scale = DpiNearPoint(POINT{origin.x, origin.y}) / 96.0;
  HWND window = CreateWindowExW(0, ClassName(), title.c_str(), WS_OVERLAPPEDWINDOW, static_cast<int>(origin.x * scale),
                                static_cast<int>(origin.y * scale), static_cast<int>(size.width * scale),
                                static_cast<int>(size.height * scale), nullptr, nullptr, GetModuleHandleW(nullptr),
                                this);
  if (!window) return false;
  if (HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource))) {
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  ApplySystemTheme(window);
  return OnWindowCreated();
}

void Win32Window::DestroyTopLevel() {
  OnWindowDestroyed();
  if (_windowHandle) {
    HWND window = _windowHandle;
    _windowHandle = nullptr;
    DestroyWindow(window);
  }
  if (g_liveWindows == 0 && g_classRegistered) unregisterWindowClass();
}

RECT Win32Window::QueryClientRect() const {
  RECT rect{};
  if (_windowHandle) GetClientRect(_windowHandle, &rect);
  return rect;
}

void Win32Window::AttachChildView(HWND child) {
  _childContent = child;
  SetParent(child, _windowHandle);
  const RECT rect = QueryClientRect();
  MoveWindow(child, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  SetFocus(child);
}

bool Win32Window::ShowTopLevel() { return ShowWindow(_windowHandle, SW_SHOWNORMAL) != 0; }

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    enableNonClientDpiScaling(window);
    if (self) self->_windowHandle = window;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
    return self->HandleMessage(window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      // The window is going away already: forget it before the clean-up.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      _windowHandle = nullptr;
      DestroyTopLevel();
      if (_quitOnClose) PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (_childContent) {
        const RECT rect = QueryClientRect();
        MoveWindow(_childContent, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (_childContent) SetFocus(_childContent);
      return 0;
    case kWmDwmColorizationColorChanged:
      ApplySystemTheme(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
