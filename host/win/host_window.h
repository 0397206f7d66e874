#pragma once
// The host's window: a Win32Window whose client area is the UI engine's view. The engine is
// reached through EngineViewController so the window logic builds and runs without it.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "method_channel.h"
#include "win32_window.h"

class NowPlayingChannel;

// Where the engine finds its data: the "data" folder beside the executable.
struct EngineProject {
  std::wstring dataFolder;
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring modulePath;
  std::vector<std::string> entrypointArguments;
};
EngineProject MakeEngineProject(const std::wstring& dataFolder);

// What the host needs of the UI engine's view controller.
class EngineViewController {
 public:
  virtual ~EngineViewController() = default;
  virtual bool hasEngine() const = 0;
  // The view's native window, 0 when there is no view.
  virtual HWND viewWindow() const = 0;
  // The engine's top-level message hook: a result when the engine answered the message.
  virtual std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wParam,
                                                       LPARAM lParam) = 0;
  virtual void setNextFrameCallback(std::function<void()> callback) = 0;
  virtual void forceRedraw() = 0;
  virtual void reloadSystemFonts() = 0;
  virtual void registerPlugins() = 0;
  // The engine's messenger for method channels; none when the engine has none.
  virtual ChannelMessenger* messenger() { return nullptr; }
};

using EngineFactory =
    std::function<std::unique_ptr<EngineViewController>(int width, int height, const EngineProject& project)>;

class HostWindow : public Win32Window {
 public:
  HostWindow(EngineProject project, bool startHidden, EngineFactory engineFactory);
  ~HostWindow() override;

  // The engine's next-frame callback.
  void ShowOnFirstFrame();

  EngineViewController* controller() const { return _controller.get(); }

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnWindowCreated() override;
  void OnWindowDestroyed() override;

 private:
  EngineProject _project;
  bool _startHidden;
  EngineFactory _engineFactory;
  std::unique_ptr<EngineViewController> _controller;
  std::unique_ptr<NowPlayingChannel> _nowPlaying;
};

// The engine this executable is built with.
std::unique_ptr<EngineViewController> CreateEngineViewController(int width, int height,
                                                                  const EngineProject& project);
// Lets the engine pick up standard streams opened after it started.
void ResyncEngineOutputStreams();
