/*
 * Moves profiles between the editor's text fields and FocusProfile, answers whether a profile may
 * be added or deleted, finds profiles by id and builds the texts of the profile pill, its tooltip
 * and the replace rows. Lookups give pointers into config.profiles or null.
 */
#include "core/home_model/profile_rules.h"

#include "core/home_model/settings_form.h"
#include "core/home_model/whole_number.h"

ProfileEditorFields ProfileEditorFields::of(const FocusProfile* p, const FocusConfig& c) {
  // With no profile, the fields describe a new one: a fresh id, the suggested name, the lengths
  // and terms in force, and no share code.
  if (!p) return {newProfileId(), c.suggestedProfileName(), QString::number(c.studyMinutes),
                  QString::number(c.breakMinutes), c.allowedTerms, std::nullopt};
  return {p->id, p->name, QString::number(p->studyMinutes), QString::number(p->breakMinutes), p->allowedTerms,
          p->shareCode};
}

namespace profile_rules {

FocusProfile fromEditor(const ProfileEditorFields& f, const FocusConfig& config) {
  FocusProfile p;
  p.id = f.id;
  p.name = f.name;
  // A field that is no whole number falls back to 25 or 5: study "abc" gives 25 minutes.
  p.studyMinutes = parseWholeNumber(f.study).value_or(25);
  p.breakMinutes = parseWholeNumber(f.breakLength).value_or(5);
  p.allowedTerms = f.terms;
  p.shareCode = f.shareCode;
  return p.withinLimits(config.suggestedProfileName());
}

std::optional<QString> editorProblem(const ProfileEditorFields& f) {
  // The same fallbacks as fromEditor, so the problem checked is the one of the profile that would
  // be saved.
  return phaseLengthProblem(parseWholeNumber(f.study).value_or(25), parseWholeNumber(f.breakLength).value_or(5));
}

bool canAdd(const FocusConfig& config) { return config.profiles.size() < FocusConfig::kMaxProfiles; }

bool canDelete(const FocusConfig& config, const QString& id) {
  // Neither the active profile nor the last one left may be deleted.
  return id != config.activeProfileId && config.profiles.size() > 1;
}

const FocusProfile* find(const FocusConfig& config, const QString& id) {
  for (const FocusProfile& p : config.profiles)
    if (p.id == id) return &p;
  return nullptr;
}

const FocusProfile* findOrActive(const FocusConfig& config, const QString& id) {
  const FocusProfile* p = find(config, id);
  // An unknown id falls back to the active profile, which may itself be null.
  return p ? p : config.activeProfile();
}

bool drifted(const FocusConfig& config, const FocusProfile& profile) {
  // Name and share code are not compared; only lengths and terms count as drift.
  return profile.studyMinutes != config.studyMinutes || profile.breakMinutes != config.breakMinutes ||
         profile.allowedTerms != config.allowedTerms;
}

namespace {
const FocusProfile* queued(const FocusConfig& config, const std::optional<QString>& id) {
  return id ? findOrActive(config, *id) : nullptr;
}
}  // namespace

QString pillLabel(const FocusConfig& config, const std::optional<QString>& queuedId) {
  // A queued "Deep" shows "→ Deep"; without a queue the active name, and without either "Profile".
  if (const FocusProfile* q = queued(config, queuedId)) return QStringLiteral("\u2192 ") + q->name;
  if (const FocusProfile* a = config.activeProfile()) return a->name;
  return QStringLiteral("Profile");
}

QString pillTooltip(const FocusConfig& config, const std::optional<QString>& queuedId) {
  if (const FocusProfile* q = queued(config, queuedId))
    return QStringLiteral("Switching to ") + q->name + QStringLiteral(" at the next session \u2014 click to change");
  return QStringLiteral("Profiles \u2014 click to switch or edit");
}

QString replaceRowDetail(const FocusProfile& p) {
  // Study 50, break 10 and three terms give "Study 50m · Break 10m · 3 terms".
  return QStringLiteral("Study %1m \u00b7 Break %2m \u00b7 %3 terms").arg(p.studyMinutes).arg(p.breakMinutes).arg(p.allowedTerms.size());
}

QString termCountText(qsizetype terms) {
  return QString::number(terms) + (terms == 1 ? QStringLiteral(" term") : QStringLiteral(" terms"));
}

}  // namespace profile_rules
