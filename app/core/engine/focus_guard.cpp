/*
 * Turns a foreground window's process name, URL and title into the labels the guard shows and the
 * keys that off-task time is counted under, and runs the guard's per-look state machine. Each look
 * either ends an off-task spell, counting a recovery when the spell ends inside the grace, or
 * opens or continues one. A continued spell counts down the grace, then adds off-task time under
 * the window's key, with a warning at most once per alert cooldown. The spell start and the last
 * alert time are the only state kept between looks.
 */
#include "core/engine/focus_guard.h"

#include <QSet>
#include <algorithm>

#include "core/base/saturating.h"
#include "core/base/text_cut.h"
#include "core/config/data_file.h"
#include "core/guard/allow_rules.h"
#include "core/guard/context_intelligence.h"

const QString kDistractionSeparator = QStringLiteral(" \u00C2\u00B7 ");

namespace {

bool isBrowserName(const QString& lower) {
  // The whole trimmed, lowercased process name is matched exactly, so a name with a path or any
  // other suffix is not a browser.
  static const QSet<QString> browsers = {
      "chrome",  "chrome.exe",  "msedge",  "msedge.exe", "firefox", "firefox.exe",   "brave",
      "brave.exe", "opera",     "opera.exe", "arc",      "arc.exe", "vivaldi",       "vivaldi.exe",
      "safari",  "librewolf",   "librewolf.exe",
      // The same browsers' executables on Linux.
      "chromium", "firefox-esr", "google-chrome"};
  return browsers.contains(lower);
}

}  // namespace

QString distractionKey(const ForegroundInfo& info) {
  const QString trimmed = toQString(info.processName).trimmed();
  QString name = trimmed;
  QString label;
  if (name.isEmpty()) {
    label = QStringLiteral("Unknown");
  } else {
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) name.chop(4);
    label = name;
    if (!label.isEmpty() && !label.contains(QLatin1Char(' '))) label[0] = label[0].toUpper();
  }
  if (isBrowserName(trimmed.toLower())) {
    const QString host = hostFromUrl(toQString(info.url));
    if (!host.isEmpty()) return label + kDistractionSeparator + host;
  }
  return label;
}

QString hostFromUrl(const QString& url) {
  QString s = url.trimmed();
  if (s.isEmpty()) return {};
  if (const auto i = s.indexOf(QLatin1Char('#')); i >= 0) s.truncate(i);
  if (const auto i = s.indexOf(QLatin1Char('?')); i >= 0) s.truncate(i);
  if (const auto i = s.indexOf(QLatin1String("://")); i >= 0) s.remove(0, i + 3);
  if (const auto i = s.indexOf(QLatin1Char('/')); i >= 0) s.truncate(i);
  if (s.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) s.remove(0, 4);
  // This runs after the scheme is removed, so only a port is cut here.
  if (const auto i = s.indexOf(QLatin1Char(':')); i >= 0) s.truncate(i);
  s = s.toLower();
  // Words typed into an address bar (a search) are no host.
  if (std::any_of(s.begin(), s.end(), [](QChar c) { return c.isSpace(); })) return {};
  // A name without a dot, such as "localhost", gives an empty host, so the key stays the bare
  // browser label.
  return s.contains(QLatin1Char('.')) ? s : QString();
}

QString prettyUrl(const QString& url) {
  QString s = url.trimmed();
  if (const auto i = s.indexOf(QLatin1Char('?')); i >= 0) s.truncate(i);
  if (const auto i = s.indexOf(QLatin1Char('#')); i >= 0) s.truncate(i);
  if (s.startsWith(QLatin1String("https://"))) s.remove(0, 8);
  else if (s.startsWith(QLatin1String("http://"))) s.remove(0, 7);
  if (s.startsWith(QLatin1String("www."))) s.remove(0, 4);
  if (s.size() <= 60) return s;
  return qbtext::cutUtf16(s, 57) + QStringLiteral("\u2026");
}

QString windowTarget(const ForegroundInfo& info) {
  QString program = toQString(info.processName);
  if (program.isEmpty()) program = QStringLiteral("unknown app");
  const QString url = toQString(info.url).trimmed();
  // A non-empty URL wins over the title; with neither, only the program name shows.
  const QString detail = !url.isEmpty() ? prettyUrl(url) : toQString(info.title).trimmed();
  return detail.isEmpty() ? program : program + QStringLiteral(" - ") + detail;
}

QString windowLabel(const ForegroundInfo& info) { return QStringLiteral("Settled in: ") + windowTarget(info); }

// With monitorWithPomodoro off, an enabled guard watches even while stopped or on a break.
bool FocusGuard::watches(const FocusConfig& config, bool running, TimerMode mode) {
  return config.monitorEnabled && (!config.monitorWithPomodoro || (running && mode == TimerMode::study));
}

void FocusGuard::loadVocabularies() { _context.ensureLoaded(); }

bool FocusGuard::allows(const ForegroundInfo& info, const FocusConfig& config) const {
  if (isAllowedWindow(info, config)) return true;
  return config.smartContextEnabled && _context.evaluate(info, config).matched;
}

void FocusGuard::startBlock() {
  _sessionWarnings = 0;
  _sessionRecoveries = 0;
  _sessionDistractions.clear();
}

// A recovery needs fewer whole elapsed seconds than graceSeconds. With a grace of 10, coming back
// at 9.9 s counts one. Coming back at 12 s ends the spell without a recovery but still reports
// changed.
FocusGuard::Look FocusGuard::look(const ForegroundInfo& info, bool allowed, qint64 now, const FocusConfig& config) {
  Look out;
  if (allowed) {
    // Back inside the grace: a recovery.
    if (_offTaskSince && (now - *_offTaskSince) / 1000 < config.graceSeconds) {
      ++_appRecoveries;
      ++_sessionRecoveries;
      out.changed = true;
    }
    if (_offTaskSince) out.changed = true;
    _offTaskSince.reset();
    out.status = windowLabel(info);
    return out;
  }
  if (!_offTaskSince) {
    _offTaskSince = now;
    out.changed = true;
  }
  // This is the whole seconds of grace left: with a grace of 10, 3.4 s off gives 10 - 3 = 7. Below
  // 1, the grace is spent.
  const qint64 left = saturatingSub(config.graceSeconds, (now - *_offTaskSince) / 1000);
  if (left >= 1) {
    out.status = QString::number(left) + QStringLiteral("s left before a reminder for ") + windowTarget(info);
    return out;
  }
  out.status = QStringLiteral("Gentle nudge: come back from ") + windowTarget(info);
  // Every look past the grace adds a fixed 500 ms under the window's key, whether or not a warning
  // is due.
  addDistraction(_sessionDistractions, distractionKey(info), 500);
  // _lastAlertAt starts at 0, so the first warning of the run is not held back by the cooldown.
  if ((now - _lastAlertAt) / 1000 >= config.alertCooldownSeconds) {
    out.warn = true;
    out.changed = true;
    _lastAlertAt = now;
    ++_appWarnings;
    ++_sessionWarnings;
  }
  return out;
}
