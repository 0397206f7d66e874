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
  p.name = name->value_or(p.name);
  p.studyMinutes = jsonread::integer(jsonField(map, "study_minutes"), p.studyMinutes);
  p.breakMinutes = jsonread::integer(jsonField(map, "break_minutes"), p.breakMinutes);
  p.allowedTerms = jsonread::textList(jsonField(map, "allowed_terms"), p.allowedTerms);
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

namespace {

// How a value of each kind is read leniently over the value it replaces, and written.
template <typename T>
struct ValueKind;

template <>
struct ValueKind<qint64> {
  static qint64 read(const Json* value, qint64 current) { return jsonread::integer(value, current); }
  static Json write(qint64 value) { return value; }
};

template <>
struct ValueKind<bool> {
  static bool read(const Json* value, bool current) { return jsonread::boolean(value, current); }
  static Json write(bool value) { return value; }
};

template <>
struct ValueKind<QString> {
  static QString read(const Json* value, const QString& current) { return jsonread::text(value, current); }
  static Json write(const QString& value) { return toStdString(value); }
};

template <>
struct ValueKind<QStringList> {
  static QStringList read(const Json* value, const QStringList& current) { return jsonread::textList(value, current); }
  static Json write(const QStringList& value) { return textArray(value); }
};

using ReadResult = std::expected<void, QString>;

// One key of the settings file: its name, how it is read into the config (`value` is null when
// the key is absent; an error fails the whole read) and how it is written.
struct SettingKey {
  const char* key;
  ReadResult (*read)(FocusConfig& config, const Json* value);
  Json (*write)(const FocusConfig& config);
};

template <auto member>
ReadResult readField(FocusConfig& config, const Json* value) {
  using T = std::remove_cvref_t<decltype(config.*member)>;
  config.*member = ValueKind<T>::read(value, config.*member);
  return {};
}

template <auto member>
Json writeField(const FocusConfig& config) {
  using T = std::remove_cvref_t<decltype(config.*member)>;
  return ValueKind<T>::write(config.*member);
}

template <auto member>
constexpr SettingKey field(const char* key) {
  return {key, readField<member>, writeField<member>};
}

ReadResult readLook(FocusConfig& config, const Json* value) {
  if (!value || value->is_null()) return {};
  const QString t = jsonTextForm(*value).trimmed();
  if (t == "linenLight" || t == "linenDark") config.themeMode = t;
  return {};
}

ReadResult readProfiles(FocusConfig& config, const Json* value) {
  if (!value || !value->is_array()) return {};
  for (const Json& element : *value) {
    if (config.profiles.size() >= FocusConfig::kMaxProfiles) break;
    if (!element.is_object()) continue;
    // Only profiles without an id of their own take a fresh one.
    const Json* id = jsonField(element, "id");
    const bool needsId = !id || !id->is_string() || toQString(id->get_ref<const std::string&>()).trimmed().isEmpty();
    auto profile = FocusProfile::fromJson(element, needsId ? newProfileId() : QString());
    if (!profile) return std::unexpected(profile.error());
    config.profiles.push_back(std::move(*profile));
  }
  return {};
}

Json writeProfiles(const FocusConfig& config) {
  Json array = Json::array();
  for (const FocusProfile& p : config.profiles) array.push_back(p.toJson());
  return array;
}

// Every key in the order of the file; a key's default is its field's initialiser.
constexpr SettingKey kSettingKeys[] = {
    field<&FocusConfig::studyMinutes>("study_minutes"),
    field<&FocusConfig::breakMinutes>("break_minutes"),
    field<&FocusConfig::graceSeconds>("grace_seconds"),
    field<&FocusConfig::alertCooldownSeconds>("alert_cooldown_seconds"),
    field<&FocusConfig::monitorEnabled>("monitor_enabled"),
    field<&FocusConfig::monitorWithPomodoro>("monitor_with_pomodoro"),
    field<&FocusConfig::minimizeToWidget>("minimize_to_widget"),
    field<&FocusConfig::ankiTrackerEnabled>("anki_tracker_enabled"),
    field<&FocusConfig::warningSoundPath>("warning_sound_path"),
    field<&FocusConfig::sessionSoundPath>("session_sound_path"),
    field<&FocusConfig::maxSoundSizeMb>("max_sound_size_mb"),
    field<&FocusConfig::backgroundPath>("background_path"),
    field<&FocusConfig::alwaysAllowedProcesses>("always_allowed_processes"),
    field<&FocusConfig::alwaysAllowedTitlePatterns>("always_allowed_title_patterns"),
    field<&FocusConfig::allowedProcesses>("allowed_processes"),
    field<&FocusConfig::allowedTerms>("allowed_terms"),
    {"theme_mode", readLook, writeField<&FocusConfig::themeMode>},
    field<&FocusConfig::quorbiMode>("quorbi_mode"),
    field<&FocusConfig::previousBackgroundPath>("previous_background_path"),
    field<&FocusConfig::smartContextEnabled>("smart_context_enabled"),
    field<&FocusConfig::smartContextFields>("smart_context_fields"),
    {"profiles", readProfiles, writeProfiles},
    field<&FocusConfig::activeProfileId>("active_profile_id"),
};

}  // namespace

std::expected<FocusConfig, QString> FocusConfig::fromJson(const Json& map) {
  FocusConfig c;
  for (const SettingKey& k : kSettingKeys)
    if (auto read = k.read(c, jsonField(map, k.key)); !read) return std::unexpected(read.error());
  return c;
}

Json FocusConfig::toJson() const {
  Json j = Json::object();
  for (const SettingKey& k : kSettingKeys) j[k.key] = k.write(*this);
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
