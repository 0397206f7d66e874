#include "engine/focus_guard.h"

#include <QSet>
#include <exception>

#include "allow_rules.h"
#include "context_intelligence.h"
#include "data_file.h"
#include "diagnostics.h"
#include "engine/focus_engine.h"

const QString kDistractionSeparator = QStringLiteral(" \u00C2\u00B7 ");

namespace {

bool isBrowserName(const QString& lower) {
  static const QSet<QString> browsers = {
      "chrome",  "chrome.exe",  "msedge",  "msedge.exe", "firefox", "firefox.exe",   "brave",
      "brave.exe", "opera",     "opera.exe", "arc",      "arc.exe", "vivaldi",       "vivaldi.exe",
      "safari",  "librewolf",   "librewolf.exe",
      // The same browsers' executables on Linux.
      "chromium", "firefox-esr", "google-chrome"};
  return browsers.contains(lower);
}

}  // namespace

QString _distractionKey(const ForegroundInfo& info) {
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
    const QString host = _hostFromUrl(toQString(info.url));
    if (!host.isEmpty()) return label + kDistractionSeparator + host;
  }
  return label;
}

QString _hostFromUrl(const QString& url) {
  QString s = url.trimmed();
  if (s.isEmpty()) return {};
  if (const auto i = s.indexOf(QLatin1Char('#')); i >= 0) s.truncate(i);
  if (const auto i = s.indexOf(QLatin1Char('?')); i >= 0) s.truncate(i);
  if (const auto i = s.indexOf(QLatin1String("://")); i >= 0) s.remove(0, i + 3);
  if (const auto i = s.indexOf(QLatin1Char('/')); i >= 0) s.truncate(i);
  if (s.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) s.remove(0, 4);
  if (const auto i = s.indexOf(QLatin1Char(':')); i >= 0) s.truncate(i);
  s = s.toLower();
  return s.contains(QLatin1Char('.')) ? s : QString();
}

QString _prettyUrl(const QString& url) {
  QString s = url.trimmed();
  if (const auto i = s.indexOf(QLatin1Char('?')); i >= 0) s.truncate(i);
  if (const auto i = s.indexOf(QLatin1Char('#')); i >= 0) s.truncate(i);
  if (s.startsWith(QLatin1String("https://"))) s.remove(0, 8);
  else if (s.startsWith(QLatin1String("http://"))) s.remove(0, 7);
  if (s.startsWith(QLatin1String("www."))) s.remove(0, 4);
  if (s.size() <= 60) return s;
  return s.left(57) + QStringLiteral("\u2026");
}

QString _windowTarget(const ForegroundInfo& info) {
  QString program = toQString(info.processName);
  if (program.isEmpty()) program = QStringLiteral("unknown app");
  const QString url = toQString(info.url).trimmed();
  const QString detail = !url.isEmpty() ? _prettyUrl(url) : toQString(info.title).trimmed();
  return detail.isEmpty() ? program : program + QStringLiteral(" - ") + detail;
}

QString _windowLabel(const ForegroundInfo& info) { return QStringLiteral("Settled in: ") + _windowTarget(info); }

bool FocusEngine::_guardWatches() const {
  return _config.monitorEnabled && (!_config.monitorWithPomodoro || (_running && _mode == TimerMode::study));
}

void FocusEngine::_tickMonitor() {
  if (_monitorBusy || (_host && _host->animationPlaying())) return;
  if (!_guardWatches()) {
    _offTaskSince.reset();
    if (mounted() && !_running) {
      const QString idle = _idleStatusText(_mode);
      if (idle != _status) {
        _status = idle;
        _rebuild();
      }
    }
    return;
  }
  if (!_native) {
    static const QString kNoBridge = QStringLiteral("Focus bridge is not available on this platform.");
    if (mounted() && _status != kNoBridge) {
      _status = kNoBridge;
      _rebuild();
    }
    return;
  }

  _monitorBusy = true;
  try {
    const ForegroundInfo info = _native->getForegroundInfo();
    bool allowed = isAllowedWindow(info, _config);
    if (!allowed && _config.smartContextEnabled) allowed = ContextIntelligence::instance().evaluate(info, _config).matched;
    const qint64 now = _clock.nowMs();
    if (!mounted()) {
      _monitorBusy = false;
      return;
    }

    QString status = _status;
    std::optional<qint64> offTaskSince = _offTaskSince;
    qint64 appRecoveries = _appRecoveries, sessionRecoveries = _sessionRecoveries;
    qint64 appWarnings = _appWarnings, sessionWarnings = _sessionWarnings;
    qint64 lastAlertAt = _lastAlertAt;
    bool warns = false;

    if (allowed) {
      if (offTaskSince && (now - *offTaskSince) / 1000 < _config.graceSeconds) {
        ++appRecoveries;
        ++sessionRecoveries;
      }
      offTaskSince.reset();
      status = _windowLabel(info);
    } else {
      if (!offTaskSince) offTaskSince = now;
      const qint64 left = _config.graceSeconds - (now - *offTaskSince) / 1000;
      if (left >= 1) {
        status = QString::number(left) + QStringLiteral("s left before a reminder for ") + _windowTarget(info);
      } else {
        status = QStringLiteral("Gentle nudge: come back from ") + _windowTarget(info);
        addDistraction(_sessionDistractions, _distractionKey(info), 500);
        if ((now - lastAlertAt) / 1000 >= _config.alertCooldownSeconds) {
          warns = true;
          lastAlertAt = now;
          ++appWarnings;
          ++sessionWarnings;
        }
      }
    }

    if (status == _status && offTaskSince == _offTaskSince && appRecoveries == _appRecoveries &&
        sessionRecoveries == _sessionRecoveries && appWarnings == _appWarnings &&
        sessionWarnings == _sessionWarnings && lastAlertAt == _lastAlertAt) {
      _monitorBusy = false;
      return;
    }
    _status = status;
    _offTaskSince = offTaskSince;
    _appRecoveries = appRecoveries;
    _sessionRecoveries = sessionRecoveries;
    _appWarnings = appWarnings;
    _sessionWarnings = sessionWarnings;
    _lastAlertAt = lastAlertAt;
    _rebuild();
    if (warns) _playWarningSound();
  } catch (const std::exception& e) {
    qbLog(QStringLiteral("[guard] unhandled error in the Focus Guard tick: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    qbLog(QStringLiteral("[guard] unhandled error in the Focus Guard tick"));
  }
  _monitorBusy = false;
}
