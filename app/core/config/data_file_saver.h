#pragma once
// Saves the data files of the process. A write the disk refuses is held and saved again once
// it can be; the user is told once per spell of failures what could not be saved and why.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "core/config/data_file.h"

class DataFileSaver : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRetryMs = 2000;

  // The one saver of the process (its timer lives on the UI thread).
  static DataFileSaver& instance();

  struct Write {
    QString path;
    QByteArray bytes;
    QString what;  // the contents in the user's words: "your notes"
    JsonKindCheck check = isJsonObject;
  };

  // Writes now. A failed write is held: tried again every kRetryMs while the disk has room and
  // takes writes, until it gets through (then `saved` runs, while `context` lives), a later
  // save or remove of the file replaces it, or another writer changes the file.
  DataFileResult save(Write write, QObject* context = nullptr, std::function<void()> saved = {});
  // Removes the file; a held write of it is dropped.
  DataFileResult remove(const QString& path, const QString& what);
  // The bytes of the held write of `path`: what the file would hold.
  std::optional<QByteArray> held(const QString& path) const;
  bool holdsAny() const { return !_held.empty(); }
  // Tries every held write once (the retry timer's step).
  void retry();

 Q_SIGNALS:
  // Once per spell of failures: what could not be saved and why, in a toast's words.
  void problem(const QString& text);

 private:
  struct Held {
    Write write;
    QByteArray stamp;  // the file as it was when the write failed
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void()> saved;
  };
  void _failed(const QString& what, const DataFileError& error);
  void _succeeded(const QString& what);
  void _tell();
  void _lastTry();
  bool _drop(const QString& path);
  bool _holds(const QString& what) const;

  std::vector<Held> _held;  // in the order the writes failed
  QSet<QString> _failing;   // `what`s in a spell of failures
  QStringList _untold;      // new spells not told yet, with the reason of the first
  QString _untoldReason;
  QTimer _retryTimer;
};
