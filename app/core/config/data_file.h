#pragma once
// Reading and writing the small JSON data files. Every data-file write goes through
// writeDataFile(): an atomic replace that first moves a damaged file aside.
//
// Bounds: JSON from outside (files, sockets, replies) nests at most kMaxJsonDepth levels, and
// a data file holds at most kMaxDataFileBytes; anything beyond is damaged, never decoded.

#include <QByteArray>
#include <QString>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// Far deeper than any document the app or its peers write (the settings file nests 4 levels).
constexpr int kMaxJsonDepth = 64;
// Far larger than any real data file (a year of heavy use stays below 100 kB).
constexpr qint64 kMaxDataFileBytes = 4 * 1024 * 1024;

// Damaged: the contents are bad (bad JSON, too deep, too large, of the wrong kind); Unreadable:
// the file could not be opened or read just now (its contents may be fine).
enum class DataFileState { Missing, Valid, Damaged, Unreadable };

struct DataFileRead {
  DataFileState state = DataFileState::Missing;
  Json value;  // the decoded document when state is Valid
};

struct DataFileBytes {
  DataFileState state = DataFileState::Missing;  // Valid: read whole; Damaged: too large
  QByteArray bytes;
  QString error;  // why it is Damaged or Unreadable
};

// Tells whether a decoded document is of the kind the file must hold.
using JsonKindCheck = std::function<bool(const Json&)>;

bool isJsonObject(const Json& value);

// The bytes of a file of at most kMaxDataFileBytes. Never changes the file.
DataFileBytes readDataFileBytes(const QString& path);

// Reads and decodes a file; a too large file, bad JSON, a document that fails the check or a
// folder in the file's place is Damaged. Never changes the file.
DataFileRead readDataFile(const QString& path, const JsonKindCheck& check = isJsonObject);

// Decodes JSON text without throwing: the parser's message on a syntax error, also for text
// that nests deeper than `maxDepth`.
std::expected<Json, QString> decodeJson(const QByteArray& text, int maxDepth = kMaxJsonDepth);
// The same, nullopt on any error.
std::optional<Json> parseJson(const QByteArray& text, int maxDepth = kMaxJsonDepth);

// Why a data file could not be changed: `message` for the log (it names the file), `reason`
// in the user's words ("the disk is full").
struct DataFileError {
  QString message;
  QString reason;
  bool interrupted = false;  // by the test seam below, as if the process had died there
};
using DataFileResult = std::expected<void, DataFileError>;

// The user's words for a system error number.
QString reasonForUser(int systemError);

// Replaces the file with `bytes` atomically and durably: every byte is written and synced
// before the rename, then the folder is synced; on any failure the old file stays as it was.
// An existing file this user may not write is not replaced. Knows nothing of data files.
DataFileResult replaceFileDurably(const QString& path, const QByteArray& bytes);

// replaceFileDurably() for a data file: when the file on disk exists but is Damaged by `check`,
// it is first renamed to "<name>.corrupt-<epoch ms>" so its contents survive. A file this
// process wrote last and nobody changed since is not read again.
DataFileResult writeDataFile(const QString& path, const QByteArray& bytes, const JsonKindCheck& check = isJsonObject);
// Removes a data file; a missing file is no error.
DataFileResult removeDataFile(const QString& path);

// Moves a file (or a folder standing in its place) aside as "<name>.corrupt-<epoch ms>"; gives the new path.
std::expected<QString, QString> preserveDamagedFile(const QString& path);

// Temporaries an interrupted atomic replace left beside `path` ("<name>.XXXXXX") go. The newest
// one that is complete (decodes and passes `check`) and newer than the file itself takes the
// file's place first. Gives whether the file was recovered from one.
bool recoverStaleTemporaries(const QString& path, const JsonKindCheck& check = isJsonObject);
// The same for temporaries named "<name>.<suffix>" with `isTemporary(suffix)`, complete when
// `isComplete(bytes)`.
bool recoverStaleTemporaries(const QString& path, const std::function<bool(QStringView suffix)>& isTemporary,
                             const std::function<bool(const QByteArray& bytes)>& isComplete);

// Tells whether a data file may have changed since it was last asked, without looking at the
// file: on Linux from the system's change events for its folder (cheaper than a look at the
// file five times a second); elsewhere, and while those cannot be had, always "maybe".
class DataFileWatch {
 public:
  explicit DataFileWatch(const QString& path);
  ~DataFileWatch();
  DataFileWatch(const DataFileWatch&) = delete;
  DataFileWatch& operator=(const DataFileWatch&) = delete;

  // Since the previous call: None when nothing touched the file, Some when something did,
  // Unknown when the events could not be had (the first call after they can be again, too).
  enum class Change { None, Some, Unknown };
  Change since();

 private:
  bool _watch();
  QByteArray _folder, _name;  // as the system spells them
  int _fd = -1, _wd = -1;
};

// Makes an open file's contents durable; false when the system could not.
bool syncFileToDisk(int handle);
// Makes a rename or removal in the file's folder durable.
void syncFolderOf(const QString& path);

// Test seam: runs before every step that changes a data file on disk, with the file's path;
// false makes that step fail without touching the disk, as if the process had died before it.
using DataFileStepHook = std::function<bool(const QString& path)>;
void setDataFileStepHook(DataFileStepHook hook);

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
