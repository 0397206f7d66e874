// The engine of the mingw lane's build: Qt for Windows is not available there, so the view is a
// plain child window that reports a frame once it is asked to redraw. Builds with the real UI
// engine provide these two functions themselves.

#include <map>

#include "host_window.h"

namespace {

constexpr UINT kFrameMessage = WM_APP + 1;
constexpr const wchar_t* kViewClass = L"QUORBI_FOCUS_PLACEHOLDER_VIEW";

// Keeps the channel handlers; nothing in this build calls them.
class PlaceholderMessenger final : public ChannelMessenger {
 public:
  void setChannelHandler(const std::string& name, ChannelHandler handler) override {
    if (handler)
      _handlers[name] = std::move(handler);
    else
      _handlers.erase(name);
  }

 private:
  std::map<std::string, ChannelHandler> _handlers;
};

class PlaceholderView final : public EngineViewController {
 public:
  PlaceholderView(int width, int height) {
    static const bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &PlaceholderView::procedure;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      wc.lpszClassName = kViewClass;
      return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return;
    // Made as a pop-up; the host re-parents it into its client area.
    _view = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), this);
  }
  ~PlaceholderView() override {
    if (_view) DestroyWindow(_view);
  }

  bool hasEngine() const override { return _view != nullptr; }
  HWND viewWindow() const override { return _view; }
  std::optional<LRESULT> handleTopLevelMessage(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
  void setNextFrameCallback(std::function<void()> callback) override { _nextFrame = std::move(callback); }
  void forceRedraw() override {
    InvalidateRect(_view, nullptr, TRUE);
    PostMessageW(_view, kFrameMessage, 0, 0);
  }
  void reloadSystemFonts() override {}
  void registerPlugins() override {}
  ChannelMessenger* messenger() override { return &_messenger; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<PlaceholderView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kFrameMessage && self) {
      auto callback = std::move(self->_nextFrame);
      self->_nextFrame = nullptr;
      if (callback) callback();
      return 0;
    }
    if (message == WM_DESTROY && self) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      self->_view = nullptr;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND _view = nullptr;
  std::function<void()> _nextFrame;
  PlaceholderMessenger _messenger;
};

}  // namespace

std::unique_ptr<EngineViewController> CreateEngineViewController(int width, int height, const EngineProject&) {
  return std::make_unique<PlaceholderView>(width, height);
}

void ResyncEngineOutputStreams() {}
