#pragma once
// A user's main window without a screen, for the end-to-end tests: its engine on the test's data
// folder and its group on the user's service, so it follows a host like the real one.

#include "core/config/storage_paths.h"
#include "core/engine/focus_engine.h"
#include "core/guard/context_intelligence.h"
#include "core/study_with_me/group_sync.h"
#include "core/study_with_me/screen_service.h"
#include "core/study_with_me/study_with_me_engine_link.h"
#include "fake_clock.h"
#include "fake_engine_host.h"
#include "fake_native_platform.h"
#include "standin_users.h"
#include "temp_home.h"

namespace standin {

// The guest's window: its engine on this test's data folder, following through its group.
struct GuestWindow : FakeEngineHost {
  TempHome home;
  FakeClock clock{QDateTime::currentMSecsSinceEpoch()};
  FakeNativePlatform native;
  ContextIntelligence context;
  std::unique_ptr<StudyWithMeEngineLink> link;
  std::unique_ptr<LiveScreenService> screens;
  std::unique_ptr<FocusEngine> engine;
  std::unique_ptr<GroupSync> group;

  // `now` is the screens' clock (the system clock when empty).
  explicit GuestWindow(StudyWithMeService& service, std::function<QDateTime()> now = {}) {
    home.initStorage();
    link = std::make_unique<StudyWithMeEngineLink>(service);
    screens = std::make_unique<LiveScreenService>(service, std::move(now));
    engine = std::make_unique<FocusEngine>(EngineOptions{}, clock, &native, *link, nullptr, context);
    group = std::make_unique<GroupSync>(*engine, *screens, [this](const QString& t) { toasts.push_back(t); });
    engine->attachHost(this);
    engine->start();
  }
  ~GuestWindow() override { engine->detachHost(); }
  std::optional<QString> syncHostId() const override { return group->hostId(); }
  std::optional<qint64> syncSessionSeconds() const override { return group->sessionSeconds(); }
  void unhookFromSync(const QString& reason) override { group->unhook(reason); }

  // The runtime-state file the guest's other window follows.
  Json file() const {
    const auto parsed = parseJson(TempHome::readFile(StoragePaths::runtimeStateFile()));
    return parsed ? *parsed : Json();
  }
};

}  // namespace standin
