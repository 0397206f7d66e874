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

class QTimer;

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
  // Snapshots asked less often than this stop listening to the server's events.
  static constexpr int kIdleMs = 5000;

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
  // How many foreground snapshots asked the server. The others were answered from what its
  // events told since: the active window and its title, class and owner had not changed.
  std::uint64_t serverSnapshots() const { return _serverSnapshots; }

 private:
  struct Connection;
  struct ProgramLink;
  X11Native(std::unique_ptr<Connection> connection, X11NativeOptions options);

  // The active window and what the snapshot reads of it, as the server last answered.
  struct Seen {
    std::uint32_t window = 0;
    std::string title, className, appId;
    int pid = 0;
  };
  std::optional<Seen> _readSeen();
  void _watch(std::uint32_t window);
  void _stopWatching();
  bool _changedSince();

  std::unique_ptr<Connection> _x;
  std::unique_ptr<ProgramLink> _program;  // of the active window's process
  std::optional<Seen> _seen;         // kept while its events say it holds
  bool _listening = false;           // the root's property changes reach this connection
  std::uint32_t _watched = 0;        // the window whose changes reach it
  std::uint64_t _serverSnapshots = 0;
  // Stops listening once snapshots are no longer asked for: no events pile up meanwhile.
  std::unique_ptr<QTimer> _idle;
  int _ownPid;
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
