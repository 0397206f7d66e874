#include "host_window.h"

#include <utility>

#include "media_sessions_win.h"
#include "now_playing_channel_win.h"

namespace {

std::wstring executableFolder() {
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
  const auto separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

}  // namespace

EngineProject MakeEngineProject(const std::wstring& dataFolder) {
  const std::wstring base = executableFolder() + L"\\" + dataFolder;
  return {base, base + L"\\app_assets", base + L"\\icudtl.dat", base + L"\\app.so", {}};
}

HostWindow::HostWindow(EngineProject project, bool startHidden, EngineFactory engineFactory)
    : _project(std::move(project)), _startHidden(startHidden), _engineFactory(std::move(engineFactory)) {}

// The base part then ends the window.
HostWindow::~HostWindow() {
  _nowPlaying.reset();
  _controller.reset();
}

bool HostWindow::OnWindowCreated() {
  if (!Win32Window::OnWindowCreated()) return false;
  const RECT frame = QueryClientRect();
  _controller.reset();
  if (_engineFactory) _controller = _engineFactory(frame.right - frame.left, frame.bottom - frame.top, _project);
  if (!_controller || !_controller->hasEngine() || !_controller->viewWindow()) return false;
  _controller->registerPlugins();
  _nowPlaying.reset();
  _nowPlaying = std::make_unique<NowPlayingChannel>(_controller->messenger(),
                                                    [] { return std::make_unique<WindowsMediaSessions>(); });
  AttachChildView(_controller->viewWindow());
  _controller->setNextFrameCallback([this] { ShowOnFirstFrame(); });
  // A frame is pending even when the first one came before the callback was set.
  _controller->forceRedraw();
  return true;
}

// The channel goes first: its poll thread is stopped and joined before the view goes.
void HostWindow::OnWindowDestroyed() {
  _nowPlaying.reset();
  _controller.reset();
}

void HostWindow::ShowOnFirstFrame() {
  if (!_startHidden) ShowTopLevel();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (_controller) {
    if (auto result = _controller->handleTopLevelMessage(window, message, wParam, lParam)) return *result;
    if (message == WM_FONTCHANGE) _controller->reloadSystemFonts();
  }
  return Win32Window::HandleMessage(window, message, wParam, lParam);
}
