#pragma once
// The one interface through which the app reaches the operating system. Qt-free (UTF-8 std
// types), so its Windows implementation builds without Qt.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct ForegroundInfo {
  std::string processName;  // lower-case executable file name; empty when unknown
  std::string title;
  std::string processPath;  // empty when unknown
  std::string className;
  std::string url;    // address-bar URL of a browser window, when known
  std::string appId;  // platform application id; empty on Windows

  bool operator==(const ForegroundInfo&) const = default;
};

struct WindowBounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  bool operator==(const WindowBounds&) const = default;
};

class NativePlatform {
 public:
  virtual ~NativePlatform() = default;

  // The own window: the top-level window of the calling process. Each does nothing when the
  // process has no window.
  virtual void closeActiveWindow() = 0;
  virtual void minimizeActiveWindow() = 0;
  virtual void toggleMaximizeActiveWindow() = 0;
  virtual void hideActiveWindow() = 0;
  virtual void dragActiveWindow() = 0;
  virtual void setActiveWindowAlwaysOnTop(bool onTop) = 0;
  virtual void makeActiveWindowBorderless(int cornerRadius) = 0;
  virtual void makeActiveWindowBorderlessFixedSize(int cornerRadius, int width, int height) = 0;
  virtual bool enableTransparentWindow() = 0;
  virtual std::optional<WindowBounds> getActiveWindowBounds() = 0;
  virtual void restoreActiveWindow(const WindowBounds& bounds) = 0;
  virtual void resizeActiveWindow(int width, int height) = 0;
  virtual std::optional<WindowBounds> getVirtualScreenBounds() = 0;
  virtual void bringSelfToForeground() = 0;

  // Shows (restoring if minimised) and focuses that process's top-level window; returns at once.
  virtual void restoreWindowForProcess(int pid) = 0;

  virtual ForegroundInfo getForegroundInfo() = 0;

  // Starts playing the file and returns at once; never reports an error.
  virtual void playSound(const std::string& path) = 0;
};

using NativePlatformResult = std::expected<std::unique_ptr<NativePlatform>, std::string>;

// The platform of this system, or why there is none. Defined by each platform layer (platform/
// on Linux, platform/win/ on Windows), never by this interface.
NativePlatformResult createNativePlatform();

// File services that need no instance.
// The first existing file among: the path itself; under the working folder; beside the running
// executable; in the asset folder beside the executable. An absolute path is only itself.
std::optional<std::string> resolveExistingFile(const std::string& path);
// The system's open-file dialog; `done` receives the chosen path, or none when cancelled.
void pickImageFile(std::function<void(std::optional<std::string>)> done);
void pickAudioFile(std::function<void(std::optional<std::string>)> done);
