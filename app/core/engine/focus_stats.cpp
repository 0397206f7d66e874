/*
 * Holds the statistics model: counter snapshots read from and written to JSON, distraction maps
 * kept as ordered key/millisecond pairs, and a per-day focus map trimmed to the last
 * kDailyDaysKept days. The store keeps the all-time totals, the daily map and the app-session
 * figures in memory. A phase end takes two steps. journalPhaseEnd first saves the new totals, and
 * optionally the daily map, to a journal file. applyPhaseEnd then writes each statistics file from
 * that journal and removes the journal once the saver holds none of the three files. A journal
 * left by an interrupted run is replayed by finishPendingPhaseEnd.
 */
#include "core/engine/focus_stats.h"

#include <algorithm>
#include <unordered_set>

#include "core/base/diagnostics.h"
#include "core/base/saturating.h"
#include "core/config/data_file_saver.h"

// A linear search keeps first-insertion order, and an existing key has the time added to it rather
// than appearing twice.
void addDistraction(DistractionMap& map, const QString& key, qint64 millis) {
  for (auto& [k, v] : map) {
    if (k == key) {
      v = saturatingAdd(v, millis);
      return;
    }
  }
  map.emplace_back(key, millis);
}

// A missing key reads as 0.
qint64 distractionValue(const DistractionMap& map, const QString& key) {
  for (const auto& [k, v] : map)
    if (k == key) return v;
  return 0;
}

qint64 intJson(const Json& value) { return lenientInteger(value); }

// A missing counter reads as 0. A non-object "anki" field is parsed as an empty object.
// Distraction entries of 0 or less are dropped.
FocusStatsSnapshot FocusStatsSnapshot::fromJson(const Json& map) {
  FocusStatsSnapshot s;
  auto counter = [&](const char* key) {
    const Json* v = jsonField(map, key);
    return v ? intJson(*v) : 0;
  };
  s.focusSeconds = counter("focus_seconds");
  s.studyBlocks = counter("study_blocks");
  s.breaks = counter("breaks");
  s.warnings = counter("warnings");
  s.recoveries = counter("recoveries");
  const Json* anki = jsonField(map, "anki");
  s.anki = AnkiReviewStats::fromJson(anki && anki->is_object() ? *anki : Json::object());
  if (const Json* d = jsonField(map, "distractions"); d && d->is_object()) {
    for (auto it = d->begin(); it != d->end(); ++it) {
      const qint64 ms = intJson(it.value());
      if (ms > 0) addDistraction(s.distractions, toQString(it.key()), ms);
    }
  }
  return s;
}

Json FocusStatsSnapshot::toJson() const {
  Json j = Json::object();
  j["focus_seconds"] = focusSeconds;
  j["study_blocks"] = studyBlocks;
  j["breaks"] = breaks;
  j["warnings"] = warnings;
  j["recoveries"] = recoveries;
  j["anki"] = anki.toJson();
  Json d = Json::object();
  for (const auto& [k, v] : distractions) d[toStdString(k)] = v;
  j["distractions"] = std::move(d);
  return j;
}

// Returns a new snapshot and leaves this one unchanged; only positive distraction amounts are
// added.
FocusStatsSnapshot FocusStatsSnapshot::add(const Added& a) const {
  FocusStatsSnapshot s = *this;
  s.focusSeconds = saturatingAdd(s.focusSeconds, a.counts.seconds);
  s.studyBlocks = saturatingAdd(s.studyBlocks, a.counts.studyBlocks);
  s.breaks = saturatingAdd(s.breaks, a.counts.breaks);
  s.warnings = saturatingAdd(s.warnings, a.counts.warnings);
  s.recoveries = saturatingAdd(s.recoveries, a.counts.recoveries);
  s.anki = anki.merge(a.anki);
  for (const auto& [k, v] : a.distractionMillis)
    if (v > 0) addDistraction(s.distractions, k, v);
  return s;
}

// Drops non-positive entries and sorts by time, largest first. stable_sort keeps equal times in
// map order, so {a:5, b:9, c:5} gives b, a, c.
DistractionMap rankDistractions(const DistractionMap& map) {
  DistractionMap out;
  for (const auto& entry : map)
    if (entry.second > 0) out.push_back(entry);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

DistractionMap FocusStatsSnapshot::topDistractions() const { return rankDistractions(distractions); }

qint64 FocusStatsSnapshot::totalDistractionMillis() const {
  qint64 sum = 0;
  for (const auto& entry : distractions) sum = saturatingAdd(sum, entry.second);
  return sum;
}

// Calendar arithmetic on dates, never on instants, so summer time neither skips nor repeats a day.
QStringList recentDayKeys(int n, const QDate& today) {
  // Oldest first: for n = 3 the keys are today-2, today-1 and today.
  QStringList keys;
  for (int i = 0; i < n; ++i) keys << dayKey(today.addDays(-(n - 1 - i)));
  return keys;
}

QString formatDistractionDuration(qint64 ms) {
  // Rounds to the nearest second, halves away from zero: 1499 ms gives 1 s and 1500 ms gives 2 s.
  // Anything rounding to 0 or below shows "<1s".
  const qint64 s = ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
  if (s < 60) return s > 0 ? QString::number(s) + "s" : QStringLiteral("<1s");
  const qint64 m = s / 60, r = s % 60;
  // For example, 125 s gives "2m 5s" and 120 s gives "2m".
  if (m < 60) return r == 0 ? QString::number(m) + "m" : QStringLiteral("%1m %2s").arg(m).arg(r);
  // Past an hour the seconds are dropped: 3725 s gives "1h 2m" and 3605 s gives "1h".
  const qint64 h = s / 3600, q = m % 60;
  return q == 0 ? QString::number(h) + "h" : QStringLiteral("%1h %2m").arg(h).arg(q);
}

// Keeps only entries whose key is one of the kept day keys ending today, so future days and keys
// in any other form go.
DailyFocus pruneDaily(const DailyFocus& map, const QDate& today) {
  const QStringList keys = recentDayKeys(kDailyDaysKept, today);
  const std::unordered_set<QString> kept(keys.begin(), keys.end());
  DailyFocus out;
  for (const auto& entry : map)
    if (kept.contains(entry.first)) out.push_back(entry);
  return out;
}

// Takes integer values and strings that parse as integers, skips all other values, and prunes the
// result.
DailyFocus dailyFocusFromJson(const Json& object, const QDate& today) {
  DailyFocus map;
  if (!object.is_object()) return map;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const Json& v = it.value();
    std::optional<qint64> seconds;
    if (v.is_number_integer()) seconds = intJson(v);
    else if (v.is_string()) seconds = jsonread::parseInteger(toQString(v.get_ref<const std::string&>()));
    if (seconds) map.emplace_back(toQString(it.key()), *seconds);
  }
  return pruneDaily(map, today);
}

Json dailyFocusToJson(const DailyFocus& map) {
  Json j = Json::object();
  for (const auto& [k, v] : map) j[toStdString(k)] = v;
  return j;
}

FocusStatsStore::FocusStatsStore(QString allTimeFile, QString dailyFile, QString journalFile)
    : _allTimeFile(std::move(allTimeFile)), _dailyFile(std::move(dailyFile)), _journalFile(std::move(journalFile)) {}

// When the file is not valid, the in-memory totals stay as they were and false is returned.
bool FocusStatsStore::loadAllTime() {
  const DataFileRead read = readDataFile(_allTimeFile);
  if (read.state != DataFileState::Valid) return false;
  _allTime = FocusStatsSnapshot::fromJson(read.value);
  return true;
}

bool FocusStatsStore::loadDaily(const QDate& today) {
  const DataFileRead read = readDataFile(_dailyFile);
  if (read.state != DataFileState::Valid) return false;
  _daily = dailyFocusFromJson(read.value, today);
  return true;
}

namespace {

// The journal needs a "totals" object; "daily" may be absent, but if present it must be an object.
bool isPhaseEndJournal(const Json& value) {
  const Json* totals = jsonField(value, "totals");
  const Json* daily = jsonField(value, "daily");
  return totals && totals->is_object() && (!daily || daily->is_object());
}

}  // namespace

const QString FocusStatsStore::kWhat = QStringLiteral("your statistics");

// Both files are attempted even if the first save is refused, and false means either was refused.
// A key missing from the journal leaves its file untouched.
bool FocusStatsStore::_writeJournalled(const Json& journal) {
  bool written = true;
  auto write = [&](const char* key, const QString& path) {
    const Json* contents = jsonField(journal, key);
    if (!contents) return;
    // Held when the disk refuses it; the journal goes once all is saved.
    if (!DataFileSaver::instance().save({path, jsonIndented(*contents), kWhat}, _context.get(), [this] { _dropJournalOnceSaved(); }))
      written = false;
  };
  write("totals", _allTimeFile);
  write("daily", _dailyFile);
  return written;
}

// The journal is removed only once none of the three paths has a held write, so it survives until
// every pending save gets through.
void FocusStatsStore::_dropJournalOnceSaved() {
  const DataFileSaver& saver = DataFileSaver::instance();
  for (const QString* path : {&_allTimeFile, &_dailyFile, &_journalFile})
    if (saver.held(*path)) return;
  (void)DataFileSaver::instance().remove(_journalFile, kWhat);
}

// Returns true only when an unfinished journal was found. The journal is removed right away only
// if both saves were accepted.
bool FocusStatsStore::finishPendingPhaseEnd() {
  const DataFileRead read = readDataFile(_journalFile, isPhaseEndJournal);
  if (read.state == DataFileState::Missing || read.state == DataFileState::Unreadable) return false;
  if (read.state == DataFileState::Damaged) {
    qbLog(QStringLiteral("[stats] the phase-end journal is damaged; kept aside"));
    (void)preserveDamagedFile(_journalFile);
    return false;
  }
  qbLog(QStringLiteral("[stats] finishing the phase end an earlier run left unfinished"));
  if (_writeJournalled(read.value)) (void)DataFileSaver::instance().remove(_journalFile, kWhat);
  return true;
}

// The journal is saved before either statistics file, so a stop between the two steps leaves
// something to replay. A second call before applyPhaseEnd replaces the pending journal.
void FocusStatsStore::journalPhaseEnd(const QDate& today, bool daily) {
  Json journal = Json::object();
  journal["totals"] = _allTime.toJson();
  if (daily) journal["daily"] = dailyFocusToJson(pruneDaily(_daily, today));
  (void)DataFileSaver::instance().save({_journalFile, jsonCompact(journal), kWhat, isPhaseEndJournal}, _context.get(),
                                       [this] { _dropJournalOnceSaved(); });
  _journal = std::move(journal);
}

// alsoWrite runs even with no journal pending, and it runs before the journal is cleared.
void FocusStatsStore::applyPhaseEnd(const std::function<void()>& alsoWrite) {
  const bool written = !_journal || _writeJournalled(*_journal);
  if (alsoWrite) alsoWrite();
  if (!_journal) return;
  _journal.reset();
  // A file that could not be written keeps its journal, for the next start should the held
  // write not get through before.
  if (written) _dropJournalOnceSaved();
}

// Updates only memory. The block becomes the last-block snapshot on its own, and is added to the
// app session, the all-time totals and today's focus.
void FocusStatsStore::recordStudyBlock(const FocusStatsSnapshot::Added& block, const QDate& today) {
  for (const auto& [key, ms] : block.distractionMillis)
    if (ms > 0) addDistraction(_appDistractions, key, ms);
  ++_appStudyBlocks;
  _lastBlock = FocusStatsSnapshot{}.add(block);
  _appAnki = _appAnki.merge(block.anki);
  _allTime = _allTime.add(block);
  addDailyFocus(block.counts.seconds, today);
}

void FocusStatsStore::recordBreak() {
  ++_appBreaks;
  _allTime = _allTime.add({.counts = {.breaks = 1}});
}

// Works on a copy and prunes it, so adding time for today also drops days outside the kept window.
// Zero or negative seconds change nothing.
void FocusStatsStore::addDailyFocus(qint64 seconds, const QDate& today) {
  if (seconds <= 0) return;
  DailyFocus copy = _daily;
  const QString key = dayKey(today);
  bool found = false;
  for (auto& [k, v] : copy) {
    if (k == key) {
      v = saturatingAdd(v, seconds);
      found = true;
    }
  }
  if (!found) copy.emplace_back(key, seconds);
  _daily = pruneDaily(copy, today);
}
