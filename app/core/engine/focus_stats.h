#pragma once
// Focus statistics of a block, an app session or all time, and the helpers of the totals and
// daily files.

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/anki/anki_connect.h"
#include "core/config/data_file.h"
#include "core/engine/focus_counts.h"

// Distraction key to off-task milliseconds, in insertion order.
using DistractionMap = std::vector<std::pair<QString, qint64>>;

// Adds `millis` under `key` (a new key starts at 0).
void addDistraction(DistractionMap& map, const QString& key, qint64 millis);
qint64 distractionValue(const DistractionMap& map, const QString& key);

struct FocusStatsSnapshot {
  qint64 focusSeconds = 0;
  qint64 studyBlocks = 0;
  qint64 breaks = 0;
  qint64 warnings = 0;
  qint64 recoveries = 0;
  AnkiReviewStats anki;
  DistractionMap distractions;

  static FocusStatsSnapshot fromJson(const Json& map);
  Json toJson() const;

  struct Added {
    FocusCounts counts;
    AnkiReviewStats anki;
    DistractionMap distractionMillis;
  };
  FocusStatsSnapshot add(const Added& added) const;

  // Entries above 0, largest first (equal values keep their order).
  DistractionMap topDistractions() const;
  qint64 totalDistractionMillis() const;

  bool operator==(const FocusStatsSnapshot&) const = default;
};

// Entries above 0 of a map, largest first.
DistractionMap rankDistractions(const DistractionMap& map);

qint64 intJson(const Json& value);

// The keys of the n calendar dates ending with `today`, oldest first.
QStringList recentDayKeys(int n, const QDate& today);
QString formatDistractionDuration(qint64 milliseconds);

// Day key to focused seconds, in insertion order.
using DailyFocus = std::vector<std::pair<QString, qint64>>;

static constexpr int kDailyDaysKept = 95;
// The entries whose key is among the 95 dates ending with `today`, in their order.
DailyFocus pruneDaily(const DailyFocus& map, const QDate& today);
// A decoded daily file: integer values and integer texts kept, others dropped; then pruned.
DailyFocus dailyFocusFromJson(const Json& object, const QDate& today);
Json dailyFocusToJson(const DailyFocus& map);

// The statistics of the last study block, the app session and all time, with the totals and
// daily files. Both windows read the files at start; only the main window writes them.
//
// The end of a phase changes both files; so that a process killed between the two writes
// loses nothing and counts nothing twice, the new contents go to a journal file first and the
// journal goes only once both files (and the runtime state) are written. A start of the main
// window finishes what a journal holds.
class FocusStatsStore {
 public:
  FocusStatsStore(QString allTimeFile, QString dailyFile, QString journalFile);

  // Each gives whether the file was read; a missing or damaged file leaves the zero record.
  bool loadAllTime();
  bool loadDaily(const QDate& today);

  // Writes the totals and daily files a journal left behind, then removes it. Gives whether
  // there was one. Call before loading.
  bool finishPendingPhaseEnd();
  // A recorded phase end: the totals (and, with `daily`, today's focus) go to the journal.
  void journalPhaseEnd(const QDate& today, bool daily);
  // The journalled contents go to their files, then `alsoWrite` runs, then the journal goes.
  // A write the disk refuses is held and saved again; the journal stays until it is.
  void applyPhaseEnd(const std::function<void()>& alsoWrite);

  // A finished study block: it becomes the last block and is added to the app session, all time
  // and today's focus.
  void recordStudyBlock(const FocusStatsSnapshot::Added& block, const QDate& today);
  void recordBreak();
  // Adds focused seconds to today (nothing for 0 or less); days older than 95 fall out.
  void addDailyFocus(qint64 seconds, const QDate& today);
  // A new block starts: the last block's statistics go back to zero.
  void clearLastBlock() { _lastBlock = {}; }
  // "Reset session": the last block, the app session's Anki figures and distractions start again.
  void resetSession() {
    _lastBlock = {};
    _appAnki = {};
    _appDistractions.clear();
  }

  const FocusStatsSnapshot& lastBlock() const { return _lastBlock; }
  const FocusStatsSnapshot& allTime() const { return _allTime; }
  const DailyFocus& daily() const { return _daily; }
  qint64 appStudyBlocks() const { return _appStudyBlocks; }
  qint64 appBreaks() const { return _appBreaks; }
  const AnkiReviewStats& appAnki() const { return _appAnki; }
  const DistractionMap& appDistractions() const { return _appDistractions; }

 private:
  static const QString kWhat;
  // Writes the files a journal names; false when one could not be written (it is held).
  bool _writeJournalled(const Json& journal);
  // Removes the journal unless a write of the phase end is still held.
  void _dropJournalOnceSaved();

  QString _allTimeFile, _dailyFile, _journalFile;
  FocusStatsSnapshot _lastBlock, _allTime;
  DailyFocus _daily;
  qint64 _appStudyBlocks = 0, _appBreaks = 0;
  AnkiReviewStats _appAnki;
  DistractionMap _appDistractions;
  std::optional<Json> _journal;  // journalled, not yet applied
  std::unique_ptr<QObject> _context = std::make_unique<QObject>();  // ends the saver's callbacks with the store
};
