/*
 * Records each StudySessionService call in public fields a test inspects, and answers ready,
 * signedIn and hasAcceptedGuests from flags the test sets.
 */
#pragma once
// A StudySessionService that records every call.

#include <functional>
#include <vector>

#include "core/engine/study_session_service.h"

class FakeStudyService : public StudySessionService {
 public:
  bool isReady = true;
  bool isSignedIn = true;
  bool guests = false;
  std::vector<SessionAnnouncement> starts;
  int pauses = 0;
  std::vector<bool> ends;  // `cancelled` of each end
  std::vector<FocusCounts> dayCounts;
  // When false, broadcastSessionEnd never confirms (a stalled backend).
  bool confirmEnds = true;

  bool ready() const override { return isReady; }
  bool signedIn() const override { return isSignedIn; }
  bool hasAcceptedGuests() const override { return guests; }
  void broadcastSessionStart(const SessionAnnouncement& s) override { starts.push_back(s); }
  void broadcastSessionPause() override { ++pauses; }
  void broadcastSessionEnd(bool cancelled, std::function<void()> done) override {
    ends.push_back(cancelled);
    // With confirmEnds set, the callback runs inside this call, before broadcastSessionEnd
    // returns; a null callback is skipped.
    if (confirmEnds && done) done();
  }
  void addDayCounts(const FocusCounts& counts) override { dayCounts.push_back(counts); }
};
