#pragma once
// A main window's engine with group study on the screens' fake service, and the records the
// group tests build.

#include "core/study_with_me/group_sync.h"
#include "engine_rig.h"
#include "pending_screen_service.h"

namespace grouprig {

const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00.000Z"), Qt::ISODateWithMs);

FriendEdge friendEdge(const QString& other, const QString& name, bool online = true, bool accepted = true) {
  FriendEdge f;
  f.myId = "me";
  f.userA = "me";
  f.userB = other;
  f.requestedBy = "me";
  f.displayName = name;
  f.avatarId = 7;
  f.lastSeen = online ? kNow.addSecs(-10) : kNow.addSecs(-3600);
  if (accepted) f.acceptedAt = kNow.addDays(-1);
  return f;
}

SessionInvite invite(const QString& id, const QString& host, qint64 seconds, bool study, qint64 ageSeconds,
                     bool request = false) {
  SessionInvite i;
  i.id = id;
  i.hostId = request ? "me" : host;
  i.guestId = request ? host : "me";
  i.durationSeconds = seconds;
  i.isStudy = study;
  i.isRequest = request;
  i.createdAt = kNow.addSecs(-ageSeconds);
  i.expiresAt = i.createdAt.addSecs(600);
  return i;
}

PeerSession session(const QString& user, qint64 startedSecondsAgo, qint64 duration, const QString& mode = "study",
                    std::optional<qint64> pausedSecondsAgo = {}) {
  PeerSession s;
  s.userId = user;
  s.startedAt = kNow.addSecs(-startedSecondsAgo);
  s.durationSeconds = duration;
  s.mode = mode;
  s.profileName = "Deep work";
  if (pausedSecondsAgo) s.pausedAt = kNow.addSecs(-*pausedSecondsAgo);
  return s;
}

// The screen's side of the engine host as the home screen wires it: the group decides.
struct GroupHost : FakeEngineHost {
  GroupSync* sync = nullptr;
  std::optional<QString> syncHostId() const override { return sync->hostId(); }
  std::optional<qint64> syncSessionSeconds() const override { return sync->sessionSeconds(); }
  bool allowJoinRequests() const override { return sync->allowJoinRequests(); }
  void unhookFromSync(const QString& reason) override { sync->unhook(reason); }
  // The screen's waiting dialog, when a test shows it; else the dialog is only counted.
  std::function<void(std::function<void()>)> onGuestDialog;
  void showGuestWaitingDialog(std::function<void()> closed) override {
    if (onGuestDialog) onGuestDialog(std::move(closed));
    else FakeEngineHost::showGuestWaitingDialog(std::move(closed));
  }
};

// A main window's engine (clock at kNow) with the group on the screens' fake service.
struct GroupRig {
  TempHome home;
  FakeClock clock{kNow.toMSecsSinceEpoch()};
  FakeNativePlatform native;
  FakeStudyService engineService;
  GroupHost host;
  PendingScreenService service;
  std::vector<QString> toasts;
  std::unique_ptr<FocusEngine> engine;
  std::unique_ptr<GroupSync> sync;

  GroupRig() {
    home.initStorage();
    service.clock = kNow;
    service.setMe(MyProfile{.id = "me"});
    service.setFriends({friendEdge("ann", "Ann")});
    engine = std::make_unique<FocusEngine>(EngineOptions{}, clock, &native, engineService, nullptr, testContext());
    sync = std::make_unique<GroupSync>(*engine, service, [this](const QString& t) { toasts.push_back(t); });
    host.sync = sync.get();
    engine->attachHost(&host);
    engine->start();
  }
  ~GroupRig() { engine->detachHost(); }

  // Moves both clocks.
  void advance(qint64 ms) {
    service.clock = service.clock.addMSecs(ms);
    clock.advance(ms);
  }
  void acceptFromAnn(qint64 seconds = 901) {
    sync->accept(*groupsync::bannerContent({invite("i1", "ann", seconds, true, 5)}, *service.friends().value(), kNow));
    service.pending("respondToInvite").resolve();
  }
  QString file() const { return QString::fromUtf8(EngineRig::read(StoragePaths::runtimeStateFile())); }
};

}  // namespace grouprig
