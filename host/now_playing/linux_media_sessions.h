#pragma once
// Media sessions on Linux: the MPRIS players on the D-Bus session bus (the playing one first,
// else the first with a title or artist) and the X11 client list for the browser search.
// Made and used on the poll thread; it has a bus connection and a display connection of its own.

#include <QString>
#include <memory>

#include "now_playing/now_playing_poller.h"

class LinuxMediaSessions : public MediaSessions {
 public:
  // The longest wait for a player's answer; a player that does not answer is left out.
  static constexpr int kCallTimeoutMs = 400;

  LinuxMediaSessions();
  ~LinuxMediaSessions() override;

  std::optional<MediaSessionInfo> currentSession() override;
  void visitTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) override;

  // The bytes of a local cover file: empty when it is not a regular file, larger than the cap,
  // unreadable or not an image.
  static Bytes readCoverFile(const QString& path, std::size_t maxBytes = kMaxArtworkBytes);

 private:
  struct Private;
  std::unique_ptr<Private> _d;
};
