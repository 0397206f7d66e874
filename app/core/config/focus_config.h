#pragma once
// All user settings and the settings file "vizez_avu_settings.json".

#include <QString>
#include <QStringList>
#include <QList>
#include <expected>
#include <optional>

#include "core/config/data_file.h"

struct FocusProfile {
  // What the profile editor keeps, and what an imported profile is held to.
  static constexpr int kMaxNameLength = 20;
  // The longest phase the timer holds in whole seconds of a 32-bit count (35 791 394 minutes).
  static constexpr qint64 kMaxMinutes = 0x7fffffff / 60;
  static constexpr int kMaxTerms = 200;
  static constexpr int kMaxTermLength = 100;

  QString id;
  QString name = QStringLiteral("Profile");
  qint64 studyMinutes = 25;
  qint64 breakMinutes = 5;
  QStringList allowedTerms;
  std::optional<QString> shareCode;

  // Lenient over the defaults; a "share_code", "id" or "name" that is neither text nor null
  // fails the read. `fallbackId` is used when "id" is absent or empty.
  static std::expected<FocusProfile, QString> fromJson(const Json& map, const QString& fallbackId);
  Json toJson() const;
  // Same id, name, minutes and terms; no share code.
  FocusProfile copyWith() const;
  // Within the limits above: the name trimmed (`blankName` when empty) and cut, minutes from 1 to
  // kMaxMinutes (callers refuse longer ones first), at most kMaxTerms words, each trimmed and cut, blank ones dropped.
  FocusProfile withinLimits(const QString& blankName) const;

  bool operator==(const FocusProfile&) const = default;
};

struct FocusConfig {
  static constexpr int kMaxProfiles = 8;

  qint64 studyMinutes = 25;
  qint64 breakMinutes = 5;
  qint64 graceSeconds = 10;
  qint64 alertCooldownSeconds = 8;
  bool monitorEnabled = true;
  bool monitorWithPomodoro = true;
  bool minimizeToWidget = false;
  bool ankiTrackerEnabled = false;
  QString warningSoundPath = QStringLiteral("assets/piano-alert.wav");
  QString sessionSoundPath = QStringLiteral("assets/cat-meow.wav");
  qint64 maxSoundSizeMb = 25;
  QString backgroundPath;
  QStringList alwaysAllowedProcesses = defaultAlwaysAllowedProcesses();
  QStringList alwaysAllowedTitlePatterns = defaultAlwaysAllowedTitlePatterns();
  QStringList allowedProcesses = defaultAllowedProcesses();
  QStringList allowedTerms = defaultAllowedTerms();
  QString themeMode = QStringLiteral("linenLight");
  bool quorbiMode = false;
  QString previousBackgroundPath;
  bool smartContextEnabled = false;
  QStringList smartContextFields = {QStringLiteral("medicine")};
  QList<FocusProfile> profiles;
  QString activeProfileId;

  static FocusConfig defaults() { return {}; }
  static std::expected<FocusConfig, QString> fromJson(const Json& map);
  Json toJson() const;

  // The profile named by activeProfileId, else the first, else none.
  const FocusProfile* activeProfile() const;
  QString suggestedProfileName() const;
  void ensureProfilesInitialized();

  static QStringList defaultAlwaysAllowedProcesses();
  static QStringList defaultAlwaysAllowedTitlePatterns();
  static QStringList defaultAllowedProcesses();
  static QStringList defaultAllowedTerms();

  bool operator==(const FocusConfig&) const = default;
};

// Decimal epoch milliseconds, the id of a profile made now. Ids handed out within one process
// never repeat, so profiles made in one pass stay distinct.
QString newProfileId();

// The document kind of a settings file: it reads as a FocusConfig.
bool isSettingsDocument(const Json& value);

class ConfigStore {
 public:
  explicit ConfigStore(QString file) : file(std::move(file)) {}

  // Never fails: a missing or bad file gives the defaults. Does not rewrite the file.
  FocusConfig read() const;
  std::expected<void, QString> write(const FocusConfig& config) const;

  QString file;
};
