#include "study_with_me.h"

StudyWithMeService& StudyWithMeService::instance() {
  static StudyWithMeService service;
  return service;
}

void StudyWithMeService::markReady(std::function<void()> done) {
  // The backend client is not built yet: the service stays not ready.
  if (done) done();
}
