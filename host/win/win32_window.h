#pragma once
// The host's top-level window: class registration, DPI-scaled creation, child view layout and
// the messages every top-level window answers the same way.

#include <windows.h>

#include <string>

class Win32Window {
 public:
  struct Point {
    int x;
    int y;
  };
  struct Size {
    int width;
    int height;
  };

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window (not yet visible) at origin and size in logical pixels, scaled by the
  // DPI of the nearest monitor. False when the window or its content cannot be made.
  bool CreateTopLevel(const std::wstring& title, const Point& origin, const Size& size);
  void DestroyTopLevel();
  RECT QueryClientRect() const;
  void AttachChildView(HWND child);
  void SetQuitWhenClosed(bool quit) { _quitOnClose = quit; }
  bool ShowTopLevel();

  HWND windowHandle() const { return _windowHandle; }
  HWND childContent() const { return _childContent; }

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static const wchar_t* ClassName();

 protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool OnWindowCreated() { return true; }
  virtual void OnWindowDestroyed() {}

 private:
  bool _quitOnClose = false;
  HWND _windowHandle = nullptr;
  HWND _childContent = nullptr;
};

// DPI of the monitor nearest a point (96 when the system cannot tell).
UINT DpiNearPoint(POINT point);
