/*
 * Reads, checks and atomically rewrites small JSON data files, and turns loosely typed JSON values
 * into integers, booleans and text. readDataFile sorts a file into Missing, Valid or Damaged;
 * writeDataFile runs that same read with the same check before writing, renames a Damaged file
 * aside through preserveDamagedFile, then replaces the file through QSaveFile, which writes a
 * temporary file and renames it over the target on commit. The jsonread readers go through
 * jsonTextForm, so a value of an unexpected JSON type is judged by its printed text.
 */
#include "data_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <cmath>

bool isJsonObject(const Json& value) { return value.is_object(); }

std::optional<Json> parseJson(const QByteArray& text) {
  Json value = Json::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

DataFileRead readDataFile(const QString& path, const JsonKindCheck& check) {
  QFile file(path);
  if (!file.exists()) return {};
  // A file that exists but cannot be opened is Damaged, so a later write first tries to move it
  // aside and stops if that rename fails.
  if (!file.open(QIODevice::ReadOnly)) return {DataFileState::Damaged, {}};
  auto value = parseJson(file.readAll());
  if (!value || (check && !check(*value))) return {DataFileState::Damaged, {}};
  return {DataFileState::Valid, std::move(*value)};
}

std::expected<QString, QString> preserveDamagedFile(const QString& path) {
  const QString aside = path + ".corrupt-" + QString::number(QDateTime::currentMSecsSinceEpoch());
  if (!QFile::rename(path, aside)) return std::unexpected(QStringLiteral("cannot move %1 aside").arg(path));
  return aside;
}

std::expected<void, QString> writeDataFile(const QString& path, const QByteArray& bytes,
                                           const JsonKindCheck& check) {
  if (readDataFile(path, check).state == DataFileState::Damaged) {
    if (auto moved = preserveDamagedFile(path); !moved) return std::unexpected(moved.error());
  }
  // A reader on Windows may hold the file open for a moment; retry the replace briefly.
  QString error;
  for (int attempt = 0; attempt < 3; ++attempt) {
    QSaveFile file(path);
    // A short write counts as a failure; without commit the temporary file is dropped and the
    // target is left as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return {};
    error = file.errorString();
#ifdef Q_OS_WIN
    // Windows gets three attempts with a 15 ms pause after each failure; other platforms try once
    // and report that error.
    QThread::msleep(15);
#else
    break;
#endif
  }
  return std::unexpected(QStringLiteral("cannot write %1: %2").arg(path, error));
}

QByteArray jsonIndented(const Json& value) {
  // ensure_ascii off keeps non-ASCII text as UTF-8, and replace puts U+FFFD in place of invalid
  // UTF-8 instead of throwing.
  const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray jsonCompact(const Json& value) {
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

QString toQString(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

std::string toStdString(const QString& text) { return text.toStdString(); }

const Json* jsonField(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

QString jsonTextForm(const Json& value) {
  if (value.is_string()) return toQString(value.get_ref<const std::string&>());
  if (value.is_number_float()) {
    // Whole fractions print with ".0" so they never read as integers.
    const double d = value.get<double>();
    // The 1e15 bound keeps the value exact as a qint64; e.g. 40.0 gives "40.0", while 0.1 gives 17
    // significant digits, "0.10000000000000001".
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(qint64(d)) + ".0";
    return QString::number(d, 'g', 17);
  }
  // Strings come back without quotes; any other value is its compact JSON text, e.g. true gives
  // "true" and null gives "null".
  return toQString(value.dump());
}

namespace jsonread {

std::optional<qint64> parseInteger(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  int i = 0;
  if (t[0] == '+' || t[0] == '-') i = 1;
  if (i == t.size()) return std::nullopt;
  // Only ASCII digits may follow the sign, so "1.5", "1e3" and "40.0" give nullopt; toLongLong
  // then rejects values outside qint64.
  for (int j = i; j < t.size(); ++j)
    if (t[j] < '0' || t[j] > '9') return std::nullopt;
  bool ok = false;
  const qint64 v = t.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}

qint64 integer(const Json* value, qint64 fallback) {
  if (!value) return fallback;
  if (value->is_number_integer()) {
    // An unsigned value above INT64_MAX does not fit qint64 and yields fallback. A float such as
    // 40.0 reads as "40.0" and also yields fallback, while the string "40" gives 40.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return fallback;
    return value->get<qint64>();
  }
  if (value->is_null()) return fallback;
  return parseInteger(jsonTextForm(*value)).value_or(fallback);
}

bool boolean(const Json* value, bool fallback) {
  if (!value) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  // Any other text, including "false" and "yes", gives false rather than fallback; numbers and
  // null give fallback.
  if (value->is_string()) return toQString(value->get_ref<const std::string&>()).toLower() == "true";
  return fallback;
}

QString text(const Json* value, const QString& fallback) {
  if (!value || value->is_null()) return fallback;
  const QString t = jsonTextForm(*value).trimmed();
  return t.isEmpty() ? fallback : t;
}

QStringList textList(const Json* value, const QStringList& fallback) {
  if (!value || !value->is_array()) return fallback;
  QStringList out;
  for (const Json& element : *value) {
    // A null element becomes the text "null" and is kept, since only empty texts are dropped.
    const QString t = jsonTextForm(element).trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

}  // namespace jsonread
