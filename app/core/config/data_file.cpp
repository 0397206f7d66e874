/*
 * Reads, decodes, writes and removes small JSON data files, and cleans up after interrupted
 * writes. A write asks the step hook first. Then, unless the file still matches the stamp this
 * process recorded after its own last change, it reads the file and moves damaged contents aside.
 * It replaces the file through a synced temporary and a rename, and records the new stamp. g_lock
 * guards the recorded stamps and the hook. recoverStaleTemporaries promotes the newest complete
 * temporary and deletes the rest; DataFileWatch drains inotify events for the folder; the jsonread
 * helpers read values through their text form.
 */
#include "core/config/data_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#ifndef Q_OS_UNIX
#include <QSaveFile>
#include <QThread>
#endif
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#ifdef Q_OS_WIN
#include <io.h>
#endif
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#endif

namespace {

// What identifies one version of a file on disk: an atomic replace makes a new one.
struct FileStamp {
  qint64 size = 0;
  // Nanoseconds since the epoch on Linux, milliseconds elsewhere; stamps are only compared with
  // others taken by the same build.
  qint64 modified = 0;
  // The inode number on Linux, which a rename-based replace changes even when size and time happen
  // to match; zero elsewhere.
  quint64 id = 0;
  bool operator==(const FileStamp&) const = default;
};

// Gives nullopt when the path does not exist or cannot be examined; a folder in the file's place
// also gets a stamp.
std::optional<FileStamp> stampOf(const QString& path) {
#ifdef Q_OS_LINUX
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return FileStamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_ino)};
#else
  const QFileInfo info(path);
  if (!info.exists()) return std::nullopt;
  return FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch(), 0};
#endif
}

QMutex g_lock;
QHash<QString, FileStamp> g_lastWritten;  // files this process replaced, as it left them
DataFileStepHook g_stepHook;

bool stepAllowed(const QString& path) {
  // The hook is copied under the lock and called outside it, so a hook that itself calls
  // setDataFileStepHook does not block on the non-recursive mutex.
  DataFileStepHook hook;
  {
    QMutexLocker locker(&g_lock);
    hook = g_stepHook;
  }
  // With no hook set, every step is allowed.
  return !hook || hook(path);
}

// Records the file as this process just left it; a file that is gone afterwards drops its entry,
// so the next write reads whatever appears there.
void rememberWritten(const QString& path) {
  const auto stamp = stampOf(path);
  QMutexLocker locker(&g_lock);
  if (stamp) g_lastWritten.insert(path, *stamp);
  else g_lastWritten.remove(path);
}

// True only when size, time and inode all equal the recorded stamp; any outside change makes
// writeDataFile read and check the file again.
bool writtenByUsUnchanged(const QString& path, const FileStamp& stamp) {
  QMutexLocker locker(&g_lock);
  const auto it = g_lastWritten.constFind(path);
  return it != g_lastWritten.constEnd() && *it == stamp;
}

// Counts opening brackets outside strings; stops at the first one beyond `maxDepth`.
bool nestsWithin(const QByteArray& text, int maxDepth) {
  // Example: with maxDepth 2 the text [[[1]]] fails at the third bracket. Brackets inside a quoted
  // string are not counted, and a backslash there skips the next character.
  int depth = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  // Passing bounds only the depth; the text may still be invalid JSON, which the parser then
  // reports.
  return true;
}

}  // namespace

bool isJsonObject(const Json& value) { return value.is_object(); }

// A rename reaches the disk only with its folder.
void syncFolderOf(const QString& path) {
#ifdef Q_OS_UNIX
  // O_DIRECTORY makes the open fail on anything but a folder; a failure to open or sync is ignored
  // and nothing is reported to the caller.
  const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#else
  Q_UNUSED(path);  // NTFS journals the rename itself
#endif
}

// The handle is a system file descriptor; _commit is the Windows counterpart of fsync.
bool syncFileToDisk(int handle) {
#ifdef Q_OS_UNIX
  return ::fsync(handle) == 0;
#else
  return ::_commit(handle) == 0;
#endif
}

std::expected<Json, QString> decodeJson(const QByteArray& text, int maxDepth) {
  // The depth check runs first, so deeply nested text is rejected before the parser descends into
  // it.
  if (!nestsWithin(text, maxDepth)) return std::unexpected(QStringLiteral("JSON nested deeper than %1 levels").arg(maxDepth));
  try {
    // Any parse error, including invalid UTF-8 inside a string, arrives as the caught exception.
    return Json::parse(text.constBegin(), text.constEnd());
  } catch (const Json::exception& e) {
    return std::unexpected(QString::fromUtf8(e.what()));
  }
}

std::optional<Json> parseJson(const QByteArray& text, int maxDepth) {
  auto value = decodeJson(text, maxDepth);
  if (!value) return std::nullopt;
  return std::move(*value);
}

DataFileBytes readDataFileBytes(const QString& path) {
  // A folder where the file belongs holds no data of it: damaged, so the next write moves it aside.
  if (QFileInfo(path).isDir()) return {DataFileState::Damaged, {}, QStringLiteral("a folder stands in its place")};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // A missing file gives the default result: Missing, with no bytes and no error.
    if (!file.exists()) return {};
    return {DataFileState::Unreadable, {}, file.errorString()};
  }
  const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(kMaxDataFileBytes);
  // The size is checked before reading and the read is capped one byte past the limit, so a file
  // that grows between the two checks is still caught by the second one.
  if (file.size() > kMaxDataFileBytes) return {DataFileState::Damaged, {}, tooLarge};
  QByteArray bytes = file.read(kMaxDataFileBytes + 1);
  if (file.error() != QFileDevice::NoError) return {DataFileState::Unreadable, {}, file.errorString()};
  if (bytes.size() > kMaxDataFileBytes) return {DataFileState::Damaged, {}, tooLarge};
  return {DataFileState::Valid, std::move(bytes), {}};
}

DataFileRead readDataFile(const QString& path, const JsonKindCheck& check) {
  DataFileBytes file = readDataFileBytes(path);
  // Only Valid bytes are decoded; Missing, Unreadable and Damaged (a folder or an oversize file)
  // pass through without a value.
  if (file.state != DataFileState::Valid) return {file.state, {}};
  auto value = parseJson(file.bytes);
  // An empty check accepts any decoded document.
  if (!value || (check && !check(*value))) return {DataFileState::Damaged, {}};
  return {DataFileState::Valid, std::move(*value)};
}

std::expected<QString, QString> preserveDamagedFile(const QString& path) {
  const QString aside = path + ".corrupt-" + QString::number(QDateTime::currentMSecsSinceEpoch());
  // A folder in the file's place moves aside the same way, with what it holds.
  if (!QDir().rename(path, aside)) return std::unexpected(QStringLiteral("cannot move %1 aside").arg(path));
  return aside;
}

// On Unix, the errors a user can act on get fixed wording; every other number, and every number on
// other systems, falls back to the C library's message in lower case.
QString reasonForUser(int systemError) {
#ifdef Q_OS_UNIX
  switch (systemError) {
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("the disk is full");
    case EROFS:
      return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM:
      return QStringLiteral("the folder or file may not be changed");
    case EIO:
      return QStringLiteral("the disk reported an error");
    default:
      break;
  }
#endif
  return QString::fromLocal8Bit(std::strerror(systemError)).toLower();
}

namespace {

// message keeps the system's own wording and the path, for the log; reason is the user's wording.
DataFileError systemFailure(const QString& doing, const QString& path, int systemError) {
  return {QStringLiteral("cannot %1 %2: %3").arg(doing, path, QString::fromLocal8Bit(std::strerror(systemError))),
          reasonForUser(systemError)};
}

#ifdef Q_OS_UNIX
// Beside the file, named as a crash's leftovers are recognised: "<name>." and six letters or digits.
int openTemporary(const QByteArray& target, mode_t mode, QByteArray& temp) {
  // 62 letters and digits; sizeof also counts the terminating null, hence the minus one when
  // drawing an index.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Up to 16 names are tried; only a name clash retries, and any other open error returns -1 at
  // once with errno set.
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = target + '.';
    for (int i = 0; i < 6; ++i) temp += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    // O_EXCL makes creation fail rather than reuse an existing file, so two writers never share
    // one temporary.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  // After 16 clashes errno is set to EEXIST, so the caller's message names the clash.
  errno = EEXIST;
  return -1;
}

// write may store fewer bytes than asked, so the loop continues from where it stopped and repeats
// a call cut short by a signal; on any other failure errno is left for the caller.
bool writeAll(int fd, const QByteArray& bytes) {
  const char* at = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, size_t(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += n;
    left -= n;
  }
  return true;
}
#endif

}  // namespace

DataFileResult replaceFileDurably(const QString& path, const QByteArray& bytes) {
#ifdef Q_OS_UNIX
  const QByteArray target = QFile::encodeName(path);
  struct stat existing {};
  const bool exists = ::stat(target.constData(), &existing) == 0;
  // access checks this user's right to write the file itself; without that check, a rename in a
  // writable folder could replace a file the user may not write.
  if (exists && ::access(target.constData(), W_OK) != 0) return std::unexpected(systemFailure("replace", path, errno));
  // The permission bits of an existing file carry over, masked by 07777 to drop the type bits; a
  // new file asks for 0666, which the umask narrows.
  const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;
  QByteArray temp;
  const int fd = openTemporary(target, mode, temp);
  if (fd < 0) return std::unexpected(systemFailure("write", path, errno));
  int error = 0;
  if (exists && ::fchmod(fd, mode) != 0) error = errno;  // the creation mode went through the umask
  if (!error && !writeAll(fd, bytes)) error = errno;
  if (!error && !syncFileToDisk(fd)) error = errno;
  // close runs even after a failure, so the descriptor is always released; its own error counts
  // only when nothing failed earlier.
  if (::close(fd) != 0 && !error) error = errno;
  // The rename is the one step that makes the new contents visible: before it the old file is
  // whole, after it the new, already synced one is.
  if (!error && ::rename(temp.constData(), target.constData()) != 0) error = errno;
  if (error) {
    ::unlink(temp.constData());
    return std::unexpected(systemFailure("write", path, error));
  }
  // Syncing the folder makes the rename itself durable.
  syncFolderOf(path);
  return {};
#else
  // A reader on Windows may hold the file open for a moment; retry the replace briefly.
  QString error;
  // Three tries, 15 ms apart; QSaveFile writes its own temporary and commit renames it over the
  // file. The last error string serves as both message and reason.
  for (int attempt = 0; attempt < 3; ++attempt) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() && file.commit()) return {};
    error = file.errorString();
    QThread::msleep(15);
  }
  return std::unexpected(DataFileError{QStringLiteral("cannot write %1: %2").arg(path, error), error});
#endif
}

DataFileResult writeDataFile(const QString& path, const QByteArray& bytes, const JsonKindCheck& check) {
  // A refused step fails before anything is read or moved, and the result is marked interrupted.
  if (!stepAllowed(path))
    return std::unexpected(DataFileError{QStringLiteral("cannot write %1: interrupted").arg(path), QStringLiteral("it was interrupted"), true});
  // Only a file that exists and differs from this process's last stamp is read; a file this
  // process left unchanged is not read.
  if (const auto stamp = stampOf(path); stamp && !writtenByUsUnchanged(path, *stamp)) {
    // Only Damaged contents are moved aside; a Missing or Unreadable file is left for the replace.
    if (readDataFile(path, check).state == DataFileState::Damaged) {
      if (auto moved = preserveDamagedFile(path); !moved)
        return std::unexpected(DataFileError{moved.error(), QStringLiteral("a damaged copy could not be moved aside")});
    }
  }
  // On failure the stamp is not updated, so the next write checks the file again.
  if (auto replaced = replaceFileDurably(path, bytes); !replaced) return replaced;
  rememberWritten(path);
  return {};
}

DataFileResult removeDataFile(const QString& path) {
  if (!stepAllowed(path))
    return std::unexpected(DataFileError{QStringLiteral("cannot remove %1: interrupted").arg(path), QStringLiteral("it was interrupted"), true});
#ifdef Q_OS_UNIX
  // A file that is already gone counts as success.
  if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) return std::unexpected(systemFailure("remove", path, errno));
#else
  QFile file(path);
  if (file.exists() && !file.remove())
    return std::unexpected(DataFileError{QStringLiteral("cannot remove %1: %2").arg(path, file.errorString()), file.errorString()});
#endif
  syncFolderOf(path);
  // stampOf now fails, so the recorded entry is dropped.
  rememberWritten(path);
  return {};
}

bool recoverStaleTemporaries(const QString& path, const std::function<bool(QStringView suffix)>& isTemporary,
                             const std::function<bool(const QByteArray& bytes)>& isComplete) {
  const QFileInfo target(path);
  const QString prefix = target.fileName() + QLatin1Char('.');
  // Without an existing file, current stays invalid and any complete temporary qualifies.
  const QDateTime current = target.exists() ? target.lastModified() : QDateTime();
  QString best;
  QDateTime bestTime;
  QStringList stale;
  // QDir::Hidden also lists the temporaries of a dot-named file, which are hidden too.
  for (const QFileInfo& temp : target.absoluteDir().entryInfoList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
    // Only the part after "<name>." is tested: for settings.json and settings.json.a1B2c3 the
    // suffix is a1B2c3.
    if (!isTemporary(QStringView(temp.fileName()).mid(prefix.size()))) continue;
    const QString tempPath = temp.filePath();
    // Every matching temporary is deleted at the end unless it becomes the file, whether or not it
    // is complete or newer.
    stale << tempPath;
    const QDateTime written = temp.lastModified();
    // Temporaries not strictly newer than the file, or than the best one so far, are skipped
    // before they are read.
    if (current.isValid() && !(written > current)) continue;
    if (bestTime.isValid() && !(written > bestTime)) continue;
    const DataFileBytes bytes = readDataFileBytes(tempPath);
    if (bytes.state != DataFileState::Valid || !isComplete(bytes.bytes)) continue;
    best = tempPath;
    bestTime = written;
  }
  bool recovered = false;
  // A refused step skips promotion, and the candidate is then deleted like any other stale
  // temporary.
  if (!best.isEmpty() && stepAllowed(path)) {
    const DataFileBytes existing = readDataFileBytes(path);
    // The current file is moved aside only when its bytes are bad or incomplete; a failed move is
    // ignored and the rename replaces the file.
    if (existing.state == DataFileState::Damaged || (existing.state == DataFileState::Valid && !isComplete(existing.bytes)))
      (void)preserveDamagedFile(path);
    std::error_code error;
    // The error_code form reports failure instead of throwing.
    std::filesystem::rename(QFile::encodeName(best).toStdString(), QFile::encodeName(path).toStdString(), error);
    recovered = !error;
    // The promoted temporary no longer exists under its old name, so it is kept off the deletion
    // list.
    if (recovered) stale.removeOne(best);
  }
  for (const QString& temp : stale)
    if (stepAllowed(temp)) QFile::remove(temp);
  // One folder sync covers both the deletions and the rename.
  if (!stale.isEmpty() || recovered) syncFolderOf(path);
  return recovered;
}

bool recoverStaleTemporaries(const QString& path, const JsonKindCheck& check) {
  // Temporaries of a replace: six letters or digits after the name.
  const auto isTemporary = [](QStringView suffix) {
    // Matches names like those openTemporary creates: exactly six letters or digits.
    if (suffix.size() != 6) return false;
    for (const QChar c : suffix)
      if (!(c.isDigit() || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
  };
  // Complete means the bytes decode and, when a check is given, pass it.
  const auto isComplete = [&check](const QByteArray& bytes) {
    const auto value = parseJson(bytes);
    return value && (!check || check(*value));
  };
  return recoverStaleTemporaries(path, isTemporary, isComplete);
}

void setDataFileStepHook(DataFileStepHook hook) {
  QMutexLocker locker(&g_lock);
  g_stepHook = std::move(hook);
}

QByteArray jsonIndented(const Json& value) {
  // Indent of 2 spaces, non-ASCII left unescaped, and invalid UTF-8 in strings replaced by U+FFFD
  // instead of throwing.
  const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray jsonCompact(const Json& value) {
  // An indent of -1 puts no line breaks or spaces between tokens.
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

QString toQString(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

std::string toStdString(const QString& text) { return text.toStdString(); }

// The pointer points into object and stays valid only while that object is not changed.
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
    // Examples: 40.0 gives "40.0" and -3.0 gives "-3.0"; 0.1 gives "0.10000000000000001"; 1e20
    // gives "1e+20".
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(qint64(d)) + ".0";
    return QString::number(d, 'g', 17);
  }
  // Integers, booleans, null, arrays and objects use compact JSON, such as 42, true or null.
  return toQString(value.dump());
}

DataFileWatch::DataFileWatch(const QString& path) {
  const QFileInfo info(path);
  // Kept in the system's encoding so since() can compare the name with those inotify reports.
  _folder = QFile::encodeName(info.absolutePath());
  _name = QFile::encodeName(info.fileName());
}

DataFileWatch::~DataFileWatch() {
#ifdef Q_OS_LINUX
  if (_fd >= 0) ::close(_fd);
#endif
}

// The inotify descriptor is created once and kept; only the watch is added again after the folder
// goes.
bool DataFileWatch::_watch() {
#ifdef Q_OS_LINUX
  // Non-blocking, so since() can drain the pending events and stop when read reports EAGAIN.
  if (_fd < 0) _fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (_fd < 0) return false;
  // Every way a file of the folder can change, and the folder itself going.
  constexpr uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                               IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  // The folder is watched rather than the file, because a rename-based replace puts a new inode in
  // the file's place and a watch on the file would stay with the old one.
  _wd = ::inotify_add_watch(_fd, _folder.constData(), kEvents);
  return _wd >= 0;
#else
  return false;
#endif
}

DataFileWatch::Change DataFileWatch::since() {
#ifdef Q_OS_LINUX
  // Without a watch, the call only tries to set one up and answers Unknown, since events from
  // before the watch are lost.
  if (_wd < 0) {
    _watch();
    return Change::Unknown;
  }
  bool changed = false;
  // Aligned for the inotify_event records read into it.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(_fd, buffer, sizeof buffer);
    // A read of zero, or EAGAIN, means the queue is drained.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {  // the events cannot be had: look at the file from now on
        ::close(_fd);
        _fd = _wd = -1;
        return Change::Unknown;
      }
      break;
    }
    // Each record is a header followed by len bytes of name, so the next one starts
    // sizeof(inotify_event) + len bytes further on.
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      if (event->wd != _wd && !(event->mask & IN_Q_OVERFLOW)) continue;  // of a watch dropped before
      // IN_IGNORED arrives whenever the watch ends, including after the folder is deleted or
      // unmounted.
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        // The folder went: watched again (if it is there) at the next call.
        ::inotify_rm_watch(_fd, _wd);
        _wd = -1;
        return Change::Unknown;
      }
      // A queue overflow may have lost an event about the file, so it counts as a change;
      // otherwise only events naming the file count. The null-padded name compares up to its first
      // null.
      if ((event->mask & IN_Q_OVERFLOW) || (event->len && _name == event->name)) changed = true;
    }
  }
  return changed ? Change::Some : Change::None;
#else
  return Change::Unknown;
#endif
}

namespace jsonread {

std::optional<qint64> parseInteger(const QString& text) {
  // Examples: " -42 " gives -42; "1.5", "-" and "" give nullopt; digits beyond the qint64 range
  // fail toLongLong and give nullopt.
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  int i = 0;
  if (t[0] == '+' || t[0] == '-') i = 1;
  if (i == t.size()) return std::nullopt;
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
    // An unsigned value above INT64_MAX would not fit a qint64, so it gives the fallback.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return fallback;
    return value->get<qint64>();
  }
  if (value->is_null()) return fallback;
  // A float goes through its text form: 40.0 becomes "40.0", which fails the digit check and gives
  // the fallback; the string "7" gives 7.
  return parseInteger(jsonTextForm(*value)).value_or(fallback);
}

bool boolean(const Json* value, bool fallback) {
  if (!value) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  // Only a string reading "true", in any case, gives true; "false", "yes" or "1" give false, not
  // the fallback.
  if (value->is_string()) return toQString(value->get_ref<const std::string&>()).toLower() == "true";
  return fallback;
}

QString text(const Json* value, const QString& fallback) {
  if (!value || value->is_null()) return fallback;
  // Non-string values use their text form: 3 becomes "3", and an object its compact JSON.
  const QString t = jsonTextForm(*value).trimmed();
  return t.isEmpty() ? fallback : t;
}

QStringList textList(const Json* value, const QStringList& fallback) {
  // An array whose elements are all blank gives an empty list, not the fallback.
  if (!value || !value->is_array()) return fallback;
  QStringList out;
  for (const Json& element : *value) {
    const QString t = jsonTextForm(element).trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

}  // namespace jsonread
