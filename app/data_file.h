#pragma once
// Reading and writing the small JSON data files. Every data-file write goes through
// writeDataFile(): an atomic replace that first moves a damaged file aside.

#include <QByteArray>
#include <QString>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

enum class DataFileState { Missing, Valid, Damaged };

struct DataFileRead {
  DataFileState state = DataFileState::Missing;
  Json value;  // the decoded document when state is Valid
};

// Tells whether a decoded document is of the kind the file must hold.
using JsonKindCheck = std::function<bool(const Json&)>;

bool isJsonObject(const Json& value);

// Reads and decodes a file; an unreadable file, bad JSON or a document that fails the check
// is Damaged. Never changes the file.
DataFileRead readDataFile(const QString& path, const JsonKindCheck& check = isJsonObject);

// Decodes JSON text without throwing; nullopt on a syntax error.
std::optional<Json> parseJson(const QByteArray& text);

// Replaces the file with `bytes` atomically. When the file on disk exists but is Damaged by
// `check`, it is first renamed to "<name>.corrupt-<epoch ms>" so its contents survive.
std::expected<void, QString> writeDataFile(const QString& path, const QByteArray& bytes,
                                           const JsonKindCheck& check = isJsonObject);

// Moves a file aside as "<name>.corrupt-<epoch ms>"; gives the new path.
std::expected<QString, QString> preserveDamagedFile(const QString& path);

// The two encodings the data files use.
QByteArray jsonIndented(const Json& value);  // two-space indent, no trailing line break
QByteArray jsonCompact(const Json& value);

// Text form of a JSON value as the lenient readers see it ("40.0", "true", "null", or the text itself).
QString jsonTextForm(const Json& value);

// Lenient readers shared by the data-file records.
namespace jsonread {
// Whole integer: a JSON integer as it is; any other value through its text form; else `fallback`.
qint64 integer(const Json* value, qint64 fallback);
// true/false as they are; a text is true exactly when its lower-case form is "true"; else `fallback`.
bool boolean(const Json* value, bool fallback);
// Text form trimmed; absent, null or empty gives `fallback`.
QString text(const Json* value, const QString& fallback);
// Array: text form of each element trimmed, empties dropped; anything else a copy of `fallback`.
QStringList textList(const Json* value, const QStringList& fallback);
// Parses a whole decimal integer (optional sign, surrounding blanks allowed).
std::optional<qint64> parseInteger(const QString& text);
}  // namespace jsonread

// Looks a key up in an object; null when the value is not an object or has no such key.
const Json* jsonField(const Json& object, const char* key);

QString toQString(const std::string& utf8);
std::string toStdString(const QString& text);
