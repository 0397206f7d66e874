/*
 * Mediates between the home screen's settings forms and FocusEngine. Each change copies the
 * engine's config, edits the copy, applies it and writes it through writeConfig. The customize
 * form keeps unsaved typing across refreshes by comparing each field with the snapshot last filled
 * in (_filled, _filledTerms). Choosing a profile while a session runs only queues it in
 * _pendingProfileId, and consumePendingProfile applies it later. Publishing and unpublishing run
 * through ProfileSharing callbacks, guarded so that destroyed receivers are skipped. User messages
 * go through the optional showMessage callback.
 */
#include "core/home_model/home_settings.h"

#include <QDateTime>
#include <QPointer>

#include "core/base/diagnostics.h"
#include "core/engine/focus_engine.h"
#include "core/home_model/profile_sharing.h"
#include "core/study_with_me/study_with_me_records.h"

// _sharing may be null; every sharing path checks it before use.
HomeSettings::HomeSettings(FocusEngine& engine, ProfileSharing* sharing, QObject* parent)
    : QObject(parent), _engine(engine), _sharing(sharing) {}

const FocusConfig& HomeSettings::config() const { return _engine.config(); }

// When no showMessage callback is set, messages are silently dropped.
void HomeSettings::_toast(const QString& text) const {
  if (showMessage) showMessage(text);
}

// The shared write path for switches and profile changes; saveSettings instead calls writeConfig
// with true.
std::expected<void, QString> HomeSettings::saveAndBroadcastConfig() { return _engine.writeConfig(false); }

// --- customize overlay ---

void HomeSettings::syncControllers() {
  const FocusConfig& c = _engine.config();
  const CustomizeFields now = CustomizeFields::of(c);
  // What the user typed and has not saved yet stays; the rest follows the settings.
  for (QString CustomizeFields::* field : {&CustomizeFields::study, &CustomizeFields::breakLength, &CustomizeFields::grace,
                                           &CustomizeFields::soundLimit, &CustomizeFields::warningSound,
                                           &CustomizeFields::finishSound, &CustomizeFields::background})
    if (fields.*field == _filled.*field) fields.*field = now.*field;
  // The terms follow the same rule as the fields. If the user set the study field to "50" while
  // the snapshot held "25", it keeps "50" even when the config changes; an untouched field takes
  // the new value.
  if (pendingTerms == _filledTerms) pendingTerms = c.allowedTerms;
  // The snapshot is updated only after the comparisons, so the next sync can tell what the user
  // has edited since this fill.
  _filled = now;
  _filledTerms = c.allowedTerms;
  Q_EMIT changed();
}

void HomeSettings::openCustomize() {
  // A fresh start from the saved settings: nothing typed before is kept.
  fields = _filled;
  pendingTerms = _filledTerms;
  // fields now equal the snapshot, so this sync overwrites every field with the current config
  // values.
  syncControllers();
}

bool HomeSettings::saveSettings() {
  // settingsFromForm validates the form against the current config; when it fails, its error text
  // becomes the message.
  auto config = settingsFromForm(fields, pendingTerms, _engine.config(), soundFileSize);
  if (!config) {
    _toast(config.error());
    return false;
  }
  _engine.applyConfig(*config, true);
  if (auto written = _engine.writeConfig(true); !written) {
    qbLog(QStringLiteral("[settings] saving the settings failed: ") + written.error());
    return false;
  }
  // The runtime state is written only after the config has been written successfully.
  _engine.writeRuntimeState();
  _toast(QStringLiteral("Settings saved."));
  return true;
}

bool HomeSettings::acceptPickedSound(const QString& path, const QString& label) {
  // soundOverLimit returns a message only when the picked file exceeds the limit.
  if (auto over = soundOverLimit(path, label, browseSoundLimit(fields, _engine.config()), soundFileSize)) {
    _toast(*over);
    return false;
  }
  return true;
}

bool HomeSettings::_writeSwitch(const FocusConfig& config, const char* what) {
  // Applying is skipped when nothing changed, but the config is still written.
  if (config != _engine.config()) _engine.applyConfig(config, false);
  if (auto written = saveAndBroadcastConfig(); !written) {
    qbLog(QStringLiteral("[settings] writing %1 failed: %2").arg(QLatin1String(what), written.error()));
    return false;
  }
  return true;
}

bool HomeSettings::setGuard(bool on) {
  FocusConfig c = _engine.config();
  c.monitorEnabled = on;
  // Either way the guard ends up tied to the pomodoro.
  c.monitorWithPomodoro = true;
  _engine.applyConfig(c, false);
  // Runs after applying, so the idle status is computed with the new monitor flag; _writeSwitch
  // then finds the config unchanged and only writes it.
  _engine.refreshIdleStatus();
  return _writeSwitch(c, "the guard switch");
}

bool HomeSettings::setMinimizeToWidget(bool on) {
  FocusConfig c = _engine.config();
  c.minimizeToWidget = on;
  return _writeSwitch(c, "the widget switch");
}

bool HomeSettings::setSmartContext(bool on) {
  FocusConfig c = _engine.config();
  c.smartContextEnabled = on;
  return _writeSwitch(c, "the smart context switch");
}

bool HomeSettings::toggleContextField(const QString& name) {
  FocusConfig c = _engine.config();
  // A present name is removed together with all its copies; an absent name is appended.
  if (c.smartContextFields.contains(name)) c.smartContextFields.removeAll(name);
  else c.smartContextFields.append(name);
  return _writeSwitch(c, "the fields of study");
}

bool HomeSettings::setQuorbiMode(bool on) {
  FocusConfig c = _engine.config();
  c.quorbiMode = on;
  // Turning the mode on saves the form's current background (trimmed, possibly unsaved) and clears
  // it in both the form and the snapshot, so syncControllers does not treat the blank as the
  // user's edit. Turning it off restores the saved path the same way. Only turning it on forces
  // the light theme.
  if (on) {
    c.previousBackgroundPath = fields.background.trimmed();
    c.backgroundPath.clear();
    fields.background = _filled.background = QString();
    c.themeMode = QStringLiteral("linenLight");
  } else {
    c.backgroundPath = c.previousBackgroundPath;
    fields.background = _filled.background = c.backgroundPath;
    c.previousBackgroundPath.clear();
  }
  // Emitted before the write, so the form shows the new background even if writing fails.
  Q_EMIT changed();
  return _writeSwitch(c, "the look");
}

bool HomeSettings::setDarkTheme(bool dark) {
  FocusConfig c = _engine.config();
  c.themeMode = dark ? QStringLiteral("linenDark") : QStringLiteral("linenLight");
  return _writeSwitch(c, "the look");
}

bool HomeSettings::setAnkiTracker(bool on) {
  FocusConfig c = _engine.config();
  c.ankiTrackerEnabled = on;
  return _writeSwitch(c, "the Anki tracker switch");
}

// --- focus profiles ---

std::expected<void, QString> HomeSettings::applyProfile(const QString& id) {
  FocusConfig c = _engine.config();
  const FocusProfile* found = profile_rules::findOrActive(c, id);
  // An unknown id that resolves to no profile counts as success and changes nothing.
  if (!found) return {};
  const FocusProfile p = *found;
  c.activeProfileId = p.id;
  c.studyMinutes = p.studyMinutes;
  c.breakMinutes = p.breakMinutes;
  c.allowedTerms = p.allowedTerms;
  // Setting the form terms and the snapshot together keeps syncControllers from mistaking the
  // profile's terms for user edits.
  pendingTerms = _filledTerms = p.allowedTerms;
  _pendingProfileId.reset();
  _engine.applyConfig(c, true);
  Q_EMIT changed();
  if (auto written = saveAndBroadcastConfig(); !written) return written;
  // The runtime state is rewritten only while no session runs.
  if (!_engine.running()) _engine.writeRuntimeState();
  return {};
}

void HomeSettings::selectProfile(const QString& id) {
  const FocusConfig& c = _engine.config();
  // Choosing the already active profile just withdraws any queued choice.
  if (id != c.activeProfileId) {
    // While a session runs, the choice is only queued, and the message names the profile.
    if (_engine.running()) {
      _pendingProfileId = id;
      Q_EMIT changed();
      const FocusProfile* p = profile_rules::findOrActive(c, id);
      _toast((p ? p->name : QStringLiteral("Profile")) + QStringLiteral(" profile queued \u2014 applies at the next session."));
      return;
    }
    if (auto applied = applyProfile(id); !applied) {
      qbLog(QStringLiteral("[profiles] switching profiles failed: ") + applied.error());
      return;
    }
    const FocusProfile* active = _engine.config().activeProfile();
    _toast(QStringLiteral("Switched to ") + (active ? active->name : QStringLiteral("Profile")) + QStringLiteral("."));
    return;
  }
  if (_pendingProfileId) {
    _pendingProfileId.reset();
    Q_EMIT changed();
  }
}

void HomeSettings::consumePendingProfile() {
  std::expected<void, QString> applied;
  if (_pendingProfileId) {
    // A queued profile that has since been deleted is dropped, and control falls through to the
    // drift check.
    if (profile_rules::find(_engine.config(), *_pendingProfileId)) {
      applied = applyProfile(*_pendingProfileId);
      if (!applied) qbLog(QStringLiteral("[profiles] applying the queued profile failed: ") + applied.error());
      // Applying a queued profile skips the drift check below.
      return;
    }
    _pendingProfileId.reset();
    Q_EMIT changed();
  }
  const FocusProfile* active = _engine.config().activeProfile();
  // Re-applies the active profile only when profile_rules::drifted reports that the config no
  // longer agrees with it.
  if (!active || !profile_rules::drifted(_engine.config(), *active)) return;
  applied = applyProfile(active->id);
  if (!applied) qbLog(QStringLiteral("[profiles] restoring the active profile failed: ") + applied.error());
}

std::expected<void, QString> HomeSettings::saveProfile(const FocusProfile& profile) {
  FocusConfig c = _engine.config();
  qsizetype at = -1;
  // When several profiles share the id, the last match is replaced.
  for (qsizetype i = 0; i < c.profiles.size(); ++i)
    if (c.profiles[i].id == profile.id) at = i;
  // The profile limit applies only to new profiles; replacing an existing one is always allowed.
  if (at < 0 && !profile_rules::canAdd(c))
    return std::unexpected(QStringLiteral("there are already %1 profiles").arg(FocusConfig::kMaxProfiles));
  if (at >= 0) c.profiles[at] = profile;
  else c.profiles.append(profile);
  // Only an active profile edited while stopped takes effect at once. Edited while running, it is
  // stored, but the config's lengths and terms stay as they are until the profile is next applied.
  const bool activeWhileStopped = profile.id == c.activeProfileId && !_engine.running();
  if (activeWhileStopped) {
    c.studyMinutes = profile.studyMinutes;
    c.breakMinutes = profile.breakMinutes;
    c.allowedTerms = profile.allowedTerms;
    pendingTerms = _filledTerms = profile.allowedTerms;
    Q_EMIT changed();
  }
  _engine.applyConfig(c, activeWhileStopped);
  if (auto written = saveAndBroadcastConfig(); !written) return written;
  // The new length must survive the next read of the shared timer, as applying a profile does.
  if (activeWhileStopped) _engine.writeRuntimeState();
  return {};
}

std::expected<void, QString> HomeSettings::deleteProfile(const QString& id) {
  FocusConfig c = _engine.config();
  // A profile that may not be deleted counts as success with no change.
  if (!profile_rules::canDelete(c, id)) return {};
  c.profiles.removeIf([&](const FocusProfile& p) { return p.id == id; });
  if (_pendingProfileId == id) {
    _pendingProfileId.reset();
    Q_EMIT changed();
  }
  _engine.applyConfig(c, false);
  return saveAndBroadcastConfig();
}

bool HomeSettings::saveFromEditor(const ProfileEditorFields& f, bool isNew) {
  if (auto problem = profile_rules::editorProblem(f)) {
    _toast(*problem);
    return false;
  }
  const FocusProfile profile = profile_rules::fromEditor(f, _engine.config());
  // Captured before saving; it only chooses which message follows.
  const bool activeWhileRunning = !isNew && profile.id == _engine.config().activeProfileId && _engine.running();
  if (auto saved = saveProfile(profile); !saved) {
    qbLog(QStringLiteral("[profiles] saving a profile failed: ") + saved.error());
    return false;
  }
  if (isNew) _toast(profile.name + QStringLiteral(" profile created."));
  else if (activeWhileRunning) _toast(profile.name + QStringLiteral(" updated \u2014 applies at the next session."));
  else _toast(profile.name + QStringLiteral(" profile saved."));
  return true;
}

bool HomeSettings::deleteFromEditor(const QString& id, const QString& nameAtOpening) {
  if (auto deleted = deleteProfile(id); !deleted) {
    qbLog(QStringLiteral("[profiles] deleting a profile failed: ") + deleted.error());
    return false;
  }
  _toast(nameAtOpening + QStringLiteral(" profile deleted."));
  return true;
}

// --- publishing and import ---

bool HomeSettings::canShare() const { return _sharing && _sharing->signedIn(); }

void HomeSettings::publish(const ProfileEditorFields& f, QObject* context,
                           std::function<void(std::optional<QString>)> done) {
  // If the context object is destroyed before completion, done is never called. An empty code is
  // reported as nullopt.
  QPointer<QObject> guard(context);
  auto finish = [guard, done](const QString& code) {
    if (!guard || !done) return;
    done(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
  };
  if (!_sharing) {
    _toast(QStringLiteral("Couldn't publish profile: Sign in to share a profile."));
    return finish({});
  }
  if (auto problem = profile_rules::editorProblem(f)) {
    _toast(*problem);
    return finish({});
  }
  const FocusProfile profile = profile_rules::fromEditor(f, _engine.config());
  // The reply arrives asynchronously. If this object is gone by then, nothing happens and done is
  // not called.
  _sharing->publishProfile(
      _sharing->authorName(), profile,
      [self = QPointer<HomeSettings>(this), id = f.id, finish](std::expected<QString, QString> code) {
        if (!self) return;
        if (!code) {
          self->_toast(QStringLiteral("Couldn't publish profile: ") + code.error());
          return finish({});
        }
        FocusConfig c = self->_engine.config();
        // The code is stored only on the profile with the editor's id. If no such profile exists
        // in the config, the code is still reported through done.
        for (FocusProfile& p : c.profiles) {
          if (p.id != id) continue;
          p.shareCode = *code;
          self->_engine.applyConfig(c, false);
          if (auto written = self->saveAndBroadcastConfig(); !written) {
            self->_toast(QStringLiteral("Couldn't publish profile: ") + written.error());
            return finish({});
          }
          break;
        }
        finish(*code);
      });
}

void HomeSettings::unpublish(const QString& editorId, const QString& code, QObject* context,
                             std::function<void(bool)> done) {
  QPointer<QObject> guard(context);
  auto finish = [guard, done](bool ok) {
    if (guard && done) done(ok);
  };
  if (!_sharing) return finish(false);
  _sharing->unpublishProfile(
      code, [self = QPointer<HomeSettings>(this), editorId, finish](std::expected<void, QString> r) {
        if (!self) return;
        if (!r) {
          self->_toast(QStringLiteral("Couldn't unpublish: ") + r.error());
          return finish(false);
        }
        FocusConfig c = self->_engine.config();
        for (FocusProfile& p : c.profiles) {
          if (p.id != editorId) continue;
          p = p.copyWith();
          self->_engine.applyConfig(c, false);
          if (auto written = self->saveAndBroadcastConfig(); !written) {
            self->_toast(QStringLiteral("Couldn't unpublish: ") + written.error());
            return finish(false);
          }
          break;
        }
        // Reached also when no profile has the editor's id; the config is then left unwritten.
        self->_toast(QStringLiteral("Profile unpublished."));
        finish(true);
      });
}

bool HomeSettings::beginImport() {
  if (canShare()) return true;
  _toast(QStringLiteral("Sign in to import profiles."));
  return false;
}

QString HomeSettings::_uniqueImportId() const {
  // Epoch microseconds, one more while another profile already has the id.
  qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
  while (profile_rules::find(_engine.config(), QString::number(micros))) ++micros;
  return QString::number(micros);
}

bool HomeSettings::importProfile(const SharedProfilePreview& preview, const std::optional<QString>& replaceId) {
  // The shared phase lengths are checked before anything is changed.
  if (auto problem = phaseLengthProblem(preview.studyMinutes, preview.breakMinutes)) {
    _toast(*problem);
    return false;
  }
  const FocusProfile imported = preview.toLocalProfile(_uniqueImportId().toLongLong());
  FocusConfig c = _engine.config();
  if (!replaceId) {
    // At the profile limit the import fails with no message.
    if (!profile_rules::canAdd(c)) return false;
    c.profiles.append(imported);
  } else {
    qsizetype at = -1;
    for (qsizetype i = 0; i < c.profiles.size(); ++i)
      if (c.profiles[i].id == *replaceId) at = i;
    // The profile to replace is gone: nothing is imported.
    if (at < 0) return false;
    c.profiles[at] = imported;
    // Replacing the active profile moves the active id to the new one and applies its lengths and
    // terms at once, keeping the form and the snapshot in step.
    if (*replaceId == c.activeProfileId) {
      c.activeProfileId = imported.id;
      c.studyMinutes = imported.studyMinutes;
      c.breakMinutes = imported.breakMinutes;
      c.allowedTerms = imported.allowedTerms;
      pendingTerms = _filledTerms = imported.allowedTerms;
    }
    // A replaced queued profile leaves the queue, as a deleted one does.
    if (_pendingProfileId == *replaceId) _pendingProfileId.reset();
    Q_EMIT changed();
  }
  // Every import is applied with false, including one that replaces the active profile.
  _engine.applyConfig(c, false);
  if (auto written = saveAndBroadcastConfig(); !written) {
    qbLog(QStringLiteral("[profiles] importing a profile failed: ") + written.error());
    return false;
  }
  _toast(QStringLiteral("Imported \"") + preview.name + QStringLiteral("\"."));
  return true;
}
