#pragma once
// The process-wide study-with-me service.

#include <QObject>
#include <functional>

class StudyWithMeService : public QObject {
  Q_OBJECT
 public:
  static StudyWithMeService& instance();

  bool ready() const { return _ready; }
  // Marks the service ready and restores a stored sign-in; `done` runs when that has finished.
  void markReady(std::function<void()> done);

 private:
  bool _ready = false;
};
