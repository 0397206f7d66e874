#pragma once
// The part of the study-with-me service the focus engine talks to. Every operation does
// nothing while the service is not ready or nobody is signed in.

#include <QString>
#include <functional>
#include <optional>

#include "core/engine/focus_counts.h"

struct SessionAnnouncement {
  bool allowJoinRequests = true;
  qint64 durationSeconds = 0;
  QString mode;  // "study" or "break"
  std::optional<QString> profileName;
  qint64 startedAtMs = 0;  // epoch milliseconds

  bool operator==(const SessionAnnouncement&) const = default;
};

class StudySessionService {
 public:
  virtual ~StudySessionService() = default;

  virtual bool ready() const = 0;
  // A user is signed in (`me` is present).
  virtual bool signedIn() const = 0;
  virtual bool hasAcceptedGuests() const = 0;

  virtual void broadcastSessionStart(const SessionAnnouncement& session) = 0;
  virtual void broadcastSessionPause() = 0;
  // `done` runs once the end has been sent (or failed); the engine waits for it at most a few seconds.
  virtual void broadcastSessionEnd(bool cancelled, std::function<void()> done) = 0;
  // Adds a finished block's or break's counts to today's row.
  virtual void addDayCounts(const FocusCounts& counts) = 0;
};
