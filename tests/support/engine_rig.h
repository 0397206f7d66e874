#pragma once
// One or two engines on a temporary data folder, with a fake clock, platform, service and screen.

#include <QDateTime>
#include <memory>

#include "core/config/storage_paths.h"
#include "core/engine/focus_engine.h"
#include "core/guard/context_intelligence.h"
#include "fake_clock.h"
#include "fake_engine_host.h"
#include "fake_native_platform.h"
#include "fake_study_service.h"
#include "qt_printers.h"
#include "temp_home.h"

inline qint64 localMs(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch();
}

// One set of context vocabularies for the whole test binary: building them takes a while.
inline ContextIntelligence& testContext() {
  static ContextIntelligence context;
  return context;
}

struct EngineRig {
  explicit EngineRig(EngineOptions options = {}, AnkiReviewSource* anki = nullptr, qint64 startMs = localMs(2026, 3, 7, 10, 0)) {
    home.initStorage();
    clock.set(startMs);
    make(options, anki);
  }

  void make(EngineOptions options = {}, AnkiReviewSource* anki = nullptr) {
    engine = std::make_unique<FocusEngine>(options, clock, &native, service, anki, testContext());
    engine->attachHost(&host);
  }

  static QByteArray read(const QString& path) { return TempHome::readFile(path); }
  static void write(const QString& path, const QByteArray& bytes) { TempHome::writeFile(path, bytes); }
  static QString iso(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd'T'HH:mm:ss.zzz"); }

  TempHome home;
  FakeClock clock;
  FakeNativePlatform native;
  FakeStudyService service;
  FakeEngineHost host;
  std::unique_ptr<FocusEngine> engine;
};
