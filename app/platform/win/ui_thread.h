#pragma once
// Hands one result from a worker thread back to the thread that made the handle, through a
// message-only window that the thread's message loop dispatches.

#include <windows.h>

#include <functional>
#include <memory>

namespace nativewin {

class UiThreadCallback {
 public:
  // Made on the receiving thread.
  static std::shared_ptr<UiThreadCallback> create();
  ~UiThreadCallback();

  // From any thread, once: `work` runs on the receiving thread's message loop. False when the
  // receiver is gone (the work is then dropped).
  bool deliver(std::function<void()> work);

 private:
  explicit UiThreadCallback(HWND window) : _window(window) {}
  HWND _window;
};

}  // namespace nativewin
