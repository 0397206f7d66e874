/*
 * Runs work on the thread that made the handle: deliver boxes the work on the heap and posts its
 * address to a message-only window, and the window procedure, run by that thread's message loop,
 * takes the box back, destroys the window and calls the work. The window class is registered once
 * per process, so each handle is a single window used for one delivery.
 */
#include "platform/win/ui_thread.h"

namespace nativewin {
namespace {

constexpr UINT kDeliverMessage = WM_APP + 0x51;
constexpr const wchar_t* kClassName = L"QuorbiFocusUiThreadCallback";

bool registerClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message == kDeliverMessage) {
        // The box is owned here from now on, so it is freed even if the work throws.
        std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lParam));
        // Destroying the window first makes the handle single-use: a later deliver fails to post,
        // returns false and deletes its own box.
        DestroyWindow(window);
        if (work && *work) (*work)();
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    // A class that is already registered counts as success; a real failure is cached, so every
    // later create returns null.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

std::shared_ptr<UiThreadCallback> UiThreadCallback::create() {
  if (!registerClass()) return nullptr;
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) return nullptr;
  return std::shared_ptr<UiThreadCallback>(new UiThreadCallback(window));
}

UiThreadCallback::~UiThreadCallback() = default;

bool UiThreadCallback::deliver(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  if (PostMessageW(_window, kDeliverMessage, 0, reinterpret_cast<LPARAM>(boxed))) return true;
  // No window procedure will ever see this box, so it is freed here.
  delete boxed;
  return false;
}

}  // namespace nativewin
