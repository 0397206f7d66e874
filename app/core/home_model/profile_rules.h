#pragma once
// The rules of focus profiles: what the editor's "Save" makes of its fields, what may be added or
// deleted, the profile pill's texts and the texts of the import and replace dialogs.

#include <QString>
#include <QStringList>
#include <optional>

#include "core/config/focus_config.h"

// The profile editor's fields as typed.
struct ProfileEditorFields {
  QString id;
  QString name;
  QString study;
  QString breakLength;
  QStringList terms;
  std::optional<QString> shareCode;

  // A new profile (`profile` none) starts from the settings, with a new id.
  static ProfileEditorFields of(const FocusProfile* profile, const FocusConfig& config);
};

namespace profile_rules {

// The profile "Save" stores: the name trimmed (blank gives the suggested name) and cut to 20,
// study and break parsed (else 25 and 5) and at least 1, the words within their limits.
FocusProfile fromEditor(const ProfileEditorFields& fields, const FocusConfig& config);
// Why "Save" (or publishing) refuses the fields: a length beyond what the timer holds.
std::optional<QString> editorProblem(const ProfileEditorFields& fields);

// "Add profile" is offered below 8 profiles; an import at 8 or more replaces one.
bool canAdd(const FocusConfig& config);
// Neither the active profile nor the only one can be deleted.
bool canDelete(const FocusConfig& config, const QString& id);

const FocusProfile* find(const FocusConfig& config, const QString& id);
// The profile with `id`, else the active one (else the first).
const FocusProfile* findOrActive(const FocusConfig& config, const QString& id);
// The settings' minutes or words differ from the profile's (order matters).
bool drifted(const FocusConfig& config, const FocusProfile& profile);

// The pill: "→ Deep" while one is queued, else the active profile's name, else "Profile".
QString pillLabel(const FocusConfig& config, const std::optional<QString>& queuedId);
QString pillTooltip(const FocusConfig& config, const std::optional<QString>& queuedId);

// The replace dialog's row: "Study 25m · Break 5m · 3 terms".
QString replaceRowDetail(const FocusProfile& profile);
// The preview card's word count: "1 term", "0 terms".
QString termCountText(qsizetype terms);

}  // namespace profile_rules
