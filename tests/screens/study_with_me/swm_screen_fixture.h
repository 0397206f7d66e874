#pragma once
// Friends, sessions and a signed-in user for the study-with-me screens' tests, on the fake
// service's clock.

#include <QDateTime>
#include <QEvent>
#include <QPaintEvent>
#include <QWidget>
#include <optional>

#include "pending_screen_service.h"

namespace swmfix {

// The kit's controls have no meta-object of their own, so they are found by their C++ type:
// the children of `parent` of type T that show when it does.
template <class T>
QList<T*> childrenOf(QWidget* parent) {
  QList<T*> out;
  for (QWidget* w : parent->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisibleTo(parent)) out << t;
  return out;
}

// Every area painted on screen in `window`, in its coordinates, while installed on qApp. The
// frosted backdrop captures what lies behind a panel by rendering it elsewhere: paints nested
// in a paint are left out.
struct PaintedAreas : QObject {
  explicit PaintedAreas(QWidget* w) : window(w) {}
  QWidget* window;
  QList<QRect> areas;
  int depth = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || !o->isWidgetType() || depth > 0) return false;
    auto* w = static_cast<QWidget*>(o);
    if (w->window() != window->window()) return false;
    for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
      areas << r.translated(w->mapTo(window, QPoint()));
    ++depth;
    static_cast<QObject*>(w)->event(e);
    --depth;
    return true;
  }
};

inline FriendEdge friendOf(const QString& id, const QString& name, const QDateTime& lastSeen,
                           std::optional<int> avatarId = std::nullopt, PresenceMode presence = PresenceMode::online) {
  FriendEdge e;
  e.myId = QStringLiteral("me");
  e.userA = QStringLiteral("me");
  e.userB = id;
  e.requestedBy = QStringLiteral("me");
  e.requestedAt = lastSeen.addDays(-30);
  e.acceptedAt = lastSeen.addDays(-29);
  e.displayName = name;
  e.presence = presence;
  e.lastSeen = lastSeen;
  e.avatarId = avatarId;
  return e;
}

inline PeerSession sessionOf(const QString& userId, const QDateTime& start, qint64 seconds,
                             const QString& mode = QStringLiteral("study"),
                             std::optional<QDateTime> pausedAt = std::nullopt, bool allowJoin = true,
                             qint64 guests = 0, std::optional<QString> profile = std::nullopt) {
  PeerSession s;
  s.userId = userId;
  s.startedAt = start;
  s.durationSeconds = seconds;
  s.mode = mode;
  s.pausedAt = pausedAt;
  s.allowJoinRequests = allowJoin;
  s.guestCount = guests;
  s.profileName = profile;
  return s;
}

inline MyProfile me(PresenceMode presence = PresenceMode::online, QString status = {}) {
  MyProfile p;
  p.id = QStringLiteral("me");
  p.displayName = QStringLiteral("Robin");
  p.avatarId = 12;
  p.presence = presence;
  p.statusText = std::move(status);
  return p;
}

// A panel's worth of friends as of `now`: two studying, one on a break, one idle, two away.
inline void fillFriends(PendingScreenService& fake) {
  const QDateTime now = fake.clock;
  fake.setMe(me());
  fake.setFriends({friendOf("ann", "Ann", now, 3), friendOf("ben", "Ben", now, 17),
                   friendOf("cat", "Cat", now, 24), friendOf("dan", "Dan", now.addSecs(-30)),
                   friendOf("eve", "Eve", now.addSecs(-180), 41), friendOf("fay", "Fay", now.addDays(-3), 8)});
  fake.setPeerSessions({sessionOf("ann", now.addSecs(-600), 1500),
                        sessionOf("ben", now.addSecs(-300), 3000, "study", std::nullopt, true, 0, "Anatomy"),
                        sessionOf("cat", now.addSecs(-60), 300, "break")});
}

}  // namespace swmfix
