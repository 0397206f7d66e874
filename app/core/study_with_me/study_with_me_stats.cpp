// Focus data through the backend: the user's daily counts, a friend's statistics, and focus
// profiles published under a share code.
#include "core/study_with_me/study_with_me.h"

#include "core/base/diagnostics.h"
#include "core/study_with_me/study_with_me_rows.h"

using namespace swmrows;

namespace {
// The 32 characters that profile codes are drawn from; randomProfileCode reduces each step to
// 0..31, so every index stays inside the array and its terminating null is never read.
const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
}  // namespace

// Queues one write of today's counts for the signed-in user and starts the queue; done travels
// with the queued write and is not called here, except when there is nothing to add.
void StudyWithMeService::addDayCounts(const FocusCounts& counts, SwmVoidDone done) {
  const QString id = _signedInUser(done);
  if (id.isEmpty()) return;
  // An all-zero count would change no row, so the caller is finished at once and nothing is
  // queued.
  if (!counts.anyAboveZero()) return finish(done);
  auto write = std::make_shared<DayCountsWrite>();
  write->userId = id;
  // The date is fixed when the counts arrive, so a write that waits in the queue past midnight
  // still lands on the day it was earned.
  write->date = dayKey(_now().date());
  write->counts = counts;
  write->done = std::move(done);
  _dayCountsWrites.append(write);
  _runDayCountsWrites();
}

void StudyWithMeService::_runDayCountsWrites() {
  // Writes go out one at a time in queue order: _dayCountsBusy stays set while one is in flight
  // and is cleared in its callback, which then drives the next. Each write reads the stored totals
  // and upserts absolute sums, so two writes for the same day running together could both read the
  // old row and lose one addition.
  while (!_dayCountsBusy && !_dayCountsWrites.isEmpty()) {
    const std::shared_ptr<DayCountsWrite> write = _dayCountsWrites.first();
    // A write whose user is no longer the signed-in one, or that has no backend, is dropped rather
    // than sent under another session; its callback still runs, so the caller is not left waiting.
    if (!_backend || !_stillSignedInAs(write->userId)) {
      qbLog(QStringLiteral("[swm] addDayCounts dropped for ") + write->date + QStringLiteral(": signed out"));
      _dayCountsWrites.removeFirst();
      // std::exchange empties write->done, so the caller's callback runs at most once, however
      // often this write is later retried or removed.
      finish(std::exchange(write->done, {}));
      continue;
    }
    _dayCountsBusy = true;
    QPointer<StudyWithMeService> self(this);
    // The callback holds the write itself, which keeps it alive while the request is out.
    _upsertDailyFocusRow(write, [self, write](std::expected<void, QString> r, bool answered) {
      if (!self) return;
      self->_dayCountsBusy = false;
      if (!r && !answered) {
        // No answer is no older backend's: the same row goes again once the backend answers (it
        // carries the day's totals, so a write that did land is only repeated).
        if (!write->waiting)
          qbLog(QStringLiteral("[swm] addDayCounts got no answer, sending again once the backend answers: ") +
                r.error());
        // The write stays at the head of the queue with its computed row, and the queue stops
        // here: nothing more goes out until _runDayCountsWrites is called again. The caller is
        // released now, and waiting makes the later success get logged.
        write->waiting = true;
        return finish(std::exchange(write->done, {}));
      }
      // A refused write that still carries all five counts is retried as seconds only: clearing
      // row makes _upsertDailyFocusRow read and sum just the seconds column.
      if (!r && write->full) {
        qbLog(QStringLiteral("[swm] addDayCounts full upsert failed, retrying legacy (seconds-only): ") + r.error());
        write->full = false;
        write->row.reset();
        return self->_runDayCountsWrites();
      }
      if (!r) qbLog(QStringLiteral("[swm] addDayCounts legacy upsert failed: ") + r.error());
      else if (write->waiting) qbLog(QStringLiteral("[swm] addDayCounts sent for ") + write->date);
      // A success and a refused legacy write both leave the queue here, and the next write starts.
      self->_dayCountsWrites.removeFirst();
      finish(std::exchange(write->done, {}));
      self->_runDayCountsWrites();
    });
  }
}

void StudyWithMeService::_upsertDailyFocusRow(std::shared_ptr<DayCountsWrite> write,
                                              std::function<void(std::expected<void, QString>, bool)> done) {
  QPointer<StudyWithMeService> self(this);
  // Sends the absolute day totals, replacing any row with the same user_id and date. answered is
  // read from the backend after the reply, so the queue can tell an unanswered request from a
  // refused one.
  auto upsert = [self, write, done] {
    if (!self->_backend) return done(std::unexpected(QStringLiteral("Supabase client not initialised")), true);
    self->_backend->upsert(QStringLiteral("daily_focus"), *write->row, QStringLiteral("user_id,date"),
                           [self, done](BackendResult r) {
                             if (!self) return;
                             const bool answered = !self->_backend || self->_backend->answering();
                             done(r ? std::expected<void, QString>() : std::unexpected(r.error()), answered);
                           });
  };
  // A row computed by an earlier attempt is sent again as it is, with no new read of the stored
  // totals, so the retry adds nothing a second time.
  if (write->row) return upsert();
  const bool full = write->full;
  _backend->select(QStringLiteral("daily_focus"),
              PgQuery()
                  .select(full ? QStringLiteral("seconds,study_blocks,breaks,warnings,recoveries") : QStringLiteral("seconds"))
                  .eq(QStringLiteral("user_id"), write->userId)
                  .eq(QStringLiteral("date"), write->date)
                  .limit(1),
              [self, write, full, done, upsert](BackendResult r) {
                if (!self) return;
                if (!r) return done(std::unexpected(r.error()), !self->_backend || self->_backend->answering());
                // A missing stored row reads as an empty object, so each count starts from
                // whatever countOf gives for a missing key.
                const Json existing = firstRow(*r) ? *firstRow(*r) : Json::object();
                const FocusCounts& counts = write->counts;
                // Only a positive count is added; zero or negative leaves the stored value. E.g.
                // stored seconds 1500 and given 1200 write 2700, while given 0 writes 1500 back.
                auto sum = [&](const char* key, qint64 given) {
                  const qint64 old = countOf(existing, key);
                  return given > 0 ? old + given : old;
                };
                Json row = Json::object();
                row["user_id"] = toStdString(write->userId);
                row["date"] = toStdString(write->date);
                row["seconds"] = sum("seconds", counts.seconds);
                row["updated_at"] = toStdString(swmread::isoUtc(self->_now()));
                // In legacy mode the other four columns are left out of the row entirely.
                if (full) {
                  row["study_blocks"] = sum("study_blocks", counts.studyBlocks);
                  row["breaks"] = sum("breaks", counts.breaks);
                  row["warnings"] = sum("warnings", counts.warnings);
                  row["recoveries"] = sum("recoveries", counts.recoveries);
                }
                write->row = std::move(row);
                upsert();
              });
}

// Reads one page of the user's daily rows into map, keyed by date, and calls itself with the next
// offset until a page comes back empty; done then gets the whole map, or the first error, and
// earlier pages are discarded.
void StudyWithMeService::_loadStatsPages(const QString& userId, bool full,
                                         std::shared_ptr<QMap<QString, FocusCounts>> map, int offset,
                                         SwmDone<QMap<QString, FocusCounts>> done) {
  QPointer<StudyWithMeService> self(this);
  _backend->select(QStringLiteral("daily_focus"),
              PgQuery()
                  .select(full ? QStringLiteral("date,seconds,study_blocks,breaks,warnings,recoveries")
                               : QStringLiteral("date,seconds"))
                  .eq(QStringLiteral("user_id"), userId)
                  .order(QStringLiteral("date"), true, true)
                  .limit(kStatsPageRows)
                  .offset(offset),
              [self, userId, full, map, offset, done](BackendResult r) {
                if (!self) return;
                if (!r) return done(std::unexpected(r.error()));
                if (!r->is_array()) return done(std::unexpected(QStringLiteral("unexpected answer")));
                for (const Json& row : *r) {
                  const QString date = textOf(row, "date");
                  // Rows without a date are skipped but still count toward the next offset, which
                  // advances by the page's full size.
                  if (date.isEmpty()) continue;
                  FocusCounts e;
                  e.seconds = countOf(row, "seconds");
                  if (full) {
                    e.studyBlocks = countOf(row, "study_blocks");
                    e.breaks = countOf(row, "breaks");
                    e.warnings = countOf(row, "warnings");
                    e.recoveries = countOf(row, "recoveries");
                  }
                  // A date seen twice keeps the later row's counts, since insert overwrites.
                  map->insert(date, e);
                }
                // A server row limit may cut a page short of what was asked: read on until a page is empty.
                if (r->empty()) return done(*map);
                // E.g. pages of 1000 and 300 rows give offsets 0, 1000 and 1300; the third request
                // returns nothing and ends the load, so there is always one more request than
                // there are pages.
                self->_loadStatsPages(userId, full, map, offset + int(r->size()), done);
              });
}

// Without a ready service and a backend, the caller gets a default FriendStats at once and no
// request is made.
void StudyWithMeService::loadFriendStats(const QString& userId, std::function<void(FriendStats)> done) {
  if (!_ready || !_backend) return done(FriendStats());
  QPointer<StudyWithMeService> self(this);
  _loadStatsPages(userId, true, std::make_shared<QMap<QString, FocusCounts>>(), 0,
                  [self, userId, done](std::expected<QMap<QString, FocusCounts>, QString> r) {
                    if (!self) return;
                    if (r) return done(FriendStats::fromDailyMap(*r, self->_now().date()));
                    qbLog(QStringLiteral("[swm] loadFriendStats full select failed, falling back to seconds-only: ") +
                          r.error());
                    // The fallback starts a fresh map from offset 0, so rows from a partly read
                    // full load never mix with seconds-only rows.
                    self->_loadStatsPages(
                        userId, false, std::make_shared<QMap<QString, FocusCounts>>(), 0,
                        [self, done](std::expected<QMap<QString, FocusCounts>, QString> r) {
                          if (!self) return;
                          if (r) return done(FriendStats::fromDailyMap(*r, self->_now().date()));
                          qbLog(QStringLiteral("[swm] loadFriendStats legacy select failed: ") + r.error());
                          // When both reads fail, the caller still gets an empty FriendStats, so
                          // done is always called.
                          done(FriendStats());
                        });
                  });
}

// ---- published profiles ----

QString StudyWithMeService::randomProfileCode(qint64 micros) {
  // The product wraps modulo 2^64 and only its low 31 bits seed the generator, so x starts in
  // 0..2^31-1; the same micros always gives the same code.
  const quint64 product = quint64(micros) * 0x9E3779B1ULL;
  qint64 x = qint64(product & 0x7FFFFFFFULL);
  QString code = QStringLiteral("prof-");
  for (int i = 0; i < 6; ++i) {
    // Each of the six rounds applies the 13, 17, 5 shift-and-xor steps and takes one character.
    // The left shifts go through quint64 so bits pushed into the sign are well defined, while the
    // right shift of the signed value keeps its sign.
    x ^= qint64(quint64(x) << 13);
    x ^= x >> 17;
    x ^= qint64(quint64(x) << 5);
    // x may be negative after the shifts, and % then gives -31..0; negating keeps the index in
    // 0..31. The result is always "prof-" followed by six characters.
    const qint64 index = x % 32 < 0 ? -(x % 32) : x % 32;
    code += QLatin1Char(kAlphabet[index]);
  }
  return code;
}

// Two calls within the same microsecond produce the same code.
QString StudyWithMeService::_randomProfileCode() const { return randomProfileCode(_nowMicros()); }

void StudyWithMeService::publishProfile(const QString& authorDisplayName, const FocusProfile& profile,
                                        SwmDone<QString> done) {
  // The extra arguments ask for a ready service as well as a sign-in and give the error text for
  // that case; an empty id ends the call.
  const QString id =
      _signedInUser(done, Requires::readyAndSignIn, std::unexpected(QStringLiteral("Sign in to share a profile.")));
  if (id.isEmpty()) return;
  Json terms = Json::array();
  for (const QString& t : profile.allowedTerms) terms.push_back(toStdString(t));
  Json row = Json::object();
  // The code is generated here, but the caller gets the share_code that comes back in the inserted
  // row, not this value.
  row["share_code"] = toStdString(_randomProfileCode());
  row["author_id"] = toStdString(id);
  row["author_display_name"] = toStdString(authorDisplayName);
  row["name"] = toStdString(profile.name);
  row["study_minutes"] = profile.studyMinutes;
  row["break_minutes"] = profile.breakMinutes;
  row["allowed_terms"] = std::move(terms);
  _backend->insert(QStringLiteral("shared_profiles"), row, QStringLiteral("share_code"), [done](BackendResult r) {
    if (!r) return done(std::unexpected(r.error()));
    const Json* first = firstRow(*r);
    const QString code = first ? textOf(*first, "share_code") : QString();
    // An empty reply or a row with no share_code counts as a failure, even though the insert call
    // itself succeeded.
    if (code.isEmpty()) return done(std::unexpected(QStringLiteral("the backend did not return the share code")));
    done(code);
  });
}

void StudyWithMeService::unpublishProfile(const QString& code, SwmVoidDone done) {
  const QString id = _signedInUser(done);
  if (id.isEmpty()) return;
  // Matching author_id as well means the delete only reaches a row the signed-in user published;
  // another user's code matches nothing.
  _backend->remove(QStringLiteral("shared_profiles"),
              PgQuery().eq(QStringLiteral("share_code"), code).eq(QStringLiteral("author_id"), id),
              [done](BackendResult r) { finishWith(done, r); });
}

void StudyWithMeService::lookupProfileByCode(const QString& code,
                                             std::function<void(std::optional<SharedProfilePreview>)> done) {
  // Not ready or no backend gives nullopt, the same answer as an unknown code.
  if (!_ready || !_backend) return done(std::nullopt);
  // The code is trimmed first, so blanks pasted around it do not matter.
  _backend->rpc(QStringLiteral("find_shared_profile_by_code"), Json{{"code", toStdString(code.trimmed())}},
           [done](BackendResult r) {
             if (!r) {
               qbLog(QStringLiteral("[swm] lookupProfileByCode failed: ") + r.error());
               return done(std::nullopt);
             }
             const Json* row = firstRow(*r);
             // No matching row is not logged; only a failed call or a row that fromJson rejects
             // is.
             if (!row) return done(std::nullopt);
             auto preview = SharedProfilePreview::fromJson(*row);
             if (!preview) {
               qbLog(QStringLiteral("[swm] lookupProfileByCode failed: ") + preview.error());
               return done(std::nullopt);
             }
             done(*preview);
           });
}
