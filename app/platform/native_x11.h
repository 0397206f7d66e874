#pragma once
// The platform layer of X11 desktops: the foreground window through xcb (EWMH, ICCCM and the
// X-Resource extension), the own window through Qt, the other window process through its
// local "show" socket, sounds through Qt Multimedia.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "native/native_platform.h"
#include "platform/host_url.h"

struct X11NativeOptions {
  std::optional<HostUrlFunctions> hostUrl;  // none: the host's exports, bound by name
  ForegroundUrlReader::Clock clock;         // empty: the monotonic clock
  std::string ownExecutable;                // empty: this process's executable
  std::chrono::milliseconds soundRelease{12000};
};

class X11Native : public NativePlatform {
 public:
  static constexpr int kTitleCapacity = 512;  // UTF-16 units with the terminator, as on Windows
  static constexpr int kClassCapacity = 256;

  // Opens the display of $DISPLAY; fails when it cannot.
  static std::expected<std::unique_ptr<X11Native>, std::string> create(X11NativeOptions options = {});
  ~X11Native() override;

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

  // The pid of the client that owns an X11 window (X-Resource, then _NET_WM_PID); 0 when unknown.
  int windowPid(std::uint32_t window);

 private:
  struct Connection;
  X11Native(std::unique_ptr<Connection> connection, X11NativeOptions options);

  std::unique_ptr<Connection> _x;
  ForegroundUrlReader _url;
  std::string _ownExecutable;
  bool _urlAsked = false;  // the address probe was asked once
  std::chrono::milliseconds _soundRelease;
};

// true when /proc/<pid>/exe is `executable` (both with links resolved).
bool processRunsExecutable(int pid, const std::string& executable);

// `text` cut to what a buffer of `capacity` UTF-16 units holds with its terminator, never
// splitting a surrogate pair.
std::string capUtf16(const std::string& text, int capacity);
