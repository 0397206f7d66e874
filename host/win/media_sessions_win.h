#pragma once
// Media sessions on Windows: the current session of the system's media-session manager, and the
// top-level windows for the browser search. Made on the poll thread, which it sets up for Windows
// Runtime calls in the multi-threaded apartment.

#include <windows.h>

#include <string>

#include "now_playing/now_playing_poller.h"

namespace winrtdecl {
struct IRandomAccessStreamReference;
}

class WindowsMediaSessions : public MediaSessions {
 public:
  // The longest wait for one Windows Runtime answer; a session that does not answer is none.
  static constexpr DWORD kAnswerTimeoutMs = 3000;

  WindowsMediaSessions();
  ~WindowsMediaSessions() override;

  std::optional<MediaSessionInfo> currentSession() override;
  void visitTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) override;

 private:
  bool _initialised = false;
};

// UTF-16 to UTF-8, invalid units replaced by U+FFFD; empty for empty input or a failure.
std::string HStringToUtf8(const wchar_t* text, UINT32 length);
// The whole thumbnail stream; empty when there is none, it is empty, larger than the cap, or
// any step fails.
Bytes ReadThumbnailBytes(winrtdecl::IRandomAccessStreamReference* thumbnail);
