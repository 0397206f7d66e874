#pragma once
// What the home screen's views are given: the timer state they draw and the actions they run.

#include <QString>
#include <functional>

#include "core/engine/timer_mode.h"

struct HomeTimerState {
  TimerMode mode = TimerMode::study;
  bool running = false;
  qint64 remaining = 1500;
  QString status = QStringLiteral("Settle into the study nest when you are ready.");
  int appStudyBlocks = 0;
  bool followingHost = false;
  int acceptedGuests = 0;
  bool operator==(const HomeTimerState&) const = default;
};

// The user's actions; an unset one does nothing.
struct HomeActions {
  std::function<void()> toggleTimer, reset, popOut, minimize, maximize, close, back, fullView;
  std::function<void()> dragWindow;  // the system window move
  std::function<void()> customize, stats, profiles;
  // Placed now; their dialogs come later.
  std::function<void()> invite, endSession;

  // A callback that runs `action` as it is set when the user acts.
  static std::function<void()> later(const std::function<void()>* action) {
    return [action] {
      if (*action) (*action)();
    };
  }
};
