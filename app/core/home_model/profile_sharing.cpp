/*
 * Forwards the sharing calls to the study-with-me service, and runs the import dialog's code
 * look-ups so that only the latest one's answer reaches the state. Each look-up takes a fresh
 * token from _latest; a callback whose token is no longer the latest, or whose context object is
 * gone, leaves the state untouched.
 */
#include "core/home_model/profile_sharing.h"

#include "core/study_with_me/study_with_me.h"

bool ServiceProfileSharing::signedIn() const { return _service.ready() && _service.me.value() != nullptr; }

QString ServiceProfileSharing::authorName() const {
  const auto& me = _service.me.value();
  return me ? me->displayName : QStringLiteral("Friend");
}

void ServiceProfileSharing::publishProfile(const QString& author, const FocusProfile& profile,
                                           std::function<void(std::expected<QString, QString>)> done) {
  _service.publishProfile(author, profile, std::move(done));
}

void ServiceProfileSharing::unpublishProfile(const QString& code,
                                             std::function<void(std::expected<void, QString>)> done) {
  _service.unpublishProfile(code, std::move(done));
}

void ServiceProfileSharing::lookupProfileByCode(const QString& code,
                                                std::function<void(std::optional<SharedProfilePreview>)> done) {
  _service.lookupProfileByCode(code, std::move(done));
}

void ProfileImportState::lookup(const QString& field, ProfileSharing& sharing, QObject* context,
                                std::function<void()> changed) {
  const QString code = field.trimmed();
  // Blank input is refused without a call, and the old preview is cleared so the dialog shows no
  // stale profile beside the error.
  if (code.isEmpty()) {
    error = QStringLiteral("Paste a profile share code (prof-\u2026).");
    preview.reset();
    changed();
    return;
  }
  // Taking the token before the call lets an earlier look-up that answers later see that it is
  // stale: two Enters give tokens 1 and 2, and the answer for 1 is dropped.
  const quint64 token = ++_latest;
  busy = true;
  error.reset();
  changed();
  sharing.lookupProfileByCode(code, [this, token, guard = QPointer<QObject>(context), changed](
                                        std::optional<SharedProfilePreview> found) {
    if (!guard || token != _latest) return;
    busy = false;
    if (!found) error = QStringLiteral("No profile found with that code.");
    preview = std::move(found);
    changed();
  });
}
