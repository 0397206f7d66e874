#pragma once
// The customize overlay's form: the texts of its fields, their validation and the sound-size
// check, and the settings a valid form gives.

#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>

#include "core/config/focus_config.h"

// Phase lengths typed in the forms are at least 1 minute; beyond kMaxPhaseMinutes, which the
// timer can no longer hold exactly, the form, the profile editor and an import are refused.
constexpr qint64 kMaxPhaseMinutes = FocusProfile::kMaxMinutes;
qint64 boundedPhaseMinutes(qint64 minutes);
extern const QString kPhaseTooLongMessage;  // "Study and break lengths can be at most 35791394 minutes."
std::optional<QString> phaseLengthProblem(qint64 studyMinutes, qint64 breakMinutes);

// The text fields of the customize overlay.
struct CustomizeFields {
  QString study, breakLength, grace, soundLimit, warningSound, finishSound, background;

  // The fields as the settings fill them (decimal numbers, paths as stored).
  static CustomizeFields of(const FocusConfig& config);
  bool operator==(const CustomizeFields&) const = default;
};

// The size in bytes of the existing file a path names, or none when no file is found.
using SoundFileSize = std::function<std::optional<qint64>(const QString& path)>;

// The toast when the sound at `path` is larger than `limitMb` megabytes, none when it passes
// (also when no file is found): "Warning sound is 30.0 MB. Limit is 25 MB."
std::optional<QString> soundOverLimit(const QString& path, const QString& label, qint64 limitMb,
                                      const SoundFileSize& sizeOf);

extern const QString kWholeNumbersMessage;  // "Timer values and sound limit need whole numbers."

// "Save changes": the settings the form gives over `current`, or the toast that stops the save.
// The sound checks use the limit as typed; the lower bounds come after them.
std::expected<FocusConfig, QString> settingsFromForm(const CustomizeFields& fields, const QStringList& pendingTerms,
                                                     const FocusConfig& current, const SoundFileSize& sizeOf);

// The limit "Browse" checks a picked sound against: the typed limit, else the saved one.
qint64 browseSoundLimit(const CustomizeFields& fields, const FocusConfig& config);

// The Allowed Words list: adds `text` trimmed unless it is empty or already there (compared in
// lower case). Gives whether the input is to be cleared (everything but blank input).
bool addAllowedTerm(QStringList& terms, const QString& text);
