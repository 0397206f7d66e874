/*
 * Turns the customize overlay's texts into settings: each number is parsed as a whole number, then
 * the phase lengths are checked against the timer's maximum, then both sounds against the typed
 * size limit, and only then are the values bounded and copied over the current settings. Any
 * failing check returns its toast text and leaves the current settings as they were.
 */
#include "core/home_model/settings_form.h"

#include <algorithm>

#include "core/home_model/whole_number.h"

const QString kWholeNumbersMessage = QStringLiteral("Timer values and sound limit need whole numbers.");

const QString kPhaseTooLongMessage =
    QStringLiteral("Study and break lengths can be at most %1 minutes.").arg(kMaxPhaseMinutes);

qint64 boundedPhaseMinutes(qint64 minutes) { return std::clamp<qint64>(minutes, 1, kMaxPhaseMinutes); }

std::optional<QString> phaseLengthProblem(qint64 studyMinutes, qint64 breakMinutes) {
  if (studyMinutes > kMaxPhaseMinutes || breakMinutes > kMaxPhaseMinutes) return kPhaseTooLongMessage;
  return std::nullopt;
}

CustomizeFields CustomizeFields::of(const FocusConfig& c) {
  return {QString::number(c.studyMinutes), QString::number(c.breakMinutes), QString::number(c.graceSeconds),
          QString::number(c.maxSoundSizeMb), c.warningSoundPath, c.sessionSoundPath, c.backgroundPath};
}

std::optional<QString> soundOverLimit(const QString& path, const QString& label, qint64 limitMb,
                                      const SoundFileSize& sizeOf) {
  const std::optional<qint64> bytes = sizeOf ? sizeOf(path) : std::nullopt;
  if (!bytes) return std::nullopt;
  // Megabytes here are 1048576 bytes; a 31457280-byte file gives 30.0, so with a limit of 25 the
  // toast reads "30.0 MB".
  const double mb = double(*bytes) / 1048576.0;
  // A file exactly at the limit passes; only a strictly larger size is refused.
  if (!(mb > double(limitMb))) return std::nullopt;
  return label + QStringLiteral(" is ") + QString::number(mb, 'f', 1) + QStringLiteral(" MB. Limit is ") +
         QString::number(limitMb) + QStringLiteral(" MB.");
}

std::expected<FocusConfig, QString> settingsFromForm(const CustomizeFields& f, const QStringList& pendingTerms,
                                                     const FocusConfig& current, const SoundFileSize& sizeOf) {
  const auto study = parseWholeNumber(f.study), brk = parseWholeNumber(f.breakLength),
             grace = parseWholeNumber(f.grace), limit = parseWholeNumber(f.soundLimit);
  // One unparsable field refuses the whole form before any other check runs.
  if (!study || !brk || !grace || !limit) return std::unexpected(kWholeNumbersMessage);
  if (auto problem = phaseLengthProblem(*study, *brk)) return std::unexpected(*problem);
  if (auto over = soundOverLimit(f.warningSound, QStringLiteral("Warning sound"), *limit, sizeOf))
    return std::unexpected(*over);
  if (auto over = soundOverLimit(f.finishSound, QStringLiteral("Session complete sound"), *limit, sizeOf))
    return std::unexpected(*over);

  // Starting from the current settings keeps every field the form does not show.
  FocusConfig c = current;
  c.studyMinutes = boundedPhaseMinutes(*study);
  c.breakMinutes = boundedPhaseMinutes(*brk);
  // A negative grace becomes 0 and a limit of 0 or below becomes 1, but only after the sound
  // checks, so a typed limit of 0 refuses any found sound larger than 0 MB.
  c.graceSeconds = std::max<qint64>(*grace, 0);
  c.maxSoundSizeMb = std::max<qint64>(*limit, 1);
  c.warningSoundPath = f.warningSound.trimmed();
  c.sessionSoundPath = f.finishSound.trimmed();
  c.backgroundPath = f.background.trimmed();
  c.monitorWithPomodoro = true;
  c.allowedTerms.clear();
  // Blank terms are dropped; duplicates are not checked here.
  for (const QString& term : pendingTerms)
    if (const QString t = term.trimmed(); !t.isEmpty()) c.allowedTerms << t;
  return c;
}

qint64 browseSoundLimit(const CustomizeFields& fields, const FocusConfig& config) {
  return parseWholeNumber(fields.soundLimit).value_or(config.maxSoundSizeMb);
}

bool addAllowedTerm(QStringList& terms, const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  const QString lower = t.toLower();
  // Returning true for a duplicate too lets the caller clear the field although nothing was added.
  if (std::none_of(terms.begin(), terms.end(), [&](const QString& e) { return e.toLower() == lower; })) terms << t;
  return true;
}
