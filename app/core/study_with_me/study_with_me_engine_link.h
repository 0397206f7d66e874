/*
 * Adapts StudyWithMeService to the engine's StudySessionService interface. It keeps only a
 * reference to the service, so the service must outlive the link.
 */
#pragma once
// The focus engine's view of the study-with-me service.

#include "core/engine/study_session_service.h"

class StudyWithMeService;

class StudyWithMeEngineLink : public StudySessionService {
 public:
  explicit StudyWithMeEngineLink(StudyWithMeService& service) : _service(service) {}

  bool ready() const override;
  bool signedIn() const override;
  bool hasAcceptedGuests() const override;
  void broadcastSessionStart(const SessionAnnouncement& session) override;
  void broadcastSessionPause() override;
  void broadcastSessionEnd(bool cancelled, std::function<void()> done) override;
  void addDayCounts(const FocusCounts& counts) override;

 private:
  StudyWithMeService& _service;
};
