#include "core/config/focus_config.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <atomic>

#include "core/base/text_cut.h"
#include "core/config/data_file_saver.h"

QStringList FocusConfig::defaultAlwaysAllowedProcesses() { return {QStringLiteral("anki*.exe")}; }

QStringList FocusConfig::defaultAlwaysAllowedTitlePatterns() {
  return {"browse (* of * cards selected)", "add", "stats", "statistics", "deck options", "preferences", "edit current"};
}

QStringList FocusConfig::defaultAllowedProcesses() {
  return {"anki.exe", "chrome.exe", "msedge.exe", "firefox.exe", "brave.exe"};
}

QStringList FocusConfig::defaultAllowedTerms() {
  return {"uworld",   "anki",   "google search",     "google scholar", "pubmed",     "ncbi",
          "amboss",   "uptodate", "osmosis",         "boards and beyond", "sketchy", "pathoma",
          "first aid", "medbullets", "statpearls",   "wikipedia",      "quizlet"};
}

QString newProfileId() {
  static std::atomic<qint64> last{0};
  qint64 now = QDateTime::currentMSecsSinceEpoch();
  qint64 previous = last.load();
  while (true) {
    const qint64 next = now > previous ? now : previous + 1;
    if (last.compare_exchange_weak(previous, next)) return QString::number(next);
  }
}

namespace {

std::expected<std::optional<QString>, QString> optionalProfileText(const Json& map, const char* key) {
  const Json* v = jsonField(map, key);
  if (!v || v->is_null()) return std::optional<QString>{};
  if (!v->is_string()) return std::unexpected(QStringLiteral("profile \"%1\" is not text").arg(key));
  const QString t = toQString(v->get_ref<const std::string&>()).trimmed();
  if (t.isEmpty()) return std::optional<QString>{};
  return std::optional<QString>{t};
}

Json textArray(const QStringList& list) {
  Json array = Json::array();
  for (const QString& s : list) array.push_back(toStdString(s));
  return array;
}

}  // namespace

std::expected<FocusProfile, QString> FocusProfile::fromJson(const Json& map, const QString& fallbackId) {
  auto share = optionalProfileText(map, "share_code");
  if (!share) return std::unexpected(share.error());
  auto id = optionalProfileText(map, "id");
  if (!id) return std::unexpected(id.error());
  auto name = optionalProfileText(map, "name");
  if (!name) return std::unexpected(name.error());

  FocusProfile p;
  p.shareCode = *share;
  p.id = id->value_or(fallbackId);
  p.name = name->value_or(QStringLiteral("Profile"));
  p.studyMinutes = jsonread::integer(jsonField(map, "study_minutes"), 25);
  p.breakMinutes = jsonread::integer(jsonField(map, "break_minutes"), 5);
  p.allowedTerms = jsonread::textList(jsonField(map, "allowed_terms"), {});
  return p;
}

namespace {

// The first n UTF-16 units, never half a character.
QString cut(const QString& text, int n) { return qbtext::cutUtf16(text, n); }

}  // namespace

FocusProfile FocusProfile::withinLimits(const QString& blankName) const {
  FocusProfile p = *this;
  const QString trimmed = name.trimmed();
  p.name = cut(trimmed.isEmpty() ? blankName : trimmed, kMaxNameLength);
  p.studyMinutes = std::clamp<qint64>(studyMinutes, 1, kMaxMinutes);
  p.breakMinutes = std::clamp<qint64>(breakMinutes, 1, kMaxMinutes);
  p.allowedTerms.clear();
  for (const QString& term : allowedTerms) {
    if (p.allowedTerms.size() >= kMaxTerms) break;
    const QString t = cut(term.trimmed(), kMaxTermLength);
    if (!t.isEmpty()) p.allowedTerms.append(t);
  }
  return p;
}

Json FocusProfile::toJson() const {
  Json j = Json::object();
  j["id"] = toStdString(id);
  j["name"] = toStdString(name);
  j["study_minutes"] = studyMinutes;
  j["break_minutes"] = breakMinutes;
  j["allowed_terms"] = textArray(allowedTerms);
  if (shareCode) j["share_code"] = toStdString(*shareCode);
  return j;
}

FocusProfile FocusProfile::copyWith() const {
  FocusProfile p = *this;
  p.shareCode.reset();
  return p;
}

std::expected<FocusConfig, QString> FocusConfig::fromJson(const Json& map) {
  FocusConfig c;
  auto integer = [&](const char* key, qint64 fallback) { return jsonread::integer(jsonField(map, key), fallback); };
  auto boolean = [&](const char* key, bool fallback) { return jsonread::boolean(jsonField(map, key), fallback); };
  auto text = [&](const char* key, const QString& fallback) { return jsonread::text(jsonField(map, key), fallback); };
  auto list = [&](const char* key, const QStringList& fallback) {
    return jsonread::textList(jsonField(map, key), fallback);
  };

  c.studyMinutes = integer("study_minutes", c.studyMinutes);
  c.breakMinutes = integer("break_minutes", c.breakMinutes);
  c.graceSeconds = integer("grace_seconds", c.graceSeconds);
  c.alertCooldownSeconds = integer("alert_cooldown_seconds", c.alertCooldownSeconds);
  c.monitorEnabled = boolean("monitor_enabled", c.monitorEnabled);
  c.monitorWithPomodoro = boolean("monitor_with_pomodoro", c.monitorWithPomodoro);
  c.minimizeToWidget = boolean("minimize_to_widget", c.minimizeToWidget);
  c.ankiTrackerEnabled = boolean("anki_tracker_enabled", c.ankiTrackerEnabled);
  c.warningSoundPath = text("warning_sound_path", c.warningSoundPath);
  c.sessionSoundPath = text("session_sound_path", c.sessionSoundPath);
  c.maxSoundSizeMb = integer("max_sound_size_mb", c.maxSoundSizeMb);
  c.backgroundPath = text("background_path", c.backgroundPath);
  c.alwaysAllowedProcesses = list("always_allowed_processes", c.alwaysAllowedProcesses);
  c.alwaysAllowedTitlePatterns = list("always_allowed_title_patterns", c.alwaysAllowedTitlePatterns);
  c.allowedProcesses = list("allowed_processes", c.allowedProcesses);
  c.allowedTerms = list("allowed_terms", c.allowedTerms);
  if (const Json* look = jsonField(map, "theme_mode"); look && !look->is_null()) {
    const QString t = jsonTextForm(*look).trimmed();
    if (t == "linenLight" || t == "linenDark") c.themeMode = t;
  }
  c.quorbiMode = boolean("quorbi_mode", c.quorbiMode);
  c.previousBackgroundPath = text("previous_background_path", c.previousBackgroundPath);
  c.smartContextEnabled = boolean("smart_context_enabled", c.smartContextEnabled);
  c.smartContextFields = list("smart_context_fields", c.smartContextFields);

  if (const Json* profiles = jsonField(map, "profiles"); profiles && profiles->is_array()) {
    for (const Json& element : *profiles) {
      if (c.profiles.size() >= kMaxProfiles) break;
      if (!element.is_object()) continue;
      // Only profiles without an id of their own take a fresh one.
      const Json* id = jsonField(element, "id");
      const bool needsId = !id || !id->is_string() || toQString(id->get_ref<const std::string&>()).trimmed().isEmpty();
      auto profile = FocusProfile::fromJson(element, needsId ? newProfileId() : QString());
      if (!profile) return std::unexpected(profile.error());
      c.profiles.push_back(std::move(*profile));
    }
  }
  c.activeProfileId = text("active_profile_id", QString());
  return c;
}

Json FocusConfig::toJson() const {
  Json profileArray = Json::array();
  for (const FocusProfile& p : profiles) profileArray.push_back(p.toJson());

  Json j = Json::object();
  j["study_minutes"] = studyMinutes;
  j["break_minutes"] = breakMinutes;
  j["grace_seconds"] = graceSeconds;
  j["alert_cooldown_seconds"] = alertCooldownSeconds;
  j["monitor_enabled"] = monitorEnabled;
  j["monitor_with_pomodoro"] = monitorWithPomodoro;
  j["minimize_to_widget"] = minimizeToWidget;
  j["anki_tracker_enabled"] = ankiTrackerEnabled;
  j["warning_sound_path"] = toStdString(warningSoundPath);
  j["session_sound_path"] = toStdString(sessionSoundPath);
  j["max_sound_size_mb"] = maxSoundSizeMb;
  j["background_path"] = toStdString(backgroundPath);
  j["always_allowed_processes"] = textArray(alwaysAllowedProcesses);
  j["always_allowed_title_patterns"] = textArray(alwaysAllowedTitlePatterns);
  j["allowed_processes"] = textArray(allowedProcesses);
  j["allowed_terms"] = textArray(allowedTerms);
  j["theme_mode"] = toStdString(themeMode);
  j["quorbi_mode"] = quorbiMode;
  j["previous_background_path"] = toStdString(previousBackgroundPath);
  j["smart_context_enabled"] = smartContextEnabled;
  j["smart_context_fields"] = textArray(smartContextFields);
  j["profiles"] = std::move(profileArray);
  j["active_profile_id"] = toStdString(activeProfileId);
  return j;
}

const FocusProfile* FocusConfig::activeProfile() const {
  for (const FocusProfile& p : profiles)
    if (p.id == activeProfileId) return &p;
  return profiles.isEmpty() ? nullptr : &profiles.front();
}

QString FocusConfig::suggestedProfileName() const {
  QSet<QString> taken;
  for (const FocusProfile& p : profiles) taken.insert(p.name.trimmed().toLower());
  for (int n = 1; n <= 12; ++n) {
    const QString candidate = QStringLiteral("Profile %1").arg(n);
    if (!taken.contains(candidate.toLower())) return candidate;
  }
  return QStringLiteral("Profile");
}

void FocusConfig::ensureProfilesInitialized() {
  if (profiles.isEmpty()) {
    FocusProfile p;
    p.id = newProfileId();
    p.name = QStringLiteral("Profile 1");
    p.studyMinutes = studyMinutes;
    p.breakMinutes = breakMinutes;
    p.allowedTerms = allowedTerms;
    profiles = {p};
    activeProfileId = p.id;
  }
  for (const FocusProfile& p : profiles)
    if (p.id == activeProfileId) return;
  activeProfileId = profiles.front().id;
}

bool isSettingsDocument(const Json& value) { return value.is_object() && FocusConfig::fromJson(value).has_value(); }

FocusConfig ConfigStore::read() const {
  FocusConfig config;
  const DataFileRead file = readDataFile(this->file, isJsonObject);
  if (file.state == DataFileState::Valid) {
    if (auto parsed = FocusConfig::fromJson(file.value)) config = std::move(*parsed);
  }
  config.ensureProfilesInitialized();
  return config;
}

std::expected<void, QString> ConfigStore::write(const FocusConfig& config) const {
  auto written = DataFileSaver::instance().save(
      {file, jsonIndented(config.toJson()), QStringLiteral("your settings"), isSettingsDocument});
  if (!written) return std::unexpected(written.error().message);
  return {};
}
